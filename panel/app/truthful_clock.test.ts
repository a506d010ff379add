// @vitest-environment happy-dom
// What the panel shows and tells the status item over time: freshness that
// follows the poll pace, push that follows its channel, answers that arrive
// out of order, sign-out, messages that go away, and totals that run.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COMMAND, EVENT } from '@generated/bridge';
import { reportError, pollIntervalMs } from './controller';
import { refresh, pollIfDue } from './refresh';
import { ApiFailure } from '../service/api_client';
import type { Panel } from './panel';
import {
  NOW,
  SESSION,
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
  type Harness,
} from './testing';

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
});

const GET = 'GET /api/v1/time-clock';
const PUNCH = (action: string) => `POST /api/v1/time-clock/${action}`;
const PREFERENCES = 'PUT /api/v1/me/preferences';
const SECOND = 1000;
const MINUTE = 60 * SECOND;

interface TrayClock {
  running: boolean;
  freshUntilMs: number;
}

function lastClock(harness: Harness): TrayClock {
  return harness.shell.callsOf(COMMAND.set_tray_clock).at(-1) as unknown as TrayClock;
}

/** Whether the shell, holding the last parameters it was sent, shows a running count at `now`. */
function trayCounts(harness: Harness, now: number): boolean {
  const clock = lastClock(harness);
  return clock.running && (clock.freshUntilMs <= 0 || now <= clock.freshUntilMs);
}

async function withPush(harness: Harness, token = 'device-1'): Promise<void> {
  harness.shell.emit(EVENT.push_token, { token });
  await flush();
}

/** Lets `ms` pass one tick at a time, calling `each` after every tick. */
async function passSeconds(ms: number, each: (now: number) => void = () => undefined): Promise<void> {
  for (let passed = 0; passed < ms; passed += SECOND) {
    await vi.advanceTimersByTimeAsync(SECOND);
    each(Date.now());
  }
}

describe('freshness follows the poll pace', () => {
  it.each([
    ['working, polling every 20 s', working(), false, 20 * SECOND + 5 * MINUTE],
    ['working with push, polling every 10 minutes', working(), true, 10 * MINUTE + 5 * MINUTE],
    ['on a break with push', onBreak(), true, 10 * MINUTE + 5 * MINUTE],
  ])('%s: the count is fresh until the next poll is due and five minutes more', async (_name, clock, push, after) => {
    const harness = await started({ stored: SESSION, clock });
    if (push) {
      await withPush(harness);
      await refresh(harness.panel.controller);
    }
    expect(lastClock(harness)).toMatchObject({ running: true, freshUntilMs: harness.panel.state.lastFetchMs + after });
  });

  it.each([
    ['push active throughout', false],
    ['push lost after five minutes', true],
  ])('%s: a running count never goes stale over half an hour of ticks', async (_name, lose) => {
    const harness = await started({ stored: SESSION, clock: working() });
    await withPush(harness);
    await refresh(harness.panel.controller);
    const stale: number[] = [];
    await passSeconds(30 * MINUTE, (now) => {
      if (lose && now === NOW + 5 * MINUTE) harness.shell.emit(EVENT.push_lost, {});
      if (!trayCounts(harness, now)) stale.push(now - NOW);
    });
    expect(stale).toEqual([]);
    expect(harness.service.sent(GET).length).toBeGreaterThanOrEqual(lose ? 60 : 3);
  });

  it('a count whose polls all fail goes stale once the grace after the due poll has passed', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.service.on(GET, () => {
      throw new Error('offline');
    });
    await passSeconds(5 * MINUTE + 20 * SECOND);
    expect(trayCounts(harness, Date.now())).toBe(true);
    await passSeconds(SECOND);
    expect(trayCounts(harness, Date.now())).toBe(false);
  });
});

describe('push counts only while its channel lives', () => {
  async function registered(): Promise<Harness> {
    const harness = await started({ stored: SESSION, clock: working() });
    await withPush(harness);
    expect(harness.panel.controller.push.isPushActive()).toBe(true);
    return harness;
  }

  it.each<[string, (h: Harness) => Promise<void>, boolean, number]>([
    ['a registered token', async () => undefined, true, 10 * MINUTE],
    ['the channel lost', async (h) => h.shell.emit(EVENT.push_lost, {}), false, 20 * SECOND],
    [
      'the channel lost, then a new token registered',
      async (h) => {
        h.shell.emit(EVENT.push_lost, {});
        await withPush(h, 'device-2');
      },
      true,
      10 * MINUTE,
    ],
    [
      'the channel lost while the new token registers',
      async (h) => {
        const answer = deferred<Answer>();
        h.service.on('POST /api/v1/devices', () => answer.promise);
        h.shell.emit(EVENT.push_lost, {});
        await withPush(h, 'device-2');
        h.shell.emit(EVENT.push_lost, {});
        answer.resolve({ status: 201 });
        await flush();
      },
      false,
      20 * SECOND,
    ],
  ])('%s', async (_name, act, active, interval) => {
    const harness = await registered();
    await act(harness);
    await flush();
    expect(harness.panel.controller.push.isPushActive()).toBe(active);
    expect(pollIntervalMs(harness.panel.controller, 'clocked_in')).toBe(interval);
  });

  it('with the channel lost, polls come every 20 s and the third failure shows the network message', async () => {
    const harness = await registered();
    harness.service.on(GET, () => {
      throw new Error('offline');
    });
    harness.shell.emit(EVENT.push_lost, {});
    await passSeconds(59 * SECOND);
    expect(text(harness.root, '.error-box')).toBeNull();
    await passSeconds(SECOND);
    expect(text(harness.root, '.error-box')).toBe('Cannot reach Vantro. Check your connection.');
  });

  it.each([
    ['registering a new token', 'POST /api/v1/devices'],
    ['removing the token at sign-out', 'DELETE /api/v1/devices'],
  ])('a 401 to %s ends on the email step without a message', async (_name, route) => {
    const harness = await registered();
    harness.service.on(route, () => ({ status: 401, json: { error: { code: 'unauthenticated', message: 'Session expired' } } }));
    if (route.startsWith('POST')) {
      harness.shell.emit(EVENT.push_lost, {});
      await withPush(harness, 'device-2');
    } else {
      await harness.panel.signOut();
    }
    await flush();
    expect(harness.panel.state.screen.name).toBe('email');
    expect(text(harness.root, '.header-title')).toBe('Sign in');
    expect(text(harness.root, '.error-box')).toBeNull();
    expect(harness.shell.callsOf(COMMAND.clear_session)).toHaveLength(1);
    expect(harness.shell.callsOf(COMMAND.set_tray_state).at(-1)).toEqual({ state: 'clocked_out', tooltip: 'Vantro - Signed out', title: null });
  });

  it('push active again refreshes at once (pushes sent while it was down are lost) and the outage message goes', async () => {
    const harness = await registered();
    harness.service.on(GET, () => {
      throw new Error('offline');
    });
    harness.shell.emit(EVENT.push_lost, {});
    await passSeconds(60 * SECOND);
    expect(text(harness.root, '.error-box')).toBe('Cannot reach Vantro. Check your connection.');
    harness.service.on(GET, () => ({ json: working() }));
    const before = harness.service.sent(GET).length;
    await withPush(harness, 'device-2');
    expect(harness.service.sent(GET)).toHaveLength(before + 1);
    expect(text(harness.root, '.error-box')).toBeNull();
  });

  it('a failed registration other than 401 leaves the user signed in', async () => {
    const harness = await registered();
    harness.service.on('POST /api/v1/devices', () => ({ status: 500, json: { message: 'Down' } }));
    harness.shell.emit(EVENT.push_lost, {});
    await withPush(harness, 'device-2');
    expect(harness.panel.state.screen.name).toBe('signedin');
    expect(harness.panel.controller.push.isPushActive()).toBe(false);
  });
});

describe('an answer to a request begun before the shown punch or basis answer never replaces it', () => {
  type Step = 'get' | 'punch' | 'answerGet' | 'answerPunch' | 'get2' | 'answerGet2';

  // Each interleaving: what happens, then the caption and the tray count expected.
  it.each<[string, Step[], string, boolean]>([
    ['GET begun before the punch, answered after it', ['get', 'punch', 'answerPunch', 'answerGet'], 'Working', true],
    ['GET begun during the punch, answered after it', ['punch', 'get', 'answerPunch', 'answerGet'], 'Working', true],
    ['GET begun before the punch, answered before it', ['get', 'punch', 'answerGet', 'answerPunch'], 'Working', true],
    ['GET begun after the punch answered', ['punch', 'answerPunch', 'get', 'answerGet'], 'Clocked out', false],
    ['an older GET answered after a newer one', ['get', 'get2', 'answerGet2', 'answerGet'], 'Working', true],
  ])('%s', async (_name, steps, caption, counting) => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    const gets = [deferred<Answer>(), deferred<Answer>()];
    let getCount = 0;
    harness.service.on(GET, () => gets[getCount++]!.promise);
    const punchAnswer = deferred<Answer>();
    harness.service.on(PUNCH('in'), () => punchAnswer.promise);
    // The first GET answers "clocked out" (it may predate the punch), the second "working".
    for (const step of steps) {
      if (step === 'get' || step === 'get2') harness.shell.emit(EVENT.panel_shown, null);
      if (step === 'punch') button(harness.root, 'Clock in').click();
      if (step === 'answerGet') gets[0]!.resolve({ json: clockedOut() });
      if (step === 'answerGet2') gets[1]!.resolve({ json: working() });
      if (step === 'answerPunch') punchAnswer.resolve({ json: working() });
      await flush();
    }
    expect(text(harness.root, '.state-caption')).toBe(caption);
    expect(lastClock(harness).running).toBe(counting);
  });

  it('a second click after an old answer arrived sends no second punch', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    const old = deferred<Answer>();
    harness.service.on(GET, () => old.promise);
    harness.service.on(PUNCH('in'), () => ({ json: working() }));
    harness.shell.emit(EVENT.panel_shown, null);
    harness.shell.setFocus(true);
    button(harness.root, 'Clock in').click();
    await flush();
    old.resolve({ json: clockedOut() });
    await flush();
    expect(text(harness.root, '.state-caption')).toBe('Working');
    expect(() => button(harness.root, 'Clock in')).toThrow();
    expect(harness.service.sent(PUNCH('in'))).toHaveLength(1);
  });

  it.each([
    ['begun before the save, answered after it', true, 'today'],
    ['begun before the save, answered during it', false, 'today'],
  ])('a GET carrying the old basis %s leaves the chosen basis', async (_name, afterSave, basis) => {
    const harness = await started({ stored: SESSION, clock: working({ preferences: { timer_basis: 'entry' } }) });
    const old = deferred<Answer>();
    harness.service.on(GET, () => old.promise);
    harness.service.on(PREFERENCES, () => ({ json: {} }));
    harness.shell.emit(EVENT.panel_shown, null);
    await flush();
    const save = deferred<Answer>();
    harness.service.on(PREFERENCES, () => save.promise);
    void harness.panel.chooseTimerBasis('today');
    await flush();
    if (afterSave) save.resolve({ json: {} });
    await flush();
    old.resolve({ json: working({ preferences: { timer_basis: 'entry' } }) });
    await flush();
    save.resolve({ json: {} });
    await flush();
    expect(harness.panel.state.activeBasis).toBe(basis);
    expect(harness.storage.data.get('vantro.timer_basis')).toBe(basis);
  });
});

describe('sign-out returns the panel to its start', () => {
  /** State a new panel has; the sign-out must leave the same values. */
  function sessionFields(c: Panel) {
    const { busy, errorMessage, lastRefreshStartMs, lastFetchMs, pollInFlight, pollStartedMs, pollFailures, rateLimitUntilMs } = c.state;
    const { menuOpen, weekOpen, confirmClockOut, confirmBreak, pendingAction, activeBasis, basisSaving, vmAtMs, fetchIntervalMs, waitMessage } = c.state;
    return {
      busy,
      errorMessage,
      lastRefreshStartMs,
      lastFetchMs,
      pollInFlight,
      pollStartedMs,
      pollFailures,
      rateLimitUntilMs,
      menuOpen,
      weekOpen,
      confirmClockOut,
      confirmBreak,
      pendingAction,
      activeBasis,
      basisSaving,
      vmAtMs,
      fetchIntervalMs,
      waitMessage,
    };
  }

  it('with a punch in flight, a running wait and failed polls: every field as new, and the late answer changes nothing', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const c = harness.panel;
    harness.service.on(PUNCH('break/start'), () => ({
      status: 429,
      json: { error: { code: 'rate_limited', message: 'Too many punches. Please wait a moment.' } },
      headers: { 'Retry-After': '60' },
    }));
    await c.sendPunch('break/start');
    harness.service.on(GET, () => {
      throw new Error('offline');
    });
    await pollIfDue(c.controller, c.state.lastRefreshStartMs + 20 * SECOND);
    expect(c.state.pollFailures).toBe(1);
    c.store.update({ rateLimitUntilMs: 0 });
    const late = deferred<Answer>();
    harness.service.on(PUNCH('out'), () => late.promise);
    c.store.update({ menuOpen: true });
    void c.sendPunch('out');
    await flush();
    c.store.update({ rateLimitUntilMs: Date.now() + MINUTE });
    expect(c.state.busy).toBe(true);

    await c.signOut();
    const fresh = createHarness().panel;
    expect(sessionFields(c)).toEqual(sessionFields(fresh));
    expect(button(harness.root, 'Continue').disabled).toBe(false);

    late.resolve({ json: clockedOut() });
    await flush();
    expect(sessionFields(c)).toEqual(sessionFields(fresh));
    expect(c.state.screen.name).toBe('email');
    // A new punch id is drawn for the next user's first punch.
    expect(c.controller.punchIds.id()).not.toBe((harness.service.sent(PUNCH('out'))[0]!.body as { client_punch_id: string }).client_punch_id);
  });

  it('a poll in flight at the sign-out neither counts its failure nor blocks the next user', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const c = harness.panel;
    const pending = deferred<Answer>();
    harness.service.on(GET, () => pending.promise);
    const poll = pollIfDue(c.controller, c.state.lastRefreshStartMs + 20 * SECOND);
    await flush();
    await c.signOut();
    pending.reject(new Error('offline'));
    await poll;
    expect([c.state.pollInFlight, c.state.pollFailures, c.state.errorMessage]).toEqual([false, 0, '']);
  });
});

describe('messages go away', () => {
  const RATE_LIMITED = {
    status: 429,
    json: { error: { code: 'rate_limited', message: 'Too many punches. Please wait a moment.' } },
    headers: { 'Retry-After': '30' },
  };

  it('the message of a wait stays while the wait runs, even over a successful refresh, and goes when it ends', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.service.on(PUNCH('out'), () => RATE_LIMITED);
    await harness.panel.sendPunch('out');
    expect(text(harness.root, '.error-box')).toBe('Too many punches. Please wait a moment.');
    await passSeconds(29 * SECOND);
    expect(harness.service.sent(GET).length).toBeGreaterThan(1);
    expect(text(harness.root, '.error-box')).toBe('Too many punches. Please wait a moment.');
    await passSeconds(SECOND);
    expect(text(harness.root, '.error-box')).toBeNull();
    expect(harness.root.querySelector('.wait-box')).toBeNull();
  });

  it('a wait on the email step ends with its message', async () => {
    const harness = await started();
    harness.service.on('POST /app/workspace-lookup', () => RATE_LIMITED);
    await harness.panel.lookupWorkspaces('ada@acme.test');
    expect(text(harness.root, '.error-box')).toBe('Too many punches. Please wait a moment.');
    await passSeconds(30 * SECOND);
    expect(text(harness.root, '.error-box')).toBeNull();
  });

  it('a message set after the wait began stays when the wait ends', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.service.on(PUNCH('out'), () => RATE_LIMITED);
    await harness.panel.sendPunch('out');
    harness.panel.store.update({ errorMessage: 'Something went wrong. Please try again.' });
    harness.service.on(GET, () => {
      throw new Error('offline');
    });
    await passSeconds(30 * SECOND);
    expect(text(harness.root, '.error-box')).toBe('Something went wrong. Please try again.');
  });

  it.each<[string, (h: Harness) => unknown]>([
    ['a refresh on focus', (h) => h.shell.setFocus(true)],
    ['a scheduled poll', (h) => pollIfDue(h.panel.controller, h.panel.state.lastRefreshStartMs + 20 * SECOND)],
    ['a punch', (h) => h.panel.sendPunch('break/start')],
  ])('any other message goes with the next success of %s', async (_name, act) => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.service.on(PUNCH('break/start'), () => ({ json: onBreak() }));
    reportError(harness.panel.controller, new ApiFailure({ status: 422, code: 'invalid_transition', message: 'You are not on a break.' }));
    harness.panel.store.publish();
    expect(text(harness.root, '.error-box')).toBe('You are not on a break.');
    await act(harness);
    await flush();
    expect(text(harness.root, '.error-box')).toBeNull();
  });
});

describe('totals run with the timer', () => {
  it.each([
    // Fetched with 125 minutes this week and today; 2 min 46 s later: two whole
    // minutes more, as the service will count them.
    ['working', working(), 2 * MINUTE + 46 * SECOND, '2h 7m', '2h 7m'],
    // Half a minute is no minute yet: the next refresh would take it back.
    ['working, 30 s later', working(), 30 * SECOND, '2h 5m', '2h 5m'],
    ['on a break', onBreak(), 2 * MINUTE + 46 * SECOND, '2h 5m', '2h 5m'],
    ['clocked out', clockedOut({ week_summary: { worked_minutes: 125, days: [{ date: '2025-01-06', worked_minutes: 125, entries_count: 1 }] } }), 10 * MINUTE, '2h 5m', '2h 5m'],
  ])('%s: week and day after the time passes', async (_name, clock, passMs, week, day) => {
    const harness = await started({ stored: SESSION, clock });
    harness.service.on(GET, () => new Promise<Answer>(() => undefined));
    harness.panel.store.update({ weekOpen: true });
    harness.panel.store.publish();
    await passSeconds(passMs);
    expect(text(harness.root, '.week-total')).toBe(week);
    expect(text(harness.root, '.day-minutes')).toBe(day);
    // A rebuilt view shows the same figures.
    harness.panel.toggleWeek();
    harness.panel.toggleWeek();
    expect([text(harness.root, '.week-total'), text(harness.root, '.day-minutes')]).toEqual([week, day]);
  });

  it('a new answer replaces the running figures with the service\'s', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.service.on(GET, () => new Promise<Answer>(() => undefined));
    await passSeconds(5 * MINUTE);
    expect(text(harness.root, '.week-total')).toBe('2h 10m');
    harness.service.on(GET, () => ({ json: working({ week_summary: { worked_minutes: 131, days: [] } }) }));
    harness.shell.setFocus(true);
    await flush();
    await passSeconds(SECOND);
    expect(text(harness.root, '.week-total')).toBe('2h 11m');
  });
});
