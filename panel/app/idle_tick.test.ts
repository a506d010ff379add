// @vitest-environment happy-dom
// While the panel is hidden the page runs no per-second timer: it runs the
// tick only at the seconds where something is due, and those runs do what the
// per-second tick would have done at the same moments.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COMMAND, EVENT } from '@generated/bridge';
import { NOW, SESSION, clockedOut, flush, onBreak, started, text, working, type Answer, type Harness } from './testing';

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const GET = 'GET /api/v1/time-clock';

let visibility: DocumentVisibilityState = 'visible';

function setVisibility(state: DocumentVisibilityState): void {
  visibility = state;
  document.dispatchEvent(new Event('visibilitychange'));
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
});
afterEach(() => {
  vi.useRealTimers();
  Reflect.deleteProperty(document, 'visibilityState');
});

type Step = (harness: Harness) => void | Promise<void>;

interface Scenario {
  name: string;
  clock: unknown;
  /** Answers the time-clock read after the first one (the restore's). */
  answer?: (n: number) => Answer | Promise<Answer>;
  /** Things that happen at seconds after start-up. */
  steps?: Array<[number, Step]>;
  minutes: number;
}

const scenarios: Scenario[] = [
  { name: 'working, every poll answers', clock: working(), minutes: 3 },
  { name: 'clocked out', clock: clockedOut(), minutes: 4 },
  { name: 'on a break', clock: onBreak(), minutes: 2 },
  {
    name: 'working, every poll fails until the count goes stale',
    clock: working(),
    answer: () => {
      throw new Error('offline');
    },
    minutes: 7,
  },
  {
    name: 'working, a poll that never answers holds the next one for 60 s',
    clock: working(),
    answer: (n) => (n === 1 ? new Promise<Answer>(() => undefined) : { json: working() }),
    minutes: 3,
  },
  {
    name: 'push active, then its channel is lost',
    clock: working(),
    steps: [
      [5, (h) => h.shell.emit(EVENT.push_token, { token: 'device-1' })],
      [133, (h) => h.shell.emit(EVENT.push_lost, null)],
    ],
    minutes: 4,
  },
  {
    name: 'a rate-limit wait ends while hidden',
    clock: working(),
    answer: (n) => (n <= 3 ? { status: 429, json: { error: { code: 'rate_limited', message: 'Slow down.' } }, headers: { 'Retry-After': '7' } } : { json: working() }),
    minutes: 2,
  },
];

interface Run {
  /** Each time-clock read and each status-item command, with the second it happened at. */
  log: string[];
  ticks: number;
  /** The deadline of the last count the shell was sent. */
  freshUntilMs: number;
  /** What the panel shows at the end. */
  error: string | null;
}

async function run(scenario: Scenario, hidden: boolean): Promise<Run> {
  vi.setSystemTime(NOW);
  const log: string[] = [];
  const at = () => `${(Date.now() - NOW) / SECOND}s`;
  const harness = await started({ stored: SESSION, clock: scenario.clock });
  for (const command of [COMMAND.set_tray_clock, COMMAND.set_tray_state] as const) {
    harness.shell.handlers[command] = (args) => {
      log.push(`${at()} ${command} ${JSON.stringify(args)}`);
      return null;
    };
  }
  let reads = 0;
  harness.service.on(GET, () => {
    reads += 1;
    log.push(`${at()} poll`);
    return scenario.answer ? scenario.answer(reads) : { json: scenario.clock };
  });
  if (hidden) setVisibility('hidden');
  const tick = vi.spyOn(harness.panel, 'secondTick');
  const steps = new Map(scenario.steps ?? []);
  for (let second = 1; second <= scenario.minutes * 60; second += 1) {
    // Things happen between ticks, as events do.
    await vi.advanceTimersByTimeAsync(SECOND / 2);
    await steps.get(second)?.(harness);
    await flush();
    await vi.advanceTimersByTimeAsync(SECOND / 2);
  }
  const runs = tick.mock.calls.length;
  const error = text(harness.root, '.error-box');
  const freshUntilMs = harness.shell.callsOf(COMMAND.set_tray_clock).at(-1)?.['freshUntilMs'] as number;
  harness.panel.dispose();
  return { log, ticks: runs, error, freshUntilMs };
}

describe('hidden: the tick runs only when something is due', () => {
  it.each(scenarios)('$name: polls, tray commands and messages at the same moments as with the tick', async (scenario) => {
    const shown = await run(scenario, false);
    const hidden = await run(scenario, true);
    expect(shown.ticks).toBe(scenario.minutes * 60);
    expect(shown.log.filter((l) => l.endsWith(' poll')).length).toBeGreaterThan(1);
    expect(hidden.log).toEqual(shown.log);
    expect(hidden.error).toBe(shown.error);
    // A run at most per poll, hold, wait end and push change: never once a second.
    expect(hidden.ticks).toBeLessThan(scenario.minutes * 8);
  });

  it('a count whose polls all fail goes blank in the tray at the same moment, hidden or shown', async () => {
    const scenario = scenarios[3]!;
    const shown = await run(scenario, false);
    const hidden = await run(scenario, true);
    expect(hidden.freshUntilMs).toBe(shown.freshUntilMs);
    expect(hidden.freshUntilMs).toBe(NOW + 20 * SECOND + 5 * MINUTE);
  });
});

describe('hidden with nothing due', () => {
  it('signed out, the tick sleeps for an hour at a time', async () => {
    const harness = await started();
    setVisibility('hidden');
    const tick = vi.spyOn(harness.panel, 'secondTick');
    await vi.advanceTimersByTimeAsync(MINUTE * 150);
    expect(tick).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(1);
    harness.panel.dispose();
  });
});

describe('showing the panel again', () => {
  it('brings the running times up to date at once and ticks every second again', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const shownAt = text(harness.root, '.worked-time');
    setVisibility('hidden');
    const tick = vi.spyOn(harness.panel, 'secondTick');
    await vi.advanceTimersByTimeAsync(10 * SECOND + 500);
    expect(tick).toHaveBeenCalledTimes(0);
    expect(text(harness.root, '.worked-time')).toBe(shownAt);
    // Two timers wait: the tick's, for the next poll, and the reminders', for
    // the ten-hour mark of the shift.
    expect(vi.getTimerCount()).toBe(2);

    setVisibility('visible');
    // 2:45:00 at start-up (a quarter-hour break banked), 10.5 s later.
    expect(text(harness.root, '.worked-time')).toBe('2:45:10');
    await vi.advanceTimersByTimeAsync(500);
    expect(tick).toHaveBeenCalledTimes(1);
    expect(text(harness.root, '.worked-time')).toBe('2:45:11');
    await vi.advanceTimersByTimeAsync(3 * SECOND);
    expect(tick).toHaveBeenCalledTimes(4);
    harness.panel.dispose();
  });

  it('keeps the tick on the whole seconds it started on', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const moments: number[] = [];
    vi.spyOn(harness.panel, 'secondTick').mockImplementation(() => moments.push(Date.now() - NOW));
    await vi.advanceTimersByTimeAsync(1300);
    setVisibility('hidden');
    await vi.advanceTimersByTimeAsync(400);
    setVisibility('visible');
    await vi.advanceTimersByTimeAsync(2000);
    expect(moments).toEqual([1000, 2000, 3000]);
    harness.panel.dispose();
  });
});
