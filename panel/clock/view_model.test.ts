import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { buildViewModel, daysWithWork, emptyViewModel, hasDaysWithWork, type ClockViewModel, type WeekSummary } from './view_model';

const NOW = Date.parse('2025-01-06T12:30:00.000Z');
const minutesBefore = (minutes: number) => new Date(NOW - minutes * 60_000).toISOString();

const entry = (fields: Record<string, unknown>) => ({ open_entry: { clock_in_at: '2025-01-06T09:00:00Z', ...fields } });

describe('buildViewModel: break minutes beyond counting', () => {
  it('banks nothing instead of an infinite break', () => {
    const model = buildViewModel(
      { state: 'on_break', open_entry: { clock_in_at: '2025-01-06T09:00:00Z', break_minutes_so_far: 3e303 } },
      Date.parse('2025-01-06T12:30:00Z'),
    );
    expect(model.openEntry?.breakBankedMs).toBe(0);
  });
});

describe('buildViewModel: whole records', () => {
  it.each([{}, null, undefined, [], [{ state: 'clocked_in' }], 5, 'clocked_in', true])(
    'reads %j as the empty view model',
    (record) => {
      expect(buildViewModel(record, NOW)).toStrictEqual(emptyViewModel());
    },
  );

  it('reads a full record', () => {
    const record = {
      state: 'on_break',
      open_entry: {
        id: 17,
        clock_in_at: '2025-01-06T09:00:00Z',
        break_started_at: '2025-01-06T12:00:00Z',
        break_minutes_so_far: 45,
        location_name: 'Depot',
      },
      todays_shift: { location_name: 'Office' },
      week_summary: { worked_minutes: 615, days: [{ date: '2025-01-06', worked_minutes: 195, entries_count: 1 }] },
      today_worked_seconds: 3600,
      preferences: { timer_basis: 'today' },
    };
    expect(buildViewModel(record, NOW)).toStrictEqual<ClockViewModel>({
      state: 'on_break',
      openEntry: {
        id: 17,
        clockInAt: '2025-01-06T09:00:00Z',
        locationName: 'Depot',
        breakMinutesSoFar: 45,
        breakStartedAt: '2025-01-06T12:00:00Z',
        breakBankedMs: 15 * 60_000,
      },
      week: { workedMinutes: 615, days: [{ date: '2025-01-06', workedMinutes: 195, entriesCount: 1 }] },
      locationName: 'Depot',
      todayWorkedSeconds: 3600,
      timerBasis: 'today',
    });
  });

  it('never throws and always gives a well-typed model', () => {
    const text = fc.oneof(fc.constantFrom('2025-01-06T09:00:00Z', '2025-01-06', 'x', ''), fc.string());
    const loose = fc.oneof(fc.jsonValue(), text, fc.double());
    const openEntry = fc.record(
      { id: loose, clock_in_at: loose, break_started_at: loose, break_minutes_so_far: loose, location_name: loose },
      { requiredKeys: [] },
    );
    const day = fc.oneof(fc.record({ date: loose, worked_minutes: loose, entries_count: loose }, { requiredKeys: [] }), fc.jsonValue());
    const week = fc.oneof(fc.record({ worked_minutes: loose, days: fc.oneof(fc.array(day), loose) }, { requiredKeys: [] }), fc.jsonValue());
    const record = fc.oneof(
      fc.jsonValue(),
      fc.record(
        {
          state: fc.oneof(fc.constantFrom('clocked_in', 'on_break', 'clocked_out'), fc.jsonValue()),
          open_entry: fc.oneof(openEntry, fc.jsonValue()),
          todays_shift: fc.oneof(fc.record({ location_name: loose }), fc.jsonValue()),
          week_summary: week,
          week,
          today_worked_seconds: loose,
          preferences: fc.oneof(fc.record({ timer_basis: fc.oneof(fc.constantFrom('entry', 'today'), loose) }), fc.jsonValue()),
          timer_basis: fc.oneof(fc.constantFrom('entry', 'today'), loose),
        },
        { requiredKeys: [] },
      ),
    );
    const isNumber = (value: unknown) => typeof value === 'number' && Number.isFinite(value);
    const isTextOrNull = (value: unknown) => value === null || (typeof value === 'string' && value !== '');
    fc.assert(
      fc.property(record, fc.integer({ min: 0, max: 4e12 }), (input, now) => {
        const model = buildViewModel(input, now);
        expect(['clocked_in', 'on_break', 'clocked_out']).toContain(model.state);
        expect([null, 'entry', 'today']).toContain(model.timerBasis);
        expect(isTextOrNull(model.locationName)).toBe(true);
        expect(isNumber(model.todayWorkedSeconds) && model.todayWorkedSeconds >= 0).toBe(true);
        expect(isNumber(model.week.workedMinutes)).toBe(true);
        for (const d of model.week.days) {
          expect(typeof d.date === 'string' && d.date !== '').toBe(true);
          expect(isNumber(d.workedMinutes) && isNumber(d.entriesCount)).toBe(true);
        }
        const open = model.openEntry;
        if (open !== null) {
          expect(typeof open.clockInAt === 'string' && open.clockInAt !== '').toBe(true);
          expect(isTextOrNull(open.breakStartedAt) && isTextOrNull(open.locationName)).toBe(true);
          expect(isNumber(open.id) && isNumber(open.breakMinutesSoFar)).toBe(true);
          expect(Number.isInteger(open.breakBankedMs) && open.breakBankedMs >= 0).toBe(true);
        }
      }),
    );
  });
});

describe('buildViewModel: state and open entry', () => {
  it.each([
    ['clocked_in', 'clocked_in'],
    ['on_break', 'on_break'],
    ['clocked_out', 'clocked_out'],
    ['Clocked_In', 'clocked_out'],
    ['working', 'clocked_out'],
    [null, 'clocked_out'],
    [1, 'clocked_out'],
  ])('state %j reads as %s', (state, expected) => {
    expect(buildViewModel({ state }, NOW).state).toBe(expected);
  });

  it.each([
    ['empty clock_in_at', { open_entry: { clock_in_at: '', id: 3, location_name: 'Depot' } }],
    ['missing clock_in_at', { open_entry: { id: 3, break_minutes_so_far: 4 } }],
    ['numeric clock_in_at', { open_entry: { clock_in_at: 1736154000000 } }],
    ['open_entry a list', { open_entry: [{ clock_in_at: '2025-01-06T09:00:00Z' }] }],
    ['open_entry null', { open_entry: null }],
  ])('gives no open entry for %s', (_name, record) => {
    expect(buildViewModel({ state: 'clocked_in', ...record }, NOW).openEntry).toBeNull();
  });

  it('keeps state and open entry apart', () => {
    const model = buildViewModel({ state: 'clocked_out', ...entry({}) }, NOW);
    expect(model.state).toBe('clocked_out');
    expect(model.openEntry?.clockInAt).toBe('2025-01-06T09:00:00Z');
  });

  it('defaults the open entry members one by one', () => {
    const model = buildViewModel(
      entry({ id: '17', break_started_at: '', break_minutes_so_far: null, location_name: 12 }),
      NOW,
    );
    expect(model.openEntry).toStrictEqual({
      id: 0,
      clockInAt: '2025-01-06T09:00:00Z',
      locationName: null,
      breakMinutesSoFar: 0,
      breakStartedAt: null,
      breakBankedMs: 0,
    });
  });

  it.each<[string, unknown, unknown, number]>([
    ['a break begun 4 min ago, 10 min so far', minutesBefore(4), 10, 360_000],
    ['a break begun 3.5 min ago, 3 min so far: not negative', minutesBefore(3.5), 3, 0],
    ['no break, 25 min so far', null, 25, 1_500_000],
    ['a break start that does not parse', 'at noon', 7, 420_000],
    ['a break start in the future', new Date(NOW + 120_000).toISOString(), 5, 300_000],
    ['negative minutes', null, -3, 0],
    ['minutes written in quotes', null, '10', 0],
    ['half a minute', null, 0.5, 30_000],
    ['a third of a minute, to whole ms', null, 1 / 3, 20_000],
    ['a running break with fractional seconds', '2025-01-06T12:26:00.250Z', 10, 600_000 - 239_750],
  ])('banks breaks: %s', (_name, breakStartedAt, breakMinutes, expected) => {
    const model = buildViewModel(entry({ break_started_at: breakStartedAt, break_minutes_so_far: breakMinutes }), NOW);
    expect(model.openEntry?.breakBankedMs).toBe(expected);
  });
});

describe('buildViewModel: week, location, today and basis', () => {
  it.each<[string, unknown, WeekSummary]>([
    ['no week at all', {}, { workedMinutes: 0, days: [] }],
    ['week_summary null, week present', { week_summary: null, week: { worked_minutes: 90 } }, { workedMinutes: 90, days: [] }],
    ['both present: week_summary wins', { week_summary: { worked_minutes: 30 }, week: { worked_minutes: 90 } }, { workedMinutes: 30, days: [] }],
    ['week_summary not an object still wins', { week_summary: 5, week: { worked_minutes: 90 } }, { workedMinutes: 0, days: [] }],
    ['minutes in quotes', { week_summary: { worked_minutes: '600' } }, { workedMinutes: 0, days: [] }],
    ['negative minutes pass', { week: { worked_minutes: -4.5 } }, { workedMinutes: -4.5, days: [] }],
    ['days not a list', { week: { days: { date: '2025-01-06' } } }, { workedMinutes: 0, days: [] }],
    [
      'bad days dropped, the rest in order',
      {
        week_summary: {
          days: [
            { date: '2025-01-07', worked_minutes: 60, entries_count: 2 },
            { worked_minutes: 10 },
            { date: '', worked_minutes: 10 },
            'x',
            null,
            { date: 20250108 },
            { date: '2025-01-06', worked_minutes: '5', entries_count: null },
          ],
        },
      },
      {
        workedMinutes: 0,
        days: [
          { date: '2025-01-07', workedMinutes: 60, entriesCount: 2 },
          { date: '2025-01-06', workedMinutes: 0, entriesCount: 0 },
        ],
      },
    ],
  ])('%s', (_name, record, expected) => {
    expect(buildViewModel(record, NOW).week).toStrictEqual(expected);
  });

  it.each<[string, unknown, string | null]>([
    ['the entry has one', { ...entry({ location_name: 'Depot' }), todays_shift: { location_name: 'Office' } }, 'Depot'],
    ['the entry has none: the shift', { ...entry({ location_name: null }), todays_shift: { location_name: 'Office' } }, 'Office'],
    ['no entry: the shift', { todays_shift: { location_name: 'Office' } }, 'Office'],
    ['the shift null', { ...entry({}), todays_shift: null }, null],
    ['an empty shift location', { todays_shift: { location_name: '' } }, null],
    ['a shift that is text', { todays_shift: 'Office' }, null],
  ])('locationName when %s', (_name, record, expected) => {
    expect(buildViewModel(record, NOW).locationName).toBe(expected);
  });

  it.each<[unknown, number]>([
    [-5, 0],
    [7200, 7200],
    [12.5, 12.5],
    ['7200', 0],
    [null, 0],
  ])('today_worked_seconds %j reads as %j', (seconds, expected) => {
    expect(buildViewModel({ today_worked_seconds: seconds }, NOW).todayWorkedSeconds).toBe(expected);
  });

  it.each<[string, unknown, string | null]>([
    ['preferences win over the top level', { preferences: { timer_basis: 'today' }, timer_basis: 'entry' }, 'today'],
    ['preferences without a basis give none', { preferences: {}, timer_basis: 'today' }, null],
    ['preferences null: the top level', { preferences: null, timer_basis: 'today' }, 'today'],
    ['preferences a list: the top level', { preferences: [], timer_basis: 'entry' }, 'entry'],
    ['an unknown basis', { preferences: { timer_basis: 'week' } }, null],
    ['a basis in capitals', { timer_basis: 'Today' }, null],
    ['nothing', {}, null],
  ])('timerBasis: %s', (_name, record, expected) => {
    expect(buildViewModel(record, NOW).timerBasis).toBe(expected);
  });
});

describe('daysWithWork and hasDaysWithWork', () => {
  const day = (date: string, workedMinutes: number, entriesCount: number) => ({ date, workedMinutes, entriesCount });

  it('keeps days with minutes or entries, in order', () => {
    const week = {
      workedMinutes: 0,
      days: [day('a', 0, 1), day('b', 0, 0), day('c', 30, 0), day('d', -5, 0), day('e', 0.5, 0)],
    };
    expect(daysWithWork(week).map((d) => d.date)).toEqual(['a', 'c', 'e']);
    expect(hasDaysWithWork(week)).toBe(true);
  });

  it.each([
    [[], false],
    [[day('a', 0, 0)], false],
    [[day('a', 0, 1)], true],
  ])('hasDaysWithWork of %j is %s', (days, expected) => {
    expect(hasDaysWithWork({ workedMinutes: 100, days })).toBe(expected);
  });
});
