// The panel's view of the time clock: the service's record read with fixed
// types, defaults and clamps. Built whole from each answer, never changed.
import { elapsedSince } from '../base/iso_time';
import { isJsonObject, member } from '../base/json';
import { isTimerBasis, type TimerBasis } from './timer_basis';

export type ClockState = 'clocked_in' | 'on_break' | 'clocked_out';

export interface OpenEntry {
  /** 0 when the service sent none. */
  id: number;
  /** Non-empty ISO 8601 date-time text as sent. */
  clockInAt: string;
  locationName: string | null;
  breakMinutesSoFar: number;
  /** Start of the running break; null when no break runs. */
  breakStartedAt: string | null;
  /** Whole milliseconds of this entry's breaks that have already ended; never negative. */
  breakBankedMs: number;
}

export interface DaySummary {
  /** Non-empty calendar date text as sent (YYYY-MM-DD). */
  date: string;
  workedMinutes: number;
  entriesCount: number;
}

export interface WeekSummary {
  workedMinutes: number;
  days: DaySummary[];
}

export interface ClockViewModel {
  state: ClockState;
  openEntry: OpenEntry | null;
  week: WeekSummary;
  locationName: string | null;
  /** Seconds worked today outside the open entry; never negative. */
  todayWorkedSeconds: number;
  /** The basis stored at the service, when it sent one. */
  timerBasis: TimerBasis | null;
}

/** Number rule: only a (finite) JSON number counts. */
function numberOr(value: unknown, fallback = 0): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** Text rule: only non-empty text counts. */
function textOrNull(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function readOpenEntry(value: unknown, nowMs: number): OpenEntry | null {
  if (!isJsonObject(value)) return null;
  const clockInAt = textOrNull(member(value, 'clock_in_at'));
  if (clockInAt === null) return null;
  const breakStartedAt = textOrNull(member(value, 'break_started_at'));
  const breakMinutesSoFar = numberOr(member(value, 'break_minutes_so_far'));
  // The service's break minutes include the running break; take that part out.
  const runningBreakMs = breakStartedAt === null ? 0 : elapsedSince(breakStartedAt, nowMs);
  // Minutes too large to count in milliseconds bank nothing rather than infinity.
  const bankedMs = breakMinutesSoFar * 60_000 - runningBreakMs;
  return {
    id: numberOr(member(value, 'id')),
    clockInAt,
    locationName: textOrNull(member(value, 'location_name')),
    breakMinutesSoFar,
    breakStartedAt,
    breakBankedMs: Number.isFinite(bankedMs) ? Math.round(Math.max(0, bankedMs)) : 0,
  };
}

function readWeek(record: unknown): WeekSummary {
  const summary = member(record, 'week_summary');
  const week = summary !== undefined && summary !== null ? summary : member(record, 'week');
  const days = member(week, 'days');
  return {
    workedMinutes: numberOr(member(week, 'worked_minutes')),
    days: Array.isArray(days)
      ? days.flatMap((day): DaySummary[] => {
          const date = isJsonObject(day) ? textOrNull(member(day, 'date')) : null;
          if (date === null) return [];
          return [
            {
              date,
              workedMinutes: numberOr(member(day, 'worked_minutes')),
              entriesCount: numberOr(member(day, 'entries_count')),
            },
          ];
        })
      : [],
  };
}

function readTimerBasis(record: unknown): TimerBasis | null {
  const preferences = member(record, 'preferences');
  const basis = isJsonObject(preferences) ? member(preferences, 'timer_basis') : member(record, 'timer_basis');
  return isTimerBasis(basis) ? basis : null;
}

/** Reads a time-clock record at `nowMs`; never fails, whatever the record holds. */
export function buildViewModel(record: unknown, nowMs: number): ClockViewModel {
  const source = isJsonObject(record) ? record : {};
  const state = member(source, 'state');
  const openEntry = readOpenEntry(member(source, 'open_entry'), nowMs);
  return {
    state: state === 'clocked_in' || state === 'on_break' ? state : 'clocked_out',
    openEntry,
    week: readWeek(source),
    locationName: openEntry?.locationName ?? textOrNull(member(member(source, 'todays_shift'), 'location_name')),
    todayWorkedSeconds: Math.max(0, numberOr(member(source, 'today_worked_seconds'))),
    timerBasis: readTimerBasis(source),
  };
}

export function emptyViewModel(): ClockViewModel {
  return {
    state: 'clocked_out',
    openEntry: null,
    week: { workedMinutes: 0, days: [] },
    locationName: null,
    todayWorkedSeconds: 0,
    timerBasis: null,
  };
}

/** The days with worked minutes or at least one entry, in their order. */
export function daysWithWork(week: WeekSummary): DaySummary[] {
  return week.days.filter((day) => day.workedMinutes > 0 || day.entriesCount > 0);
}

export function hasDaysWithWork(week: WeekSummary): boolean {
  return daysWithWork(week).length > 0;
}
