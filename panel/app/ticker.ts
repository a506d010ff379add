// The panel's one-second tick. While the page is shown the tick runs every
// second; while it is hidden nothing on the page changes that anyone sees, so
// it runs only at the ticks where something is due (see `idleDueMs`): the
// same ticks, with the same effects, as if it had run every second.
import { tickOnOrAfter, trayClockParams, trayTitleChangeMs } from '../clock/timer';
import { pollIntervalMs, type Controller } from './controller';
import { STALE_POLL_MS } from './refresh';

export const TICK_MS = 1000;
/** The longest a hidden page sleeps, even with nothing due. */
export const MAX_IDLE_MS = 60 * 60_000;

/**
 * The next moment at which a hidden page has something to do: the
 * scheduled poll (or the end of a poll's 60-s hold), the end of a
 * rate-limit wait, the next change of the status item's title. Infinity
 * when nothing is due.
 */
export function idleDueMs(m: Controller, now: number): number {
  const s = m.store.state;
  let due = s.rateLimitUntilMs === 0 ? Infinity : s.rateLimitUntilMs;
  if (s.screen.name !== 'signedin') return due;
  const vm = s.screen.vm;
  let pollMs = s.lastRefreshStartMs + pollIntervalMs(m, vm.state);
  if (s.pollInFlight) pollMs = Math.max(pollMs, s.pollStartedMs + STALE_POLL_MS + 1);
  due = Math.min(due, pollMs);
  if (trayClockParams(vm, s.activeBasis) === null) {
    due = Math.min(due, trayTitleChangeMs(vm, s.activeBasis, now) ?? Infinity);
  }
  return due;
}

export class Ticker {
  /** The pending run of the tick; null before the tick starts and after `stop`. */
  timer: ReturnType<typeof setTimeout> | null = null;
  /** Ticks fall on this instant plus whole seconds, shown or hidden. */
  private originMs = 0;
  /** When the pending run of the tick is due. */
  private nextMs = 0;
  /** When the tick last ran (the grid moment); the tick's origin before its first run. */
  private lastMs = 0;

  constructor(
    private readonly m: Controller,
    private readonly onTick: () => void,
  ) {}

  /** Starts the tick anew, on a grid of whole seconds from now. */
  start(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.originMs = this.m.now();
    this.lastMs = this.originMs;
    this.plan(true);
  }

  /** Starts the tick anew if it runs: its grid of whole seconds lies on a clock that moved. */
  restart(): void {
    if (this.timer !== null) this.start();
  }

  /**
   * (Re)schedules the next run of the tick after anything that may move what
   * is due; does nothing before the tick starts or when the moment stands.
   */
  plan(start = false): void {
    if (this.timer === null && !start) return;
    const now = this.m.now();
    const dueMs = this.m.store.state.pageHidden ? Math.min(idleDueMs(this.m, now), now + MAX_IDLE_MS) : now;
    // Never a moment already passed, nor one whose tick has run.
    const at = tickOnOrAfter(this.originMs, this.lastMs, Math.max(dueMs, now), TICK_MS);
    if (this.timer !== null && at === this.nextMs) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.nextMs = at;
    this.timer = setTimeout(() => this.runTick(), at - now);
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private runTick(): void {
    // A timer may fire a little early by the wall clock: wait for the rest.
    if (this.m.now() < this.nextMs) {
      this.timer = setTimeout(() => this.runTick(), this.nextMs - this.m.now());
      return;
    }
    this.lastMs = this.nextMs;
    this.onTick();
    this.plan();
  }
}
