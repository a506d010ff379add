// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COMMAND, EVENT } from '@generated/bridge';
import { reportError } from './controller';
import { refresh, pollIfDue } from './refresh';
import { buildViewModel, emptyViewModel } from '../clock/view_model';
import { ApiFailure, NETWORK_FAILURE_MESSAGE } from '../service/api_client';
import type { Panel } from './panel';
import {
  BASE_URL,
  SESSION,
  NOW,
  button,
  clockedOut,
  createHarness,
  deferred,
  flush,
  onBreak,
  started,
  text,
  working,
  type Answer,
} from './testing';

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
});

const failure = (status: number, code: string, message: string, retryAfterMs?: number) =>
  new ApiFailure({ status, code, message, ...(retryAfterMs === undefined ? {} : { retryAfterMs }) });

function trayCalls(harness: { shell: { calls: Array<{ command: string; args: unknown }> } }) {
  return harness.shell.calls.filter((c) => c.command === COMMAND.set_tray_clock || c.command === COMMAND.set_tray_state);
}

describe('startUp', () => {
  it('shows the loading view first, then the email step when nothing is stored', async () => {
    const harness = createHarness();
    const done = harness.panel.startUp();
    expect(text(harness.root, '.header-title')).toBe('Vantro');
    expect(text(harness.root, '.worked-time')).toBe('...');
    await flush();
    await done;
    expect(harness.panel.state.screen.name).toBe('email');
    expect(text(harness.root, '.header-title')).toBe('Sign in');
  });

  it('sends nothing to the status item when nothing is stored, not even after ticks', async () => {
    const harness = await started();
    await vi.advanceTimersByTimeAsync(5000);
    expect(trayCalls(harness)).toEqual([]);
  });

  it('asks for the push token before it restores the session, and subscribes to the shell events last', async () => {
    const harness = await started({ stored: SESSION });
    const order = harness.shell.calls.map((c) => c.command);
    expect(order.indexOf(COMMAND.get_apns_token)).toBeLessThan(order.indexOf(COMMAND.load_session));
    for (const event of [EVENT.panel_shown, EVENT.wake_poll, EVENT.push_token, EVENT.push_arrived] as const) {
      expect(harness.shell.listenerCount(event)).toBe(1);
    }
  });

  it('shows the email step, with tick and subscriptions, when load_session fails', async () => {
    const harness = createHarness();
    harness.shell.handlers[COMMAND.load_session] = () => Promise.reject(new Error('keyring locked'));
    await harness.panel.startUp();
    expect(harness.panel.state.screen.name).toBe('email');
    expect(harness.panel.ticker.timer).not.toBeNull();
    expect(harness.shell.listenerCount(EVENT.panel_shown)).toBe(1);
    expect(harness.panel.state.errorMessage).toBe('');
  });

  it('Escape anywhere hides the window', async () => {
    const harness = await started();
    harness.root.querySelector('input')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(harness.shell.hidden).toBe(1);
  });

  it.each([
    [EVENT.panel_shown, (h: Awaited<ReturnType<typeof started>>) => h.shell.emit(EVENT.panel_shown, null)],
    ['focus gained', (h: Awaited<ReturnType<typeof started>>) => h.shell.setFocus(true)],
    ['a push', (h: Awaited<ReturnType<typeof started>>) => h.shell.emit(EVENT.push_arrived, {})],
  ])('%s refreshes while signed in and ignores a failure', async (_name, trigger) => {
    const harness = await started({ stored: SESSION });
    harness.service.on('GET /api/v1/time-clock', () => ({ status: 500, json: { message: 'Down for maintenance' } }));
    trigger(harness);
    await flush();
    expect(harness.service.sent('GET /api/v1/time-clock')).toHaveLength(2);
    expect(harness.panel.state.errorMessage).toBe('');
    expect(harness.panel.state.pollFailures).toBe(0);
  });

  it('panel-shown while signed out requests nothing', async () => {
    const harness = await started();
    harness.shell.emit(EVENT.panel_shown, null);
    harness.shell.emit(EVENT.push_arrived, {});
    await flush();
    expect(harness.service.requests).toEqual([]);
  });
});

describe('restoreSession', () => {
  it('sets the token, shows the clock and refreshes it', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    expect(harness.service.sent('GET /api/v1/time-clock')[0]!.authorization).toBe('Bearer tok-abc');
    expect(harness.panel.state.screen.name).toBe('signedin');
    expect(text(harness.root, '.state-caption')).toBe('Working');
    expect(text(harness.root, '.header-title')).toBe('Acme');
  });

  it('reports a failed first refresh at once, over the empty view model', async () => {
    const harness = createHarness({ stored: SESSION });
    harness.service.on('GET /api/v1/time-clock', () => {
      throw new Error('offline');
    });
    await harness.panel.startUp();
    await flush();
    expect(text(harness.root, '.error-box')).toBe(NETWORK_FAILURE_MESSAGE);
    expect(text(harness.root, '.state-caption')).toBe('Clocked out');
  });

  it('treats a stored value that is not a session as nothing stored', async () => {
    const harness = createHarness();
    harness.shell.handlers[COMMAND.load_session] = () => ({ token: 'x' });
    await harness.panel.startUp();
    expect(harness.panel.state.screen.name).toBe('email');
    expect(harness.service.requests).toEqual([]);
  });
});

describe('refresh', () => {
  it('takes the timer basis of the answer and stores it', async () => {
    const harness = await started({ stored: SESSION, clock: working({ preferences: { timer_basis: 'today' } }) });
    expect(harness.panel.state.activeBasis).toBe('today');
    expect(harness.storage.data.get('vantro.timer_basis')).toBe('today');
  });

  it('keeps the basis the user is saving when an answer with another basis arrives meanwhile', async () => {
    const harness = await started({ stored: SESSION, clock: working({ preferences: { timer_basis: 'entry' } }) });
    const save = deferred<Answer>();
    harness.service.on('PUT /api/v1/me/preferences', () => save.promise);
    void harness.panel.chooseTimerBasis('today');
    await flush();
    await refresh(harness.panel.controller);
    expect(harness.panel.state.activeBasis).toBe('today');
    save.resolve({ json: {} });
    await flush();
    expect(harness.panel.state.activeBasis).toBe('today');
    expect(harness.panel.state.basisSaving).toBe(false);
    // Once saved, the service's value wins again.
    await refresh(harness.panel.controller);
    expect(harness.panel.state.activeBasis).toBe('entry');
  });

  /** A refresh still waiting for the service when the user signs out. */
  async function refreshOutAtSignOut() {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    const late = deferred<Answer>();
    harness.service.on('GET /api/v1/time-clock', () => late.promise);
    const refreshing = refresh(harness.panel.controller);
    await flush();
    await harness.panel.signOut();
    return { harness, late, refreshing };
  }

  it('drops an answer that arrives after the sign-out', async () => {
    const { harness, late, refreshing } = await refreshOutAtSignOut();
    late.resolve({ json: working() });
    await refreshing;
    await flush();
    expect(harness.panel.state.screen.name).toBe('email');
    expect(text(harness.root, '.header-title')).toBe('Sign in');
    // The status item stays signed out.
    expect(harness.shell.callsOf(COMMAND.set_tray_state).at(-1)).toEqual({ state: 'clocked_out', tooltip: 'Vantro - Signed out', title: null });
  });

  it('drops a failure that arrives after the sign-out, without a message', async () => {
    const harness = await started({ stored: SESSION });
    const late = deferred<Answer>();
    harness.service.on('GET /api/v1/time-clock', () => late.promise);
    harness.panel.store.update({ lastRefreshStartMs: NOW - 60_000 });
    harness.panel.store.update({ pollFailures: 2 });
    const polling = pollIfDue(harness.panel.controller, Date.now());
    await flush();
    await harness.panel.signOut();
    late.resolve({ status: 503, json: { message: 'Down' } });
    await polling;
    expect(harness.panel.state.errorMessage).toBe('');
    expect(harness.panel.state.screen.name).toBe('email');
  });

  it('drops an answer for an earlier session after signing in again', async () => {
    const { harness, late, refreshing } = await refreshOutAtSignOut();
    // A new sign-in to the same workspace gets a new session record.
    harness.panel.store.update({ screen: { name: 'signedin', session: { ...SESSION, token: 'tok-new' }, vm: emptyViewModel() } });
    late.resolve({ json: working() });
    await refreshing;
    expect(harness.panel.state.screen.name === 'signedin' && harness.panel.state.screen.vm.state).toBe('clocked_out');
  });
});

describe('pollIfDue', () => {
  async function pollAfter(clock: unknown, elapsedMs: number, pushActive = false): Promise<number> {
    const harness = await started({ stored: SESSION, clock });
    if (pushActive) harness.panel.controller.push.tokens.markRegistered('device-token');
    const before = harness.service.sent('GET /api/v1/time-clock').length;
    const start = harness.panel.state.lastRefreshStartMs;
    await pollIfDue(harness.panel.controller, start + elapsedMs);
    return harness.service.sent('GET /api/v1/time-clock').length - before;
  }

  it.each([
    ['working', false, 19_999, 0, working()],
    ['working', false, 20_000, 1, working()],
    ['on a break', false, 20_000, 1, onBreak()],
    ['clocked out', false, 20_000, 0, clockedOut()],
    ['clocked out', false, 59_999, 0, clockedOut()],
    ['clocked out', false, 60_000, 1, clockedOut()],
    ['working', true, 20_000, 0, working()],
    ['working', true, 599_999, 0, working()],
    ['clocked out', true, 600_000, 1, clockedOut()],
  ])('%s, push active %s: %i ms after the last refresh began starts %i polls', async (_name, push, elapsed, polls, clock) => {
    expect(await pollAfter(clock, elapsed, push)).toBe(polls);
  });

  it('a wake-poll before the interval starts nothing; after it, polls', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.shell.emit(EVENT.wake_poll, null);
    await flush();
    expect(harness.service.sent('GET /api/v1/time-clock')).toHaveLength(1);
    vi.setSystemTime(NOW + 20_000);
    harness.shell.emit(EVENT.wake_poll, null);
    await flush();
    expect(harness.service.sent('GET /api/v1/time-clock')).toHaveLength(2);
  });

  it('the tick polls on the second the interval is reached', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    await vi.advanceTimersByTimeAsync(19_000);
    expect(harness.service.sent('GET /api/v1/time-clock')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(harness.service.sent('GET /api/v1/time-clock')).toHaveLength(2);
  });

  it('a poll in flight blocks for 60 s, and stops blocking one millisecond later', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const c = harness.panel;
    harness.service.on('GET /api/v1/time-clock', () => new Promise<Answer>(() => undefined));
    const start = c.state.lastRefreshStartMs + 20_000;
    void pollIfDue(c.controller, start);
    await flush();
    void pollIfDue(c.controller, start + 60_000);
    await flush();
    expect(harness.service.sent('GET /api/v1/time-clock')).toHaveLength(2);
    void pollIfDue(c.controller, start + 60_001);
    await flush();
    expect(harness.service.sent('GET /api/v1/time-clock')).toHaveLength(3);
  });

  it('stays silent for two failures in a row and shows the third', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const c = harness.panel;
    harness.service.on('GET /api/v1/time-clock', () => {
      throw new Error('offline');
    });
    const messages: string[] = [];
    for (let i = 1; i <= 3; i += 1) {
      await pollIfDue(c.controller, c.state.lastRefreshStartMs + 20_000);
      messages.push(text(harness.root, '.error-box') ?? '');
    }
    expect(messages).toEqual(['', '', NETWORK_FAILURE_MESSAGE]);
    expect(c.state.pollFailures).toBe(3);
  });

  it('a success resets the count and clears the message', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const c = harness.panel;
    let answer: () => Answer = () => {
      throw new Error('offline');
    };
    harness.service.on('GET /api/v1/time-clock', () => answer());
    for (let i = 0; i < 2; i += 1) await pollIfDue(c.controller, c.state.lastRefreshStartMs + 20_000);
    answer = () => ({ json: working() });
    await pollIfDue(c.controller, c.state.lastRefreshStartMs + 20_000);
    expect(c.state.pollFailures).toBe(0);
    answer = () => {
      throw new Error('offline');
    };
    await pollIfDue(c.controller, c.state.lastRefreshStartMs + 20_000);
    expect(text(harness.root, '.error-box')).toBeNull();

    c.store.update({ errorMessage: NETWORK_FAILURE_MESSAGE });
    answer = () => ({ json: working() });
    await pollIfDue(c.controller, c.state.lastRefreshStartMs + 20_000);
    expect(c.state.errorMessage).toBe('');
    c.store.update({ errorMessage: 'Your shift was edited by a manager.' });
    await pollIfDue(c.controller, c.state.lastRefreshStartMs + 20_000);
    expect(c.state.errorMessage).toBe('');
  });

  it('a 401 on the first poll signs out at once without a logout call or a message', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const c = harness.panel;
    harness.service.on('GET /api/v1/time-clock', () => ({
      status: 401,
      json: { error: { code: 'unauthenticated', message: 'Your session has ended.' } },
    }));
    await pollIfDue(c.controller, c.state.lastRefreshStartMs + 20_000);
    await flush();
    expect(c.state.screen.name).toBe('email');
    expect(text(harness.root, '.header-title')).toBe('Sign in');
    expect(text(harness.root, '.error-box')).toBeNull();
    expect(harness.service.sent('POST /api/v1/auth/logout')).toEqual([]);
    expect(harness.shell.callsOf(COMMAND.clear_session)).toHaveLength(1);
  });

  it('refreshes by focus or panel-shown postpone the next poll', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    await vi.advanceTimersByTimeAsync(15_000);
    harness.shell.emit(EVENT.panel_shown, null);
    await flush();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(harness.service.sent('GET /api/v1/time-clock')).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(harness.service.sent('GET /api/v1/time-clock')).toHaveLength(3);
  });
});

describe('reportError', () => {
  it.each([
    ['an ApiFailure shows its message', failure(422, 'validation_error', 'Email is invalid'), 'Email is invalid', 0],
    ['any other failure shows the generic message', new TypeError('x is undefined'), 'Something went wrong. Please try again.', 0],
    ['a rate limit sets the deadline', failure(429, 'rate_limited', 'Slow down', 30_000), 'Slow down', NOW + 30_000],
    ['a rate limit of 0 sets no deadline', failure(429, 'rate_limited', 'Slow down', 0), 'Slow down', 0],
    ['a rate limit without a delay sets no deadline', failure(429, 'rate_limited', 'Slow down'), 'Slow down', 0],
  ])('%s', async (_name, error, message, deadline) => {
    const harness = await started();
    reportError(harness.panel.controller, error);
    expect(harness.panel.state.errorMessage).toBe(message);
    expect(harness.panel.state.rateLimitUntilMs).toBe(deadline);
  });

  it('a 401 while signed out only shows the message', async () => {
    const harness = await started();
    reportError(harness.panel.controller, failure(401, 'unauthenticated', 'Wrong password'));
    await flush();
    expect(harness.panel.state.errorMessage).toBe('Wrong password');
    expect(harness.shell.callsOf(COMMAND.clear_session)).toEqual([]);
  });
});

describe('syncTray', () => {
  it('sends the clock before the state, and each only when its key changes', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const sent = trayCalls(harness);
    expect(sent.map((c) => c.command)).toEqual([COMMAND.set_tray_clock, COMMAND.set_tray_state]);
    expect(sent[0]!.args).toEqual({
      running: true,
      onBreak: false,
      anchorMs: Date.parse('2025-01-06T09:00:00Z'),
      earlierMs: -900_000,
      // The next working poll is due in 20 s; five minutes of grace after that.
      freshUntilMs: NOW + 20_000 + 300_000,
      serviceNowMs: NOW,
    });
    expect(sent[1]!.args).toEqual({ state: 'clocked_in', tooltip: 'Vantro - Working', title: null });
    harness.panel.tray.sync();
    await vi.advanceTimersByTimeAsync(3000);
    expect(trayCalls(harness)).toHaveLength(2);
  });

  it('while a count runs the state carries no title, so minutes passing send nothing', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    await vi.advanceTimersByTimeAsync(150_000);
    expect(harness.shell.callsOf(COMMAND.set_tray_state)).toEqual([{ state: 'clocked_in', tooltip: 'Vantro - Working', title: null }]);
  });

  it('without a count to anchor, the title is the text and follows the minutes', async () => {
    const unanchored = working({ open_entry: { ...working().open_entry, clock_in_at: 'this morning' }, today_worked_seconds: 7200 });
    const harness = await started({ stored: SESSION, clock: unanchored, storage: { 'vantro.timer_basis': 'today' } });
    expect(harness.shell.callsOf(COMMAND.set_tray_clock)).toEqual([{ running: false, onBreak: false, anchorMs: 0, earlierMs: 0, freshUntilMs: 0, serviceNowMs: NOW }]);
    expect(harness.shell.callsOf(COMMAND.set_tray_state).map((a) => a.title)).toEqual(['2:00']);
  });

  it('a clocked-out user gets a stopped clock with a fresh-until of 0', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    expect(harness.shell.callsOf(COMMAND.set_tray_clock)).toEqual([{ running: false, onBreak: false, anchorMs: 0, earlierMs: 0, freshUntilMs: 0, serviceNowMs: NOW }]);
    expect(harness.shell.callsOf(COMMAND.set_tray_state)).toEqual([{ state: 'clocked_out', tooltip: 'Vantro - Clocked out', title: null }]);
  });

  it('before any successful fetch a running clock has fresh-until 0', async () => {
    const harness = createHarness({ stored: SESSION });
    const c = harness.panel;
    c.store.update({ screen: { name: 'signedin', session: SESSION, vm: buildViewModel(working(), NOW) } });
    c.tray.sync();
    expect(harness.shell.callsOf(COMMAND.set_tray_clock)[0]!.freshUntilMs).toBe(0);
  });

  it('retries a failed command at the next tick through the emptied key', async () => {
    const harness = createHarness({ stored: SESSION, clock: working() });
    let fail = true;
    harness.shell.handlers[COMMAND.set_tray_clock] = () => (fail ? Promise.reject(new Error('locked')) : null);
    harness.shell.handlers[COMMAND.set_tray_state] = () => (fail ? Promise.reject(new Error('no item')) : null);
    await harness.panel.startUp();
    await flush();
    expect(harness.panel.tray.lastClockKey).toBe('');
    expect(harness.panel.tray.lastStateKey).toBe('');
    fail = false;
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(1000);
    expect(harness.shell.callsOf(COMMAND.set_tray_clock)).toHaveLength(2);
    expect(harness.shell.callsOf(COMMAND.set_tray_state)).toHaveLength(2);
  });

  it('on a break the clock counts the break from its start', async () => {
    const harness = await started({ stored: SESSION, clock: onBreak() });
    expect(harness.shell.callsOf(COMMAND.set_tray_clock)[0]).toEqual({
      running: true,
      onBreak: true,
      anchorMs: Date.parse('2025-01-06T11:50:00Z'),
      earlierMs: 0,
      freshUntilMs: NOW + 20_000 + 300_000,
      serviceNowMs: NOW,
    });
    expect(harness.shell.callsOf(COMMAND.set_tray_state)[0]).toEqual({ state: 'on_break', tooltip: 'Vantro - On break', title: null });
  });

  it('sign-out sends the signed-out clock and state once each', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const before = trayCalls(harness).length;
    await harness.panel.signOut();
    await vi.advanceTimersByTimeAsync(3000);
    expect(trayCalls(harness).slice(before)).toEqual([
      { command: COMMAND.set_tray_clock, args: { running: false, onBreak: false, anchorMs: 0, earlierMs: 0, freshUntilMs: 0, serviceNowMs: NOW } },
      { command: COMMAND.set_tray_state, args: { state: 'clocked_out', tooltip: 'Vantro - Signed out', title: null } },
    ]);
  });
});

describe('secondTick', () => {
  it('rewrites the running times in place without rebuilding the view', async () => {
    const harness = await started({ stored: SESSION, clock: onBreak() });
    const worked = harness.root.querySelector('.worked-time')!;
    const brk = harness.root.querySelector('.break-time')!;
    expect(brk.textContent).toBe('10:00');
    await vi.advanceTimersByTimeAsync(5000);
    expect(harness.root.querySelector('.worked-time')).toBe(worked);
    expect(brk.textContent).toBe('10:05');
    // Worked time stands still on a break.
    expect(worked.textContent).toBe('2:35:00');
  });

  it('counts the worked time every second while working', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    expect(text(harness.root, '.worked-time')).toBe('2:45:00');
    await vi.advanceTimersByTimeAsync(2000);
    expect(text(harness.root, '.worked-time')).toBe('2:45:02');
  });

  it('counts the rate-limit wait down and rebuilds the view without it when it ends', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const c = harness.panel;
    reportError(c.controller, failure(429, 'rate_limited', 'Too many requests', 2_500));
    c.store.publish();
    expect(text(harness.root, '.wait-box')).toBe('Too many requests. You can punch again in 3s.');
    expect(button(harness.root, 'Clock out').getAttribute('aria-disabled')).toBe('true');
    await vi.advanceTimersByTimeAsync(1000);
    expect(text(harness.root, '.wait-box')).toBe('Too many requests. You can punch again in 2s.');
    await vi.advanceTimersByTimeAsync(2000);
    expect(harness.root.querySelector('.wait-box')).toBeNull();
    expect(button(harness.root, 'Clock out').hasAttribute('aria-disabled')).toBe(false);
  });
});

describe('render', () => {
  function press(c: Panel) {
    c.root.dispatchEvent(new Event('pointerdown', { bubbles: true }));
  }
  function release(c: Panel) {
    c.root.dispatchEvent(new Event('pointerup', { bubbles: true }));
  }

  it('keeps the view under a press and draws the change after the release', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    const c = harness.panel;
    const shown = harness.root.firstChild;
    press(c);
    await vi.advanceTimersByTimeAsync(300);
    harness.service.on('GET /api/v1/time-clock', () => ({ json: working() }));
    harness.shell.emit(EVENT.panel_shown, null);
    await flush();
    expect(harness.root.firstChild).toBe(shown);
    expect(c.renderer.deferred).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    release(c);
    expect(harness.root.firstChild).toBe(shown);
    await vi.advanceTimersByTimeAsync(0);
    expect(text(harness.root, '.state-caption')).toBe('Working');
  });

  it('a press held past one second no longer holds back the next render', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    const c = harness.panel;
    press(c);
    await vi.advanceTimersByTimeAsync(300);
    harness.service.on('GET /api/v1/time-clock', () => ({ json: working() }));
    harness.shell.emit(EVENT.panel_shown, null);
    await flush();
    expect(text(harness.root, '.state-caption')).toBe('Clocked out');
    await vi.advanceTimersByTimeAsync(700);
    c.store.publish();
    expect(text(harness.root, '.state-caption')).toBe('Clocked out');
    await vi.advanceTimersByTimeAsync(1);
    c.store.publish();
    expect(text(harness.root, '.state-caption')).toBe('Working');
    expect(c.renderer.pressedAtMs).toBe(0);
  });

  it('losing focus ends a press', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    const c = harness.panel;
    press(c);
    c.store.update({ menuOpen: true });
    c.store.publish();
    expect(harness.root.querySelector('.settings-menu')).toBeNull();
    harness.shell.setFocus(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(harness.root.querySelector('.settings-menu')).not.toBeNull();
  });

  it('does not rebuild a sign-in step when a rate-limit wait it does not show ends', async () => {
    const harness = await started();
    harness.panel.store.update({ screen: { name: 'email' }, rateLimitUntilMs: NOW + 5000 });
    harness.panel.store.publish();
    const body = harness.root.querySelector('.body');
    expect(body).not.toBeNull();
    harness.panel.store.update({ rateLimitUntilMs: 0 });
    harness.panel.store.publish();
    expect(harness.root.querySelector('.body')).toBe(body);
  });

  it('does not rebuild the view when the view state is unchanged', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const body = harness.root.querySelector('.body');
    await refresh(harness.panel.controller);
    harness.panel.store.publish();
    expect(harness.root.querySelector('.body')).toBe(body);
  });

  it.each([
    [
      'the names of as many workspaces',
      { name: 'workspace', email: 'a@b.test', workspaces: [{ subdomain: 'a', name: 'Acme', baseUrl: 'https://a.test' }] },
      { name: 'workspace', email: 'a@b.test', workspaces: [{ subdomain: 'g', name: 'Globex', baseUrl: 'https://g.test' }] },
      'Globex',
    ],
    [
      'the location of the same entry',
      { name: 'signedin', session: SESSION, vm: buildViewModel(working(), NOW) },
      {
        name: 'signedin',
        session: SESSION,
        vm: buildViewModel(working({ open_entry: { ...working().open_entry, location_name: 'Back Office' } }), NOW),
      },
      'Back Office',
    ],
  ] as const)('rebuilds the view when anything it reads changed, however deep: %s', async (_name, before, after, shown) => {
    const harness = await started();
    harness.panel.store.update({ screen: before });
    harness.panel.store.publish();
    expect(harness.root.textContent).not.toContain(shown);
    harness.panel.store.update({ screen: after });
    harness.panel.store.publish();
    expect(harness.root.textContent).toContain(shown);
  });

  it('keeps keyboard focus on the matching control across a rebuild', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const settings = button(harness.root, 'Settings');
    settings.focus();
    settings.click();
    await vi.advanceTimersByTimeAsync(50); // focus lands once the view is drawn
    const rebuilt = button(harness.root, 'Settings');
    expect(rebuilt).not.toBe(settings);
    expect(document.activeElement).toBe(rebuilt);
    expect(rebuilt.getAttribute('aria-expanded')).toBe('true');
  });
});

describe('mount and syncHeight', () => {
  it.each([
    [250.2, 251],
    [700.4, 700],
    [120, 180],
    [300, 300],
  ])('a content height of %f sizes the window to 320 × %i', async (measured, sent) => {
    const harness = createHarness();
    harness.root.getBoundingClientRect = () => ({ height: measured }) as DOMRect;
    await harness.panel.startUp();
    expect(harness.shell.sizes).toEqual([[320, sent]]);
  });

  it.each([
    [250.2, 'hidden'],
    [700, 'hidden'],
    [700.4, 'auto'],
    [1200, 'auto'],
  ])('content %f high is scrolled: %s', async (measured, overflow) => {
    const harness = createHarness();
    harness.root.getBoundingClientRect = () => ({ height: measured }) as DOMRect;
    await harness.panel.startUp();
    expect(document.documentElement.style.overflowY).toBe(overflow);
  });

  it('sends nothing for a height of 0 or an unchanged height', async () => {
    const harness = createHarness();
    let height = 0;
    harness.root.getBoundingClientRect = () => ({ height }) as DOMRect;
    await harness.panel.startUp();
    expect(harness.shell.sizes).toEqual([]);
    height = 260;
    harness.panel.back();
    harness.panel.store.update({ errorMessage: 'x' });
    harness.panel.store.publish();
    harness.panel.store.update({ errorMessage: '' });
    harness.panel.store.publish();
    expect(harness.shell.sizes).toEqual([[320, 260]]);
  });

  it('the footer links to the workspace when signed in, and is plain otherwise', async () => {
    const harness = await started({ stored: SESSION });
    button(harness.root, 'Open Vantro in your browser').click();
    expect(harness.shell.opened).toEqual([BASE_URL]);
    await harness.panel.signOut();
    expect(harness.root.querySelector('footer.footer')?.textContent).toBe('Vantro');
    expect(harness.root.querySelector('.footer-link')).toBeNull();
  });
});

describe('clean-up', () => {
  it('dispose stops the tick and removes every listener', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.panel.dispose();
    const before = harness.shell.calls.length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(harness.shell.calls.length).toBe(before);
    for (const event of [EVENT.panel_shown, EVENT.wake_poll] as const) expect(harness.shell.listenerCount(event)).toBe(0);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(harness.shell.hidden).toBe(0);
  });
});
