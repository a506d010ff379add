import { describe, expect, it } from 'vitest';
import { ServiceTime } from './service_time';

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
/** This machine's wall clock at the start of each case (a Monday, 10:00:00.000 UTC). */
const WALL = Date.parse('2025-12-15T10:00:00Z');

/** The HTTP-date naming the whole second `ms` falls in. */
function httpDate(ms: number): string {
  return new Date(Math.floor(ms / SECOND) * SECOND).toUTCString();
}

/**
 * A machine (wall and monotonic clock) and a service whose clock runs
 * `serviceAheadMs` ahead of the machine's wall clock.
 */
class World {
  wall = WALL;
  monotonic = 5_000.25;
  serviceAheadMs: number;
  readonly time: ServiceTime;
  readonly steps: number[] = [];

  constructor(serviceAheadMs: number) {
    this.serviceAheadMs = serviceAheadMs;
    this.time = new ServiceTime({ wallNow: () => this.wall, monotonicNow: () => this.monotonic });
    this.time.onStep((step) => this.steps.push(step));
  }

  serviceNow(): number {
    return this.wall + this.serviceAheadMs;
  }

  pass(ms: number): void {
    this.wall += ms;
    this.monotonic += ms;
  }

  /** One exchange: the service stamps its Date `stampAfterMs` after the request left, the answer arrives after `roundTripMs`. */
  answer(roundTripMs: number, stampAfterMs = roundTripMs / 2, date: (ms: number) => string | null = httpDate): void {
    const done = this.time.startExchange();
    this.pass(stampAfterMs);
    const header = date(this.serviceNow());
    this.pass(roundTripMs - stampAfterMs);
    done(header);
  }

  error(): number {
    return Math.abs(this.time.now() - this.serviceNow());
  }
}

describe('ServiceTime', () => {
  it.each([
    ['7 minutes behind the machine', -7 * MINUTE],
    ['7 minutes ahead of the machine', 7 * MINUTE],
    ['an hour behind', -HOUR],
    ['an hour ahead', HOUR],
    ['the same as the machine', 0],
    ['a year behind', -365 * 24 * HOUR],
  ])('a service %s: one fast answer puts "now" within half a second of its clock', (_name, ahead) => {
    const world = new World(ahead);
    expect(world.time.now()).toBe(WALL);
    world.pass(437);
    world.answer(20);
    expect(world.error()).toBeLessThanOrEqual(510);
    expect(Number.isInteger(world.time.now())).toBe(true);
    // Counting on between answers.
    world.pass(3 * HOUR);
    expect(world.error()).toBeLessThanOrEqual(510);
  });

  it.each<[string, Array<[number, number, number]>, number]>([
    // [wait before, round trip, when in it the service stamped], the error left at most.
    ['answers at four phases of the second narrow the estimate', [[0, 10, 5], [240, 10, 5], [240, 10, 5], [240, 10, 5]], 135],
    ['answers on both sides of a second\'s turn pin it down', [[0, 10, 5], [980, 10, 5]], 15],
    [
      'a slow answer among fast ones changes nothing',
      [[0, 10, 5], [240, 10, 5], [240, 10, 5], [240, 10, 5], [0, 4_000, 3_990]],
      135,
    ],
    ['a slow answer alone: half its round trip and half a second', [[0, 3_000, 2_900]], 2_000],
    ['a slow answer, then a fast one: the fast one decides', [[0, 3_000, 2_900], [0, 40, 20]], 520],
  ])('%s', (_name, answers, bound) => {
    const world = new World(-7 * MINUTE);
    for (const [wait, roundTrip, stampAfter] of answers) {
      world.pass(wait);
      world.answer(roundTrip, stampAfter);
    }
    expect(world.error()).toBeLessThanOrEqual(bound);
  });

  it.each<[string, (ms: number) => string | null]>([
    ['no Date header', () => null],
    ['an empty Date', () => ''],
    ['an ISO date-time instead of an HTTP-date', (ms) => new Date(ms).toISOString()],
    ['a date that does not exist', () => 'Mon, 31 Feb 2025 10:00:00 GMT'],
    ['text', () => 'yesterday'],
  ])('%s is ignored: the wall clock stays the time until a good one arrives', (_name, date) => {
    const world = new World(-7 * MINUTE);
    world.answer(20, 10, date);
    expect(world.time.now()).toBe(world.wall);
    expect(world.steps).toEqual([]);
    world.answer(20);
    expect(world.error()).toBeLessThanOrEqual(510);
    // And a bad one later leaves the estimate as it was.
    const before = world.time.now();
    world.answer(20, 10, date);
    expect(world.time.now()).toBe(before + 20);
  });

  it.each([
    ['set an hour forward', HOUR],
    ['set an hour back', -HOUR],
    ['set 7 minutes back', -7 * MINUTE],
  ])('the machine\'s wall clock %s between answers moves nothing', (_name, jump) => {
    const world = new World(7 * MINUTE);
    world.answer(20);
    const before = world.time.now();
    world.wall += jump;
    world.serviceAheadMs -= jump; // the service's clock goes on as it was
    expect(world.time.now()).toBe(before);
    world.pass(1_500);
    expect(world.time.now()).toBe(before + 1_500);
    // The next answers agree with the estimate: no step.
    const steps = world.steps.length;
    world.answer(20);
    world.answer(20);
    expect(world.error()).toBeLessThanOrEqual(510);
    expect(world.steps.slice(steps).every((step) => Math.abs(step) < SECOND)).toBe(true);
  });

  it.each([
    ['its clock set 7 minutes forward', 7 * MINUTE],
    ['its clock set an hour back', -HOUR],
  ])('a service with %s is followed at its next answer, with one step', (_name, move) => {
    const world = new World(-7 * MINUTE);
    for (let i = 0; i < 5; i += 1) {
      world.answer(20, 10);
      world.pass(20 * SECOND + 130);
    }
    const steps = world.steps.length;
    world.serviceAheadMs += move;
    world.answer(20);
    expect(world.error()).toBeLessThanOrEqual(510);
    expect(world.steps.slice(steps)).toHaveLength(1);
    expect(Math.abs(world.steps.at(-1)! - move)).toBeLessThanOrEqual(1_010);
  });

  it('after a sleep in which the monotonic clock stood still, the next answer puts it right', () => {
    const world = new World(7 * MINUTE);
    world.answer(20);
    world.wall += 8 * HOUR; // asleep: the wall clock (and the service's) went on
    expect(world.error()).toBeGreaterThanOrEqual(8 * HOUR - SECOND);
    world.answer(30);
    expect(world.error()).toBeLessThanOrEqual(515);
  });

  it('on waking, the time slept (by the wall clock) is counted at once, and the next answer agrees', () => {
    const world = new World(-7 * MINUTE);
    world.answer(20);
    world.pass(5 * MINUTE);
    world.wall += 8 * HOUR; // asleep: the monotonic clock stood still
    world.time.resumed();
    expect(world.error()).toBeLessThanOrEqual(510);
    expect(world.steps.at(-1)!).toBeGreaterThanOrEqual(8 * HOUR - SECOND);
    world.answer(30);
    expect(world.error()).toBeLessThanOrEqual(515);
    // Woken again without having slept: nothing moves.
    const before = world.time.now();
    world.time.resumed();
    expect(world.time.now()).toBe(before);
  });

  it('on waking without an estimate, the wall clock stays the time', () => {
    const world = new World(HOUR);
    world.wall += 8 * HOUR;
    world.time.resumed();
    expect(world.time.now()).toBe(world.wall);
  });

  it('an answer read before it was sent (a broken monotonic clock) is ignored', () => {
    const world = new World(HOUR);
    world.time.observe(httpDate(world.serviceNow()), world.monotonic + 50, world.monotonic);
    expect(world.time.now()).toBe(world.wall);
  });

  it('counts a revision at each change of the estimate only', () => {
    const world = new World(HOUR);
    expect(world.time.revision).toBe(0);
    world.answer(20, 10, () => null);
    expect(world.time.revision).toBe(0);
    world.answer(20);
    expect(world.time.revision).toBe(1);
    expect(world.steps).toHaveLength(1);
    expect(Math.abs(world.steps[0]! - HOUR)).toBeLessThanOrEqual(510);
  });
});
