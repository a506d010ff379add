// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EVENT } from '../generated/bridge';
import { el } from '../views/dom';
import { FOCUS_KEY } from '../views/types';
import { findFocusTarget } from './focus';
import { NOW, SESSION, button, clockedOut, deferred, flush, onBreak, started, working, type Answer, type Harness } from './testing';

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
});

const PUNCH = (action: string) => `POST /api/v1/time-clock/${action}`;

/** The focused control's label, or what else holds focus. */
function focused(harness: Harness): string {
  const active = document.activeElement;
  if (active === null || active === document.body) return '(nothing)';
  if (!active.isConnected) return '(a removed element)';
  if (!harness.root.contains(active)) return '(outside the panel)';
  return active.getAttribute('aria-label') ?? active.textContent ?? '';
}

/** Space on the focused button, as the keyboard does it: focus, then click. */
function press(harness: Harness, label: string): void {
  const target = button(harness.root, label);
  target.focus();
  expect(focused(harness)).toBe(label);
  target.click();
}

describe('findFocusTarget', () => {
  it.each([
    ['the same place', 'primary', ['settings', 'primary', 'break'], 'primary'],
    ['into a confirmation opened in the place, its first button', 'break', ['primary', 'break/keep', 'break/act'], 'break/keep'],
    ['back to the place when its confirmation closes', 'break/keep', ['primary', 'break'], 'break'],
    ['to the place once the confirmed punch went through', 'primary/act', ['primary', 'break'], 'primary'],
    ['the same button of a confirmation still open', 'primary/act', ['primary/keep', 'primary/act'], 'primary/act'],
    ['nowhere for a place that is gone', 'week', ['primary', 'break'], null],
    ['never to a key that only starts with the same letters', 'break', ['breakfast', 'break-room'], null],
  ])('%s', (_, key, keys, expected) => {
    const root = el('div', {}, ...keys.map((k) => el('button', { [FOCUS_KEY]: k }, k)));
    expect(findFocusTarget(root, key)?.getAttribute(FOCUS_KEY) ?? null).toBe(expected);
  });
});

describe('focus after a punch with the keyboard', () => {
  // Each row: the state shown, the buttons pressed in turn (the last one
  // punches), the service's answer, and the button holding focus after it.
  it.each([
    ['Clock in', clockedOut(), ['Clock in'], 'in', working(), 'Clock out'],
    ['a confirmed break', working(), ['Start break', 'Start break'], 'break/start', onBreak(), 'End break'],
    ['a confirmed end of the break', onBreak(), ['End break', 'End break'], 'break/end', working(), 'Start break'],
    ['a confirmed clock-out', working(), ['Clock out', 'Clock out'], 'out', clockedOut(), 'Clock in'],
  ])('%s: focus waits out the busy view and lands on the next step', async (_, clock, presses, action, after, expected) => {
    const harness = await started({ stored: SESSION, clock });
    const answer = deferred<Answer>();
    harness.service.on(PUNCH(action), () => answer.promise);
    for (const label of presses) press(harness, label);
    await flush();
    // Busy: the punch buttons are disabled, and focus is on no removed
    // element and no disabled one (the web view refuses to focus those).
    expect(harness.panel.state.busy).toBe(true);
    expect(focused(harness)).not.toBe('(a removed element)');
    expect((document.activeElement as HTMLButtonElement | null)?.disabled ?? false).toBe(false);
    answer.resolve({ json: after });
    await flush();
    expect(focused(harness)).toBe(expected);
  });

  it.each([
    ['Start break', working(), 'Keep going', 'Start break'],
    ['End break', onBreak(), 'Keep going', 'End break'],
    ['Clock out', working(), 'Keep working', 'Clock out'],
  ])('"%s" moves focus to the question\'s safe answer, and that answer back to the button', async (label, clock, keep, back) => {
    const harness = await started({ stored: SESSION, clock });
    press(harness, label);
    expect(focused(harness)).toBe(keep);
    press(harness, keep);
    expect(focused(harness)).toBe(back);
  });

  it('a failed punch gives focus back to the button that punched', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    harness.service.on(PUNCH('in'), () => ({ status: 503, json: { error: { code: 'unavailable', message: 'Try again later.' } } }));
    press(harness, 'Clock in');
    await flush();
    expect(harness.root.querySelector('.error-box')?.textContent).toBe('Try again later.');
    expect(focused(harness)).toBe('Clock in');
  });
});

describe('focus when the state changes under it', () => {
  it('a change from another device moves focus to the control now in its place', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    button(harness.root, 'Clock in').focus();
    harness.service.on('GET /api/v1/time-clock', () => ({ json: working() }));
    harness.shell.emit(EVENT.panel_shown, null);
    await flush();
    expect(focused(harness)).toBe('Clock out');
  });

  it('takes no focus the user had not given the panel', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    (document.activeElement as HTMLElement | null)?.blur();
    harness.service.on('GET /api/v1/time-clock', () => ({ json: working() }));
    harness.shell.emit(EVENT.panel_shown, null);
    await flush();
    expect(harness.root.textContent).toContain('Clock out');
    expect(focused(harness)).toBe('(nothing)');
  });

  it('the settings menu and the week keep their buttons focused as they open and close', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    press(harness, 'Settings');
    expect(focused(harness)).toBe('Settings');
    press(harness, 'Settings');
    expect(focused(harness)).toBe('Settings');
    const week = harness.root.querySelector<HTMLButtonElement>('.week-row')!;
    week.focus();
    week.click();
    expect(document.activeElement).toBe(harness.root.querySelector('.week-row'));
    expect(document.activeElement).not.toBe(week);
  });
});
