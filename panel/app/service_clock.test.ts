// @vitest-environment happy-dom
// The service's clock decides what the panel and the status item show: a
// machine whose clock is off shows the service's elapsed time, and setting
// the machine's clock mid-shift moves no shown time.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COMMAND } from '@generated/bridge';
import { formatClock } from '../clock/timer';
import { NOW, SESSION, deferred, flush, started, text, working, onBreak, type Answer, type Harness } from './testing';

const GET = 'GET /api/v1/time-clock';
const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
});

/** A service whose clock runs `aheadMs` ahead of the machine's (fake) wall clock; it may be set later. */
class ServiceClock {
  constructor(public aheadMs: number) {}
  now(): number {
    return Date.now() + this.aheadMs;
  }
  iso(ms: number): string {
    return new Date(Math.floor(ms / SECOND) * SECOND).toISOString().replace('.000', '');
  }
  dateHeader(): Record<string, string> {
    return { Date: new Date(this.now()).toUTCString() };
  }
}

interface TrayClock {
  running: boolean;
  anchorMs: number;
  earlierMs: number;
  freshUntilMs: number;
  serviceNowMs: number;
}

/** What the shell shows `ms` after the last set_tray_clock reached it: it counts on from the service's time sent. */
function trayElapsedMs(harness: Harness, afterMs: number): number {
  const clock = harness.shell.callsOf(COMMAND.set_tray_clock).at(-1) as unknown as TrayClock;
  expect(clock.running).toBe(true);
  return clock.serviceNowMs + afterMs - clock.anchorMs + clock.earlierMs;
}

/** Starts the panel against a service that clocked the user in `sinceMs` ago by its own clock. */
async function workingFor(service: ServiceClock, sinceMs: number, record = working): Promise<Harness> {
  const clockInAt = service.iso(service.now() - sinceMs);
  const body = record({ open_entry: { ...working().open_entry, clock_in_at: clockInAt, break_minutes_so_far: 0 } });
  const harness = await started({ stored: SESSION, clock: body });
  harness.service.on(GET, () => ({ json: body, headers: service.dateHeader() }));
  // The first answer (start-up) had no Date: the panel learns the service's time from the next.
  harness.shell.emit('refresh-now', { reason: 'test' });
  await flush();
  return harness;
}

function shownMs(harness: Harness, selector = '.worked-time'): string | null {
  return text(harness.root, selector);
}

describe('the service\'s clock decides the running times', () => {
  it.each([
    ['7 minutes behind the machine', -7 * MINUTE],
    ['7 minutes ahead of the machine', 7 * MINUTE],
    ['an hour behind', -HOUR],
    ['an hour ahead', HOUR],
  ])('a service %s: 4 s after clocking in, the panel and the status item say 4 s', async (_name, ahead) => {
    const service = new ServiceClock(ahead);
    const harness = await workingFor(service, 4 * SECOND);
    await vi.advanceTimersByTimeAsync(SECOND);
    expect(shownMs(harness)).toBe(formatClock(5 * SECOND));
    expect(Math.abs(trayElapsedMs(harness, 0) - 4 * SECOND)).toBeLessThanOrEqual(SECOND);
  });

  it('a break counts the service\'s break time', async () => {
    const service = new ServiceClock(-7 * MINUTE);
    const harness = await started({ stored: SESSION });
    const body = onBreak({
      open_entry: {
        ...onBreak().open_entry,
        clock_in_at: service.iso(service.now() - HOUR),
        break_started_at: service.iso(service.now() - 90 * SECOND),
        break_minutes_so_far: 1,
      },
    });
    harness.service.on(GET, () => ({ json: body, headers: service.dateHeader() }));
    harness.shell.emit('refresh-now', { reason: 'test' });
    await flush();
    await vi.advanceTimersByTimeAsync(SECOND);
    expect(shownMs(harness, '.break-time')).toBe(formatClock(91 * SECOND));
    expect(Math.abs(trayElapsedMs(harness, 0) - 90 * SECOND)).toBeLessThanOrEqual(SECOND);
  });

  it.each([
    ['set an hour forward', HOUR],
    ['set an hour back', -HOUR],
    ['set 7 minutes back', -7 * MINUTE],
  ])('the machine\'s clock %s mid-shift moves no shown time, and polls keep their pace', async (_name, jump) => {
    const service = new ServiceClock(7 * MINUTE);
    const harness = await workingFor(service, 10 * MINUTE);
    await vi.advanceTimersByTimeAsync(SECOND);
    expect(shownMs(harness)).toBe(formatClock(10 * MINUTE + SECOND));
    const trayBefore = trayElapsedMs(harness, SECOND);
    const polls = harness.service.sent(GET).length;

    vi.setSystemTime(Date.now() + jump);
    service.aheadMs -= jump; // the service's clock itself goes on undisturbed
    await vi.advanceTimersByTimeAsync(SECOND);
    expect(shownMs(harness)).toBe(formatClock(10 * MINUTE + 2 * SECOND));
    // Whatever the shell was last sent, it counts the same time as before the change.
    expect(Math.abs(trayElapsedMs(harness, 0) + SECOND - trayBefore - SECOND)).toBeLessThanOrEqual(SECOND);
    // The tray's count stays fresh and the next poll comes 20 s after the last, as before.
    const clock = harness.shell.callsOf(COMMAND.set_tray_clock).at(-1) as unknown as TrayClock;
    expect(clock.freshUntilMs).toBeGreaterThan(clock.serviceNowMs + 4 * MINUTE);
    await vi.advanceTimersByTimeAsync(20 * SECOND);
    expect(harness.service.sent(GET).length).toBe(polls + 1);
    expect(shownMs(harness)).toBe(formatClock(10 * MINUTE + 22 * SECOND));
  });

  it.each([
    ['set an hour back', -HOUR],
    ['set an hour forward', HOUR],
  ])('a service whose clock is %s mid-shift is followed at its next answer, and polls keep their pace', async (_name, move) => {
    const service = new ServiceClock(-7 * MINUTE);
    const harness = await workingFor(service, 10 * MINUTE);
    const clockInMs = service.now() - 10 * MINUTE;
    service.aheadMs += move;
    await vi.advanceTimersByTimeAsync(20 * SECOND); // the next poll
    const elapsed = service.now() - clockInMs;
    await vi.advanceTimersByTimeAsync(SECOND);
    expect(shownMs(harness)).toBe(formatClock(Math.max(0, Math.floor((elapsed + SECOND) / SECOND) * SECOND)));
    expect(Math.abs(trayElapsedMs(harness, 0) - elapsed)).toBeLessThanOrEqual(SECOND);
    const polls = harness.service.sent(GET).length;
    await vi.advanceTimersByTimeAsync(20 * SECOND);
    expect(harness.service.sent(GET).length).toBe(polls + 1);
  });

  it('on waking from a sleep the shown times are right at once, before the service has answered', async () => {
    const service = new ServiceClock(7 * MINUTE);
    const harness = await workingFor(service, 10 * MINUTE);
    await vi.advanceTimersByTimeAsync(SECOND);
    expect(shownMs(harness)).toBe(formatClock(10 * MINUTE + SECOND));
    // The refresh on waking is still on its way.
    harness.service.on(GET, () => deferred<Answer>().promise);
    // Asleep for two hours: the wall clock (and the service's) went on, the page's monotonic clock stood still.
    vi.setSystemTime(Date.now() + 2 * HOUR);
    harness.shell.emit('refresh-now', { reason: 'resume' });
    await flush();
    expect(Math.abs(trayElapsedMs(harness, 0) - (2 * HOUR + 10 * MINUTE + SECOND))).toBeLessThanOrEqual(SECOND);
    await vi.advanceTimersByTimeAsync(SECOND);
    expect(shownMs(harness)).toBe(formatClock(2 * HOUR + 10 * MINUTE + 2 * SECOND));
  });
});
