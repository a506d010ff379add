// The service's time. Every instant the service records comes from its own
// clock, which this machine's may disagree with by minutes; and this
// machine's wall clock may be set (time sync, by hand) while a shift runs.
// So the panel reads "now" from here: the service's clock, learnt from the
// Date header of its answers and counted on between answers on a monotonic
// clock that setting the wall clock does not move.
//
// Each answer bounds the offset between the service's clock and the
// monotonic one: the service stamped its Date at some moment between the
// sending of the request and the reading of the answer, and the Date names
// the whole second that moment fell in. The bounds of recent answers are
// intersected, so the fastest answers decide, and the estimate is the middle
// of what is left. An answer that cannot be reconciled with them (the
// service's clock was set, or the machine slept and the monotonic clock
// stood still) starts the estimate afresh from that answer alone.
import { parseHttpDate } from '../base/iso_time';

/** How many recent answers bound the estimate. */
export const KEPT_ANSWERS = 8;
/** The Date header's resolution: it names the whole second its instant falls in. */
const DATE_RESOLUTION_MS = 1000;

export interface TimeSources {
  /** This machine's wall clock, epoch milliseconds. */
  wallNow(): number;
  /** A clock that only moves forward, at the pace of real time; its origin means nothing. */
  monotonicNow(): number;
}

/** The page's clocks, looked up at each reading (tests replace them). */
export function pageClocks(): TimeSources {
  return {
    wallNow: () => Date.now(),
    monotonicNow: () => globalThis.performance.now(),
  };
}

/** A change of the estimate: every "now" read from here moved by `stepMs`. */
export type StepListener = (stepMs: number) => void;

interface Bounds {
  /** The offset (service's time − monotonic reading) is at least this... */
  lowMs: number;
  /** ...and at most this. */
  highMs: number;
}

export class ServiceTime {
  private bounds: Bounds[] = [];
  /** Service's time − monotonic reading; null until an answer carried a usable Date (offset 0 to the wall clock). */
  private offsetMs: number | null = null;
  /** The wall and monotonic clocks at the last answer that carried a usable Date. */
  private lastAnswer: { wallMs: number; monotonicMs: number } | null = null;
  private readonly listeners = new Set<StepListener>();
  /** Counts the changes of the estimate, so that whoever passed "now" on knows when to pass it again. */
  revision = 0;

  constructor(private readonly clocks: TimeSources = pageClocks()) {}

  /** The service's current time in epoch milliseconds; the wall clock's until an answer told better. */
  now(): number {
    return this.offsetMs === null ? this.clocks.wallNow() : Math.floor(this.clocks.monotonicNow() + this.offsetMs);
  }

  /**
   * Marks the sending of a request; the function it answers takes the Date
   * header of the request's successful answer (null when it had none) as
   * soon as the answer's head arrived.
   */
  startExchange(): (dateHeader: string | null) => void {
    const sentAt = this.clocks.monotonicNow();
    return (dateHeader) => this.observe(dateHeader, sentAt, this.clocks.monotonicNow());
  }

  /** Takes in one answer; a missing or unreadable Date changes nothing. */
  observe(dateHeader: string | null, sentAtMonotonic: number, receivedAtMonotonic: number): void {
    if (dateHeader === null || receivedAtMonotonic < sentAtMonotonic) return;
    const dateMs = parseHttpDate(dateHeader.trim(), this.now());
    if (dateMs === null) return;
    const answer: Bounds = {
      lowMs: dateMs - receivedAtMonotonic,
      highMs: dateMs + DATE_RESOLUTION_MS - sentAtMonotonic,
    };
    let kept = [...this.bounds.slice(-(KEPT_ANSWERS - 1)), answer];
    let lowMs = Math.max(...kept.map((b) => b.lowMs));
    let highMs = Math.min(...kept.map((b) => b.highMs));
    if (lowMs > highMs) {
      kept = [answer];
      ({ lowMs, highMs } = answer);
    }
    this.bounds = kept;
    this.lastAnswer = { wallMs: this.clocks.wallNow(), monotonicMs: receivedAtMonotonic };
    this.setOffset(Math.round((lowMs + highMs) / 2));
  }

  /**
   * The machine woke up. A monotonic clock that stood still while it slept
   * leaves the estimate behind by the time slept; until the service's next
   * answer (the wake-up refreshes), the wall clock says how long that was.
   */
  resumed(): void {
    if (this.offsetMs === null || this.lastAnswer === null) return;
    const wallPassedMs = this.clocks.wallNow() - this.lastAnswer.wallMs;
    const monotonicPassedMs = this.clocks.monotonicNow() - this.lastAnswer.monotonicMs;
    const sleptMs = Math.round(wallPassedMs - monotonicPassedMs);
    if (sleptMs < DATE_RESOLUTION_MS) return;
    // The answers before the sleep no longer bound the offset.
    this.bounds = [];
    this.lastAnswer = null;
    this.setOffset(this.offsetMs + sleptMs);
  }

  private setOffset(offsetMs: number): void {
    if (offsetMs === this.offsetMs) return;
    const before = this.now();
    this.offsetMs = offsetMs;
    this.revision += 1;
    const stepMs = this.now() - before;
    for (const listener of this.listeners) listener(stepMs);
  }

  /** Calls `listener` at each change of the estimate; answers the function that stops it. */
  onStep(listener: StepListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}
