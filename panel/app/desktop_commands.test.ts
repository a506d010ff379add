// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COMMAND, EVENT, type DesktopCommand } from '@generated/bridge';
import type { ClockState } from '../clock/view_model';
import { ApiFailure } from '../service/api_client';
import { desktopStep, punchAnswer, type DesktopSituation } from './desktop_commands';
import { NOW, SESSION, clockedOut, deferred, flush, onBreak, started, text, working, type Answer, type Harness } from './testing';

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
});

const PUNCH = (action: string) => `POST /api/v1/time-clock/${action}`;

function situation(clock: ClockState | null, extra: Partial<DesktopSituation> = {}): DesktopSituation {
  return { clock, busy: false, rateLimitLeftMs: 0, ...extra };
}

const answer = (outcome: string, secondsLeft = 0) => ({ kind: 'answer', answer: { outcome, secondsLeft, detail: '' } });

describe('desktopStep: state × command', () => {
  it.each<[string, DesktopCommand, DesktopSituation, unknown]>([
    ['clocked out: clock in punches', 'clock_in', situation('clocked_out'), { kind: 'punch' }],
    ['clocked out: no break to start', 'start_break', situation('clocked_out'), answer('not_now')],
    ['clocked out: no break to end', 'end_break', situation('clocked_out'), answer('not_now')],
    ['clocked out: nothing to clock out', 'clock_out', situation('clocked_out'), answer('not_now')],
    ['working: clock in again is refused', 'clock_in', situation('clocked_in'), answer('not_now')],
    ['working: start break asks', 'start_break', situation('clocked_in'), { kind: 'confirm', action: 'break/start' }],
    ['working: no break to end', 'end_break', situation('clocked_in'), answer('not_now')],
    ['working: clock out asks', 'clock_out', situation('clocked_in'), { kind: 'confirm', action: 'out' }],
    ['on a break: clock in is refused', 'clock_in', situation('on_break'), answer('not_now')],
    ['on a break: a second break is refused', 'start_break', situation('on_break'), answer('not_now')],
    ['on a break: end break asks', 'end_break', situation('on_break'), { kind: 'confirm', action: 'break/end' }],
    ['on a break: clock out asks', 'clock_out', situation('on_break'), { kind: 'confirm', action: 'out' }],
    ['signed out: every punch shows the sign-in', 'clock_in', situation(null), answer('signed_out')],
    ['signed out: a confirmation too', 'clock_out', situation(null), answer('signed_out')],
    ['open opens whatever the state', 'open', situation(null, { busy: true }), answer('opened')],
    ['open while working', 'open', situation('clocked_in'), answer('opened')],
    ['a punch under way refuses another', 'clock_in', situation('clocked_out', { busy: true }), answer('in_flight')],
    ['a punch under way refuses a confirmation', 'clock_out', situation('clocked_in', { busy: true }), answer('in_flight')],
    ['the state wins over a punch under way', 'clock_in', situation('clocked_in', { busy: true }), answer('not_now')],
    ['rate limited: the seconds left, rounded up', 'clock_in', situation('clocked_out', { rateLimitLeftMs: 29_001 }), answer('rate_limited', 30)],
    ['rate limited: a confirmation too', 'start_break', situation('clocked_in', { rateLimitLeftMs: 1 }), answer('rate_limited', 1)],
    ['a limit that has run out holds nothing', 'clock_in', situation('clocked_out', { rateLimitLeftMs: -5 }), { kind: 'punch' }],
  ])('%s', (_name, command, given, expected) => {
    expect(desktopStep(command, given)).toEqual(expected);
  });
});

describe('punchAnswer', () => {
  const failure = (status: number, code: string, message = 'No.') => new ApiFailure({ status, code, message });
  it.each<[string, unknown, DesktopSituation, { outcome: string; secondsLeft: number; detail: string }]>([
    ['recorded', undefined, situation('clocked_in'), { outcome: 'punched', secondsLeft: 0, detail: '' }],
    ['signed out meanwhile', undefined, situation(null), { outcome: 'signed_out', secondsLeft: 0, detail: '' }],
    ['answered, still clocked out', undefined, situation('clocked_out'), { outcome: 'refused', secondsLeft: 0, detail: '' }],
    ['no network', failure(0, 'network_error'), situation('clocked_out'), { outcome: 'offline', secondsLeft: 0, detail: '' }],
    ['rate limited', failure(429, 'rate_limited'), situation('clocked_out', { rateLimitLeftMs: 12_500 }), { outcome: 'rate_limited', secondsLeft: 13, detail: '' }],
    ['refused with its message', failure(422, 'invalid_state', 'Already clocked in.'), situation('clocked_out'), { outcome: 'refused', secondsLeft: 0, detail: 'Already clocked in.' }],
    ['refused token', failure(401, 'unauthorized'), situation(null), { outcome: 'signed_out', secondsLeft: 0, detail: '' }],
    ['any other failure', new Error('boom'), situation('clocked_out'), { outcome: 'refused', secondsLeft: 0, detail: '' }],
  ])('%s', (_name, given, after, expected) => {
    expect(punchAnswer(given, after)).toEqual(expected);
  });
});

describe('desktop-command events', () => {
  function answers(harness: Harness) {
    return harness.shell.callsOf(COMMAND.answer_desktop_command);
  }

  it('clock in from clocked out punches with a punch id, as the menu does, and answers once recorded', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    harness.service.on(PUNCH('in'), () => ({ json: working() }));
    harness.shell.emit(EVENT.desktop_command, { id: '7', command: 'clock_in' });
    await flush();
    const sent = harness.service.sent(PUNCH('in'));
    expect(sent).toHaveLength(1);
    expect((sent[0]!.body as { client_punch_id: string }).client_punch_id).toMatch(/^[0-9a-f-]{36}$/);
    expect(answers(harness)).toEqual([{ id: '7', state: 'clocked_in', outcome: 'punched', secondsLeft: 0, detail: '' }]);
    // The tray was told the new state before the answer, so the shell's status line is the new one.
    const calls = harness.shell.calls.map((c) => c.command);
    expect(calls.lastIndexOf(COMMAND.set_tray_menu)).toBeLessThan(calls.lastIndexOf(COMMAND.answer_desktop_command));
  });

  it('two quick clock-ins record one punch: the second waits for the first and is told the state', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    const reply = deferred<Answer>();
    harness.service.on(PUNCH('in'), () => reply.promise);
    harness.shell.emit(EVENT.desktop_command, { id: '1', command: 'clock_in' });
    harness.shell.emit(EVENT.desktop_command, { id: '2', command: 'clock_in' });
    await flush();
    expect(answers(harness)).toEqual([]);
    reply.resolve({ json: working() });
    await flush();
    expect(harness.service.sent(PUNCH('in'))).toHaveLength(1);
    expect(answers(harness).map((a) => [a.id, a.outcome, a.state])).toEqual([
      ['1', 'punched', 'clocked_in'],
      ['2', 'not_now', 'clocked_in'],
    ]);
  });

  it('start break opens its confirmation and punches nothing', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.shell.emit(EVENT.desktop_command, { id: '3', command: 'start_break' });
    await flush();
    expect(text(harness.root, '.confirm-question')).toBe('Start a break and pause the clock?');
    expect(harness.service.sent(PUNCH('break/start'))).toEqual([]);
    expect(answers(harness)).toEqual([{ id: '3', state: 'clocked_in', outcome: 'confirming', secondsLeft: 0, detail: '' }]);
  });

  it('a punch the service refuses is answered with its message, and a network failure as such', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    harness.service.on(PUNCH('in'), () => ({ status: 422, json: { code: 'invalid_state', message: 'Closed today.' } }));
    harness.shell.emit(EVENT.desktop_command, { id: '4', command: 'clock_in' });
    await flush();
    harness.service.on(PUNCH('in'), () => {
      throw new Error('offline');
    });
    harness.shell.emit(EVENT.desktop_command, { id: '5', command: 'clock_in' });
    await flush();
    expect(answers(harness).map((a) => [a.id, a.outcome, a.detail])).toEqual([
      ['4', 'refused', 'Closed today.'],
      ['5', 'offline', ''],
    ]);
  });

  it('signed out: answered so, and nothing is sent to the service', async () => {
    const harness = await started({ stored: null });
    harness.shell.emit(EVENT.desktop_command, { id: '6', command: 'end_break' });
    await flush();
    expect(answers(harness)).toEqual([{ id: '6', state: 'signed_out', outcome: 'signed_out', secondsLeft: 0, detail: '' }]);
    expect(harness.service.sent(PUNCH('break/end'))).toEqual([]);
  });

  it('when the clock could not be read at start, it is read first: no punch from a state the service never told', async () => {
    let reads = 0;
    const harness = await started({ stored: SESSION });
    // As if the read at start-up had failed: the panel has never heard from the clock.
    harness.panel.store.update({ lastFetchMs: 0 });
    harness.service.on('GET /api/v1/time-clock', () => {
      reads += 1;
      if (reads === 1) throw new Error('offline');
      return { json: working() };
    });
    harness.shell.emit(EVENT.desktop_command, { id: '1', command: 'clock_in' });
    await flush();
    harness.shell.emit(EVENT.desktop_command, { id: '2', command: 'clock_in' });
    await flush();
    expect(reads).toBe(2);
    expect(harness.service.sent(PUNCH('in'))).toEqual([]);
    expect(answers(harness).map((a) => [a.id, a.outcome, a.state])).toEqual([
      ['1', 'offline', 'clocked_out'],
      ['2', 'not_now', 'clocked_in'],
    ]);
  });

  it('a command it does not know is left unanswered', async () => {
    const harness = await started({ stored: SESSION, clock: onBreak() });
    harness.shell.emit(EVENT.desktop_command, { id: '8', command: 'quit' });
    await flush();
    expect(answers(harness)).toEqual([]);
  });
});
