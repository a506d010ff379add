// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EVENT } from '@generated/bridge';
import { el } from '../views/dom';
import { FOCUS_KEY } from '../views/types';
import { describedText, findFocusTarget } from './focus';
import { TELL_AFTER_FOCUS_MS } from './renderer';
import { PASSWORD_PROMPT } from '../views/sign_in_views';
import { NETWORK_FAILURE_MESSAGE } from '../service/api_client';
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

/** Lets the pending work run and the page draw, after which focus lands and what changed is told. */
async function drawn(): Promise<void> {
  await flush();
  await vi.advanceTimersByTimeAsync(50 + TELL_AFTER_FOCUS_MS);
}

/** What a screen reader says as focus lands: the focused control's name, then its description. */
function told(harness: Harness): [string, string] {
  const active = document.activeElement;
  return [focused(harness), active ? describedText(active, document) : ''];
}

/** Space on the focused button, as the keyboard does it: focus, then click. */
async function press(harness: Harness, label: string): Promise<void> {
  const target = button(harness.root, label);
  target.focus();
  expect(focused(harness)).toBe(label);
  target.click();
  await drawn();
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

/**
 * What the shell is given to tell, each with what held focus as it was
 * given: a screen reader cuts speech short when focus moves, so an outcome
 * is told once focus is in place.
 */
function listenToTelling(harness: Harness): Array<[string, string]> {
  const heard: Array<[string, string]> = [];
  const announce = harness.shell.announce.bind(harness.shell);
  harness.shell.announce = async (text) => {
    heard.push([text, focused(harness)]);
    await announce(text);
  };
  return heard;
}

describe('focus after a punch with the keyboard', () => {
  const NO_CONNECTION = 'no connection';
  const refused = (status: number, message: string, headers?: Record<string, string>): Answer => ({
    status,
    json: { error: { code: 'refused', message } },
    ...(headers ? { headers } : {}),
  });
  // Each row: the state shown, the buttons pressed in turn (the last one
  // punches), the service's answer, the control focus lands on afterwards
  // and the outcome the shell tells once it is there.
  it.each([
    ['Clock in', clockedOut(), ['Clock in'], 'in', { json: working() }, ['Clock out', 'Working']],
    ['a confirmed break', working(), ['Start break', 'Start break'], 'break/start', { json: onBreak() }, ['End break', 'On break']],
    ['a confirmed end of the break', onBreak(), ['End break', 'End break'], 'break/end', { json: working() }, ['Start break', 'Working']],
    ['a confirmed clock-out', working(), ['Clock out', 'Clock out'], 'out', { json: clockedOut() }, ['Clock in', 'Clocked out']],
    ['a refused clock-in', clockedOut(), ['Clock in'], 'in', refused(503, 'Try again later.'), ['Clock in', 'Try again later.']],
    ['a refused break', working(), ['Start break', 'Start break'], 'break/start', refused(422, 'Not now.'), ['Start break', 'Not now.']],
    ['a clock-in without a connection', clockedOut(), ['Clock in'], 'in', NO_CONNECTION, ['Clock in', NETWORK_FAILURE_MESSAGE]],
    [
      'a rate-limited clock-out',
      working(),
      ['Clock out', 'Clock out'],
      'out',
      refused(429, 'Slow down.', { 'Retry-After': '30' }),
      ['Clock out', 'Slow down.'],
    ],
  ] as const)('%s: focus waits out the busy view and lands on the next step, then the outcome is told once', async (_, clock, presses, action, after, [label, outcome]) => {
    const harness = await started({ stored: SESSION, clock });
    const heard = listenToTelling(harness);
    const answer = deferred<Answer>();
    harness.service.on(PUNCH(action), () => answer.promise);
    for (const pressed of presses) await press(harness, pressed);
    await drawn();
    // Busy: the punch buttons are disabled, and focus is on no removed
    // element and no disabled one (the web view refuses to focus those).
    expect(harness.panel.state.busy).toBe(true);
    expect(focused(harness)).not.toBe('(a removed element)');
    expect((document.activeElement as HTMLButtonElement | null)?.disabled ?? false).toBe(false);
    const before = heard.length;
    if (after === NO_CONNECTION) answer.reject(new TypeError('Failed to fetch'));
    else answer.resolve(after);
    await drawn();
    // The control says only itself: the outcome is the shell's to tell.
    expect(told(harness)).toEqual([label, '']);
    expect(heard.slice(before)).toEqual([[outcome, label]]);
    // The running times and the wait's countdown tick in place: focus stays, nothing more is told.
    const landed = document.activeElement;
    await vi.advanceTimersByTimeAsync(3000);
    expect(document.activeElement).toBe(landed);
    expect(heard.slice(before)).toEqual([[outcome, label]]);
  });

  it('the first question of the session, answered from its own button, tells each outcome once', async () => {
    // Clock in; the break button, its question and the question's own
    // "Start break"; then the break ended and the shift ended, each asked.
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    const heard = listenToTelling(harness);
    harness.service.on(PUNCH('in'), () => ({ json: working() }));
    harness.service.on(PUNCH('break/start'), () => ({ json: onBreak() }));
    harness.service.on(PUNCH('break/end'), () => ({ json: working() }));
    harness.service.on(PUNCH('out'), () => ({ json: clockedOut() }));
    const steps: Array<[string[], string, string]> = [
      [['Clock in'], 'Clock out', 'Working'],
      [['Start break', 'Start break'], 'End break', 'On break'],
      [['End break', 'End break'], 'Start break', 'Working'],
      [['Clock out', 'Clock out'], 'Clock in', 'Clocked out'],
    ];
    for (const [presses, landsOn, outcome] of steps) {
      const before = heard.length;
      for (const pressed of presses) await press(harness, pressed);
      await drawn();
      expect(told(harness)).toEqual([landsOn, '']);
      expect(heard.slice(before)).toEqual([[outcome, landsOn]]);
    }
  });

  it.each([
    ['Start break', working(), 'Keep going', 'Start break'],
    ['End break', onBreak(), 'Keep going', 'End break'],
    ['Clock out', working(), 'Keep working', 'Clock out'],
  ])('"%s" moves focus to the question\'s safe answer, and that answer back to the button', async (label, clock, keep, back) => {
    const harness = await started({ stored: SESSION, clock });
    await press(harness, label);
    expect(focused(harness)).toBe(keep);
    await press(harness, keep);
    expect(focused(harness)).toBe(back);
  });

  it('a failed punch gives focus back to the button that punched', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    harness.service.on(PUNCH('in'), () => ({ status: 503, json: { error: { code: 'unavailable', message: 'Try again later.' } } }));
    await press(harness, 'Clock in');
    await drawn();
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
    await drawn();
    expect(focused(harness)).toBe('Clock out');
  });

  it('a new state under the focused button keeps it, and the shell tells the state once', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const heard = listenToTelling(harness);
    const before = button(harness.root, 'Clock out');
    before.focus();
    harness.service.on('GET /api/v1/time-clock', () => ({ json: onBreak() }));
    harness.shell.emit(EVENT.panel_shown, null);
    await drawn();
    expect(document.activeElement).toBe(before);
    expect(told(harness)).toEqual(['Clock out', '']);
    expect(heard).toEqual([['On break', 'Clock out']]);
  });

  it('a change the shell could not tell while the panel was hidden is told once the window has the focus again', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const heard = listenToTelling(harness);
    button(harness.root, 'Start break').focus();
    harness.shell.refuseAnnouncements = true;
    harness.service.on('GET /api/v1/time-clock', () => ({ json: onBreak() }));
    harness.shell.emit(EVENT.refresh_now, { reason: 'test' });
    await drawn();
    expect(focused(harness)).toBe('End break');
    expect(harness.shell.announced).toEqual([]);

    harness.shell.refuseAnnouncements = false;
    harness.shell.setFocus(true);
    await drawn();
    expect(harness.shell.announced).toEqual(['On break']);
    harness.shell.setFocus(false);
    harness.shell.setFocus(true);
    await drawn();
    expect(harness.shell.announced).toEqual(['On break']);
    expect(heard.at(-1)).toEqual(['On break', 'End break']);
  });

  it.each([
    ['Clock out', (h: Harness) => button(h.root, 'Clock out')],
    ['the week row', (h: Harness) => h.root.querySelector<HTMLElement>('.week-row')!],
  ])('a rebuild that changes nothing about the focused control (%s) keeps that very element, whose times still tick', async (_, pick) => {
    const harness = await started({ stored: SESSION, clock: working() });
    const before = pick(harness);
    before.focus();
    harness.service.on('GET /api/v1/time-clock', () => ({ json: working({ open_entry: { ...working().open_entry, location_name: 'Depot' } }) }));
    harness.shell.emit(EVENT.panel_shown, null);
    await drawn();
    expect(harness.root.querySelector('.location')!.textContent).toBe('Depot');
    expect(document.activeElement).toBe(before);
    expect(before.isConnected).toBe(true);
    // The week's running total is rewritten where it shows, kept element or not.
    const shown = () => Array.from(harness.root.querySelectorAll('.week-total'), (e) => e.textContent);
    const total = shown();
    harness.panel.renderer.updateRunningTexts(NOW + 2 * 3_600_000);
    expect(shown()).toHaveLength(1);
    expect(shown()).not.toEqual(total);
  });

  it('takes no focus the user had not given the panel', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    await drawn();
    (document.activeElement as HTMLElement | null)?.blur();
    harness.service.on('GET /api/v1/time-clock', () => ({ json: working() }));
    harness.shell.emit(EVENT.panel_shown, null);
    await drawn();
    expect(harness.root.textContent).toContain('Clock out');
    expect(focused(harness)).toBe('(nothing)');
  });

  it('the settings menu and the week keep their buttons focused as they open and close', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    await press(harness, 'Settings');
    expect(focused(harness)).toBe('Settings');
    await press(harness, 'Settings');
    expect(focused(harness)).toBe('Settings');
    const week = harness.root.querySelector<HTMLButtonElement>('.week-row')!;
    week.focus();
    week.click();
    await drawn();
    expect(document.activeElement).toBe(harness.root.querySelector('.week-row'));
    expect(document.activeElement).not.toBe(week);
  });
});

describe('a question opened from the status item\'s menu', () => {
  it.each([
    ['Start Break…', 'Clock out', working(), 'break/start', 'Keep going'],
    ['Start Break…', 'Start break', working(), 'break/start', 'Keep going'],
    ['End Break…', 'Clock out', onBreak(), 'break/end', 'Keep going'],
    ['Clock Out…', 'Start break', working(), 'out', 'Keep working'],
    ['Clock Out…', 'Settings', onBreak(), 'out', 'Keep working'],
  ])('%s, with focus on %s, asks with focus on its safe answer', async (_, focusedBefore, clock, action, safe) => {
    const harness = await started({ stored: SESSION, clock });
    button(harness.root, focusedBefore).focus();
    harness.shell.emit(EVENT.tray_confirm, { action });
    await drawn();
    expect(told(harness)).toEqual([safe, '']);
  });

  it('the punch confirmed there lands on the next step and is told once', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    await drawn();
    const heard = listenToTelling(harness);
    harness.service.on(PUNCH('break/start'), () => ({ json: onBreak() }));
    harness.shell.emit(EVENT.tray_confirm, { action: 'break/start' });
    await drawn();
    await press(harness, 'Start break');
    await drawn();
    expect(told(harness)).toEqual(['End break', '']);
    expect(heard).toEqual([['On break', 'End break']]);
  });
});

describe('focus through the sign-in steps', () => {
  const ACME = { subdomain: 'acme', name: 'Acme', base_url: 'https://acme.vantro.test' };
  const GLOBEX = { subdomain: 'globex', name: 'Globex', base_url: 'https://globex.vantro.test' };

  /** Types into the focused field and presses Enter there, as a keyboard user does. */
  async function typeAndEnter(value: string): Promise<void> {
    const field = document.activeElement as HTMLInputElement;
    field.value = value;
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await drawn();
  }

  async function atPassword(harness: Harness): Promise<void> {
    harness.service.on('POST /app/workspace-lookup', () => ({ json: { workspaces: [ACME] } }));
    await typeAndEnter('ada@acme.test');
    await drawn();
  }

  /** Opens the second-factor step; the next login is refused for a wrong code. */
  async function atCode(harness: Harness): Promise<void> {
    await atPassword(harness);
    harness.service.on('POST /api/v1/auth/login', () => ({ json: { requires_two_factor: true } }));
    await typeAndEnter('pw');
    await drawn();
    harness.service.on('POST /api/v1/auth/login', () => ({
      status: 401,
      json: { error: { code: 'invalid_two_factor', message: 'The code is wrong.' } },
    }));
  }

  it('each step lands on its first field or choice, and the clock on its punch, told with the state', async () => {
    const harness = await started();
    await drawn();
    expect(told(harness)).toEqual(['Work email', '']);
    harness.service.on('POST /app/workspace-lookup', () => ({ json: { workspaces: [ACME, GLOBEX] } }));
    await typeAndEnter('ada@acme.test');
    await drawn();
    expect(focused(harness)).toBe('Acme');
    (document.activeElement as HTMLElement).click();
    await drawn();
    expect((document.activeElement as HTMLInputElement).type).toBe('password');
    harness.service.on('POST /api/v1/auth/login', () => ({ json: { token: 'tok-new', user: { name: 'Ada' } } }));
    await typeAndEnter('pw');
    await drawn();
    expect(harness.panel.state.screen.name).toBe('signedin');
    expect(told(harness)).toEqual(['Clock in', '']);
    expect(harness.shell.announced.at(-1)).toBe('Clocked out');
  });

  it.each([
    ['a wrong password', { status: 401, json: { error: { code: 'invalid_credentials', message: 'Wrong email or password.' } } }, 'Wrong email or password.'],
    ['a wait', { status: 429, json: { error: { code: 'rate_limited', message: 'Slow down.' } }, headers: { 'Retry-After': '5' } }, 'Slow down.'],
  ])('after %s, focus stays in the password field, emptied; it tells the message, and the shell says it', async (_, answer, message) => {
    const harness = await started();
    await drawn();
    await atPassword(harness);
    expect(harness.shell.announced).toEqual([PASSWORD_PROMPT]);
    const field = document.activeElement as HTMLInputElement;
    harness.service.on('POST /api/v1/auth/login', () => answer);
    await typeAndEnter('wrong');
    await drawn();
    expect(document.activeElement).toBe(field);
    expect(field.type).toBe('password');
    expect(field.value).toBe('');
    expect(describedText(field, document)).toBe(message);
    expect(harness.shell.announced).toEqual([PASSWORD_PROMPT, message]);
  });

  it('an unknown address: focus stays in the address field, emptied, which tells the message the shell says', async () => {
    const harness = await started();
    await drawn();
    const field = document.activeElement as HTMLInputElement;
    harness.service.on('POST /app/workspace-lookup', () => ({ json: { workspaces: [] } }));
    await typeAndEnter('nobody@acme.test');
    await drawn();
    const message = harness.root.querySelector('.error-box')!.textContent!;
    expect(message).not.toBe('');
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe('');
    expect(describedText(field, document)).toBe(message);
    expect(harness.shell.announced).toEqual([message]);
  });

  it.each([
    ['an unknown address', 'POST /app/workspace-lookup', { json: { workspaces: [] } }, 'ada@acme.test', 'Checking...'],
    ['a wrong password', 'POST /api/v1/auth/login', { status: 401, json: { error: { code: 'invalid_credentials', message: 'Wrong.' } } }, 'pw', 'Signing in...'],
  ])('sending again after %s keeps the field focused, with what was typed, until the answer', async (_, route, refusal, typed, busy) => {
    const harness = await started();
    await drawn();
    if (route.includes('login')) await atPassword(harness);
    harness.service.on(route, () => refusal);
    await typeAndEnter('first try');
    const field = document.activeElement as HTMLInputElement;
    expect(describedText(field, document)).not.toBe('');

    const answer = deferred<Answer>();
    harness.service.on(route, () => answer.promise);
    await typeAndEnter(typed);
    expect(button(harness.root, busy).disabled).toBe(true);
    // The same field, its text kept, the message gone from what it tells.
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe(typed);
    expect(told(harness)).toEqual([field.getAttribute('aria-label'), '']);

    const before = harness.shell.announced.length;
    answer.resolve(refusal);
    await drawn();
    // The refusal: still the same field, emptied, telling the message once.
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe('');
    expect(describedText(field, document)).not.toBe('');
    expect(harness.shell.announced.slice(before)).toEqual([describedText(field, document)]);
  });

  it('the second-factor step lands on the code field, which says what it asks', async () => {
    const harness = await started();
    await drawn();
    await atCode(harness);
    const field = document.activeElement as HTMLInputElement;
    expect(field.getAttribute('aria-label')).toBe('2FA code');
    expect(describedText(field, document)).toBe('Enter your 2FA code');

    // A wrong code: focus stays in the code field, emptied, which tells the message, then what it asks.
    field.value = '000000';
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await drawn();
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe('');
    expect(describedText(field, document)).toBe('The code is wrong. Enter your 2FA code');
    // Only the message is new: what the field asks is not said again.
    expect(harness.shell.announced).toEqual([PASSWORD_PROMPT, 'The code is wrong.']);
  });

  it.each([
    ['Enter in the kept code field', () => {
      (document.activeElement as HTMLElement).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    }],
    ['the Sign in button', (harness: Harness) => button(harness.root, 'Sign in').click()],
  ])('after a wrong code, %s sends what is in the fields now', async (_, send) => {
    const harness = await started();
    await drawn();
    await atCode(harness);
    (harness.root.querySelector('input[name=password]') as HTMLInputElement).value = 'first';
    await typeAndEnter('111111');
    const code = document.activeElement as HTMLInputElement;
    expect(code.getAttribute('aria-label')).toBe('2FA code');

    // The kept code field outlives the view that made it; the password field is a new one.
    (harness.root.querySelector('input[name=password]') as HTMLInputElement).value = 'second';
    code.value = '222222';
    send(harness);
    await drawn();
    const sent = harness.service.sent('POST /api/v1/auth/login').at(-1)!.body as { password: string; code: string };
    expect([sent.password, sent.code]).toEqual(['second', '222222']);
  });

  it('signing out lands on the address field', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    await press(harness, 'Settings');
    await press(harness, 'Sign out');
    await drawn();
    expect((document.activeElement as HTMLInputElement).type).toBe('email');
  });
});
