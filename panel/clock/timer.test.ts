import fc from 'fast-check';
import { elapsedSince } from '../base/iso_time';
import { afterEach, describe, expect, it } from 'vitest';
import {
  breakElapsedMs,
  entryWorkedMs,
  formatClock,
  formatDayLabel,
  formatHoursMinutes,
  formatMinutes,
  tickOnOrAfter,
  timerMs,
  trayClockParams,
  trayTitle,
  trayTitleChangeMs,
  trayTooltip,
} from './timer';
import type { TimerBasis } from './timer_basis';
import { emptyViewModel, type ClockState, type ClockViewModel, type OpenEntry } from './view_model';

const at = (time: string) => Date.parse(`2025-01-06T${time}Z`);
const MIN = 60_000;
const HOUR = 60 * MIN;

function openEntry(fields: Partial<OpenEntry> = {}): OpenEntry {
  return {
    id: 1,
    clockInAt: '2025-01-06T09:00:00Z',
    locationName: null,
    breakMinutesSoFar: 0,
    breakStartedAt: null,
    breakBankedMs: 0,
    ...fields,
  };
}

function model(state: ClockState, entry: OpenEntry | null, todayWorkedSeconds = 0): ClockViewModel {
  return { ...emptyViewModel(), state, openEntry: entry, todayWorkedSeconds };
}

describe('elapsedSince, entryWorkedMs and breakElapsedMs', () => {
  it.each([
    ['2025-01-06T12:00:00Z', at('12:30:00'), 30 * MIN],
    ['2025-01-06T13:00:00+01:00', at('12:30:00'), 30 * MIN],
    ['2025-01-06T13:00:00Z', at('12:30:00'), 0],
    ['noon', at('12:30:00'), 0],
    ['', at('12:30:00'), 0],
  ])('elapsedSince(%j) is %i', (instant, now, expected) => {
    expect(elapsedSince(instant, now)).toBe(expected);
  });

  it.each<[string, Partial<OpenEntry>, number, number, number]>([
    ['working, 15 min banked', { breakBankedMs: 15 * MIN }, at('12:30:00'), 3 * HOUR + 15 * MIN, 0],
    ['on a break since 12:00', { breakStartedAt: '2025-01-06T12:00:00Z' }, at('12:07:30'), 3 * HOUR, 7.5 * MIN],
    ['clock-in in the future', { clockInAt: '2025-01-06T13:00:00Z' }, at('12:30:00'), 0, 0],
    ['banked more than worked', { breakBankedMs: 5 * HOUR }, at('12:30:00'), 0, 0],
    ['clock-in does not parse', { clockInAt: 'yesterday' }, at('12:30:00'), 0, 0],
    ['break start does not parse', { breakStartedAt: 'a while ago' }, at('12:30:00'), 0, 0],
    ['break start before the clock-in', { breakStartedAt: '2025-01-06T08:00:00Z' }, at('12:30:00'), 0, 4.5 * HOUR],
  ])('%s', (_name, fields, now, worked, onBreak) => {
    const entry = openEntry(fields);
    expect(entryWorkedMs(entry, now)).toBe(worked);
    expect(breakElapsedMs(entry, now)).toBe(onBreak);
  });
});

describe('timerMs, trayTitle and trayClockParams', () => {
  const banked = openEntry({ breakBankedMs: 15 * MIN });
  const onBreak = openEntry({ breakStartedAt: '2025-01-06T12:00:00Z', breakBankedMs: 10 * MIN });

  it.each<[string, ClockViewModel, TimerBasis, number, number, string | null, ReturnType<typeof trayClockParams>]>([
    [
      'working since 09:00, basis entry',
      model('clocked_in', banked, 7200),
      'entry',
      at('12:30:00'),
      3 * HOUR + 15 * MIN,
      '3:15',
      { onBreak: false, anchorMs: at('09:00:00'), earlierMs: -900_000 },
    ],
    [
      'working since 09:00, basis today',
      model('clocked_in', banked, 7200),
      'today',
      at('12:30:00'),
      5 * HOUR + 15 * MIN,
      '5:15',
      { onBreak: false, anchorMs: at('09:00:00'), earlierMs: 6_300_000 },
    ],
    [
      'on a break begun at 12:00',
      model('on_break', onBreak),
      'entry',
      at('12:07:30'),
      2 * HOUR + 50 * MIN,
      '\u2615 0:07',
      { onBreak: true, anchorMs: at('12:00:00'), earlierMs: 0 },
    ],
    [
      'on a break without a break start',
      model('on_break', banked),
      'entry',
      at('12:30:00'),
      3 * HOUR + 15 * MIN,
      '\u2615 0:00',
      { onBreak: false, anchorMs: at('09:00:00'), earlierMs: -900_000 },
    ],
    ['clocked in without an entry', model('clocked_in', null, 7200), 'today', at('12:30:00'), 7_200_000, null, null],
    ['clocked out with an entry', model('clocked_out', banked, 60), 'today', at('12:30:00'), 60_000 + 3 * HOUR + 15 * MIN, null, null],
    [
      'clock-in in the future',
      model('clocked_in', openEntry({ clockInAt: '2025-01-06T13:00:00Z' })),
      'entry',
      at('12:30:00'),
      0,
      '0:00',
      { onBreak: false, anchorMs: at('13:00:00'), earlierMs: 0 },
    ],
    ['clock-in does not parse', model('clocked_in', openEntry({ clockInAt: 'morning' }), 60), 'today', at('12:30:00'), 60_000, '0:01', null],
    [
      'a break start that does not parse',
      model('on_break', openEntry({ breakStartedAt: 'lunch' })),
      'entry',
      at('12:30:00'),
      0,
      '\u2615 0:00',
      null,
    ],
    [
      'fractional seconds and minutes brought to whole milliseconds',
      model('clocked_in', openEntry({ breakBankedMs: 20_000 }), 1.0005),
      'today',
      at('09:10:00'),
      1001 + 10 * MIN - 20_000,
      '0:09',
      { onBreak: false, anchorMs: at('09:00:00'), earlierMs: 1001 - 20_000 },
    ],
  ])('%s', (_name, m, basis, now, timer, title, params) => {
    expect(timerMs(m, basis, now)).toBe(timer);
    expect(trayTitle(m, basis, now)).toBe(title);
    expect(trayClockParams(m, basis)).toStrictEqual(params);
  });

  it('anchors the status item so that it counts what the panel shows, in whole milliseconds', () => {
    const seconds = fc.oneof(fc.integer({ min: 0, max: 86_400 }), fc.double({ min: 0, max: 86_400, noNaN: true }));
    fc.assert(
      fc.property(
        fc.integer({ min: 0, max: 12 * HOUR }),
        fc.integer({ min: 0, max: 2 * HOUR }),
        seconds,
        fc.constantFrom<TimerBasis>('entry', 'today'),
        fc.integer({ min: 0, max: 4 * HOUR }),
        fc.option(fc.integer({ min: 0, max: 4 * HOUR })),
        (clockInOffsetMs, bankedMs, todaySeconds, basis, laterMs, breakAfterMs) => {
          const clockInMs = at('00:00:00') + clockInOffsetMs;
          const breakMs = breakAfterMs === null ? null : clockInMs + breakAfterMs;
          const entry = openEntry({
            clockInAt: new Date(clockInMs).toISOString(),
            breakBankedMs: bankedMs,
            breakStartedAt: breakMs === null ? null : new Date(breakMs).toISOString(),
          });
          const m = model(breakMs === null ? 'clocked_in' : 'on_break', entry, todaySeconds);
          const params = trayClockParams(m, basis)!;
          expect(Number.isInteger(params.anchorMs) && Number.isInteger(params.earlierMs)).toBe(true);
          const now = (breakMs ?? clockInMs + bankedMs) + laterMs;
          if (breakMs === null) {
            expect(params.onBreak).toBe(false);
            expect(now - params.anchorMs + params.earlierMs).toBe(timerMs(m, basis, now));
          } else {
            expect(params).toStrictEqual({ onBreak: true, anchorMs: breakMs, earlierMs: 0 });
            expect(now - params.anchorMs).toBe(breakElapsedMs(entry, now));
          }
        },
      ),
    );
  });
});

describe('formatters', () => {
  it.each([
    [0, '00:00'],
    [999, '00:00'],
    [65_000, '01:05'],
    [59 * MIN + 59_999, '59:59'],
    [HOUR, '1:00:00'],
    [3_661_000, '1:01:01'],
    [100 * HOUR, '100:00:00'],
    [-5000, '00:00'],
    [Number.NaN, '00:00'],
    [Number.POSITIVE_INFINITY, '00:00'],
    [1e300, '00:00'],
  ])('formatClock(%d) is %s', (ms, expected) => {
    expect(formatClock(ms)).toBe(expected);
  });

  it.each([
    [0, '0:00'],
    [59_999, '0:00'],
    [61 * MIN, '1:01'],
    [10 * HOUR + 5 * MIN, '10:05'],
    [-MIN, '0:00'],
    [1e300, '0:00'],
  ])('formatHoursMinutes(%d) is %s', (ms, expected) => {
    expect(formatHoursMinutes(ms)).toBe(expected);
  });

  it.each([
    [0, '0m'],
    [0.4, '0m'],
    [0.5, '1m'],
    [45, '45m'],
    [59.4, '59m'],
    [59.5, '1h'],
    [60, '1h'],
    [61, '1h 1m'],
    [125, '2h 5m'],
    [180, '3h'],
    [-30, '0m'],
    [-0.5, '0m'],
    [1e308, '0m'],
    [Number.MAX_SAFE_INTEGER + 2, '0m'],
    [Number.POSITIVE_INFINITY, '0m'],
  ])('formatMinutes(%d) is %s', (minutes, expected) => {
    expect(formatMinutes(minutes)).toBe(expected);
  });
});

describe('formatDayLabel', () => {
  const savedZone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = savedZone;
  });

  it.each([
    ['2025-01-06', 'Mon 6 Jan'],
    ['2024-02-29', 'Thu 29 Feb'],
    ['2025-12-31', 'Wed 31 Dec'],
    ['2025-11-09', 'Sun 9 Nov'],
  ])('%s is %s in every time zone', (date, expected) => {
    for (const zone of ['UTC', 'Pacific/Kiritimati', 'America/Los_Angeles']) {
      process.env.TZ = zone;
      expect(formatDayLabel(date)).toBe(expected);
    }
  });

  it.each(['', 'today', '2025-02-30', '2025-1-6', '06/01/2025', '2025-01-06T09:00:00Z', '2025-01-06 '])(
    'returns %j unchanged',
    (text) => {
      expect(formatDayLabel(text)).toBe(text);
    },
  );
});

describe('trayTooltip', () => {
  it.each([
    ['clocked_in', 'Vantro - Working'],
    ['on_break', 'Vantro - On break'],
    ['clocked_out', 'Vantro - Clocked out'],
  ] as const)('%s gives %s', (state, expected) => {
    expect(trayTooltip(model(state, null))).toBe(expected);
  });
});

describe('trayTitleChangeMs', () => {
  const now = at('12:00:30');
  it.each([
    ['working: at the next whole minute of worked time', model('clocked_in', openEntry()), at('12:01:00')],
    ['working with a banked break of 90 s', model('clocked_in', openEntry({ breakBankedMs: 90_000 })), at('12:01:30')],
    ['working, today basis, 20 s earlier today', model('clocked_in', openEntry(), 20), at('12:00:40')],
    ['working, clocked in the future: once a minute has run', model('clocked_in', openEntry({ clockInAt: '2025-01-06T13:00:00Z' })), at('13:01:00')],
    ['on a break: a minute after the last one began', model('on_break', openEntry({ breakStartedAt: '2025-01-06T11:59:45Z' })), at('12:00:45')],
    ['on a break whose start does not parse', model('on_break', openEntry({ breakStartedAt: 'soon' })), null],
    ['on a break without a start (worked time stands still)', model('on_break', openEntry()), null],
    ['clock-in that does not parse', model('clocked_in', openEntry({ clockInAt: 'x' })), null],
    ['clocked out', model('clocked_out', openEntry()), null],
    ['no open entry', model('clocked_in', null), null],
  ])('%s', (_name, vm, expected) => {
    expect(trayTitleChangeMs(vm, 'today', now)).toBe(expected);
  });

  it('is the first moment the title differs, and the title holds until then', () => {
    const minute = fc.integer({ min: 0, max: 23 * 60 });
    fc.assert(
      fc.property(
        fc.constantFrom<ClockState>('clocked_in', 'on_break'),
        fc.integer({ min: 0, max: 3 * HOUR }),
        fc.integer({ min: -HOUR, max: 2 * HOUR }),
        fc.integer({ min: 0, max: 8 * 3600 }),
        minute,
        fc.constantFrom<TimerBasis>('entry', 'today'),
        (state, bankedMs, offsetMs, earlierSeconds, breakMinute, basis) => {
          const breakAt = new Date(at('09:00:00') + breakMinute * MIN + 17_321).toISOString();
          const entry = openEntry({ breakBankedMs: bankedMs, breakStartedAt: state === 'on_break' ? breakAt : null });
          const vm = model(state, entry, earlierSeconds);
          const t = at('12:00:00') + offsetMs;
          const change = trayTitleChangeMs(vm, basis, t);
          const title = trayTitle(vm, basis, t);
          if (change === null) return trayTitle(vm, basis, t + 5 * HOUR) === title;
          return change > t && trayTitle(vm, basis, change - 1) === title && trayTitle(vm, basis, change) !== title;
        },
      ),
    );
  });
});

describe('tickOnOrAfter', () => {
  it.each([
    ['due before the last tick: the next tick', 0, 5000, 1000, 6000],
    ['due between ticks: the tick after it', 0, 5000, 7300, 8000],
    ['due on a tick: that tick', 0, 5000, 9000, 9000],
    ['grid with an odd origin', 250, 5250, 5260, 6250],
    ['due at the tick that already ran: the next one', 0, 5000, 5000, 6000],
  ])('%s', (_name, origin, after, due, expected) => {
    expect(tickOnOrAfter(origin, after, due)).toBe(expected);
  });
});
