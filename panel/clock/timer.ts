// Running times and the texts and parameters of the status item, computed
// from a view model, a timer basis and the current time (epoch ms). Nothing
// here fails: unparseable timestamps count as described at each function.
import { elapsedSince, parseIsoDateTime } from '../base/iso_time';
import type { TimerBasis } from './timer_basis';
import type { ClockViewModel, OpenEntry, WeekSummary } from './view_model';

/** U+2615 (hot beverage) and a space, in front of a break's time. */
export const COFFEE_CUP_PREFIX = '\u2615 ';

/** The status item's counting anchor, sent to the shell with set_tray_clock. */
export interface TrayClockParams {
  onBreak: boolean;
  /** Epoch ms the count runs from, whole. */
  anchorMs: number;
  /** Whole ms added to (now − anchorMs); may be negative. */
  earlierMs: number;
}

export const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** Worked ms of the open entry; stands still at the start of a running break. */
export function entryWorkedMs(entry: OpenEntry, nowMs: number): number {
  const clockInMs = parseIsoDateTime(entry.clockInAt);
  if (clockInMs === null) return 0;
  let endMs = nowMs;
  if (entry.breakStartedAt !== null) {
    const breakMs = parseIsoDateTime(entry.breakStartedAt);
    if (breakMs === null) return 0;
    endMs = breakMs;
  }
  return Math.max(0, endMs - clockInMs - entry.breakBankedMs);
}

/** Ms of the running break, 0 when none runs. */
export function breakElapsedMs(entry: OpenEntry, nowMs: number): number {
  return entry.breakStartedAt === null ? 0 : elapsedSince(entry.breakStartedAt, nowMs);
}

/**
 * The day's earlier work in whole ms under the basis. Rounded so that the
 * timer and the status item's parameters (which the shell takes only as whole
 * numbers) agree to the millisecond.
 */
function earlierTodayMs(model: ClockViewModel, basis: TimerBasis): number {
  return basis === 'today' ? Math.round(model.todayWorkedSeconds * 1000) : 0;
}

/** The worked time the timer shows. The state is not consulted. */
export function timerMs(model: ClockViewModel, basis: TimerBasis, nowMs: number): number {
  const entryMs = model.openEntry === null ? 0 : entryWorkedMs(model.openEntry, nowMs);
  return earlierTodayMs(model, basis) + entryMs;
}

/** Whole units, never negative; 0 for anything not finite or too large to print as digits. */
function wholeNonNegative(value: number, unit: number): number {
  const whole = Number.isFinite(value) ? Math.floor(Math.max(0, value) / unit) : 0;
  return Number.isSafeInteger(whole) ? whole : 0;
}

function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

/** mm:ss below one hour, h:mm:ss from one hour on. */
export function formatClock(ms: number): string {
  const seconds = wholeNonNegative(ms, 1000);
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const rest = `${twoDigits(minutes)}:${twoDigits(seconds % 60)}`;
  return hours > 0 ? `${hours}:${rest}` : rest;
}

/** h:mm. */
export function formatHoursMinutes(ms: number): string {
  const total = wholeNonNegative(ms, 60_000);
  return `${Math.floor(total / 60)}:${twoDigits(total % 60)}`;
}

/** "2h 5m", "3h" or "45m", from minutes rounded to the nearest whole, halves up. */
export function formatMinutes(minutes: number): string {
  const rounded = Number.isFinite(minutes) ? Math.max(0, Math.round(minutes)) : 0;
  // Past the safe integers a number prints with an exponent ("1.6e+306h").
  const total = Number.isSafeInteger(rounded) ? rounded : 0;
  const hours = Math.floor(total / 60);
  const rest = total % 60;
  if (hours > 0 && rest > 0) return `${hours}h ${rest}m`;
  if (hours > 0) return `${hours}h`;
  return `${rest}m`;
}

/** "Mon 6 Jan" for 2025-01-06, read in UTC; any other text unchanged. */
export function formatDayLabel(date: string): string {
  const ms = parseIsoDateTime(`${date}T00:00:00Z`);
  if (ms === null) return date;
  const day = new Date(ms);
  return `${WEEKDAYS[day.getUTCDay()]} ${day.getUTCDate()} ${MONTHS[day.getUTCMonth()]}`;
}

export function trayTooltip(model: ClockViewModel): string {
  if (model.state === 'clocked_in') return 'Vantro - Working';
  if (model.state === 'on_break') return 'Vantro - On break';
  return 'Vantro - Clocked out';
}

/** The status item's title: the worked time, or a break's length with the cup; null when clocked out. */
export function trayTitle(model: ClockViewModel, basis: TimerBasis, nowMs: number): string | null {
  const entry = model.openEntry;
  if (entry === null || model.state === 'clocked_out') return null;
  if (model.state === 'on_break') return COFFEE_CUP_PREFIX + formatHoursMinutes(breakElapsedMs(entry, nowMs));
  return formatHoursMinutes(timerMs(model, basis, nowMs));
}

/**
 * The anchor that lets the status item count on its own: (now − anchorMs +
 * earlierMs) is `timerMs` while working, (now − anchorMs) the break's length
 * on a break. Null when nothing runs or the timestamp does not parse.
 */
export function trayClockParams(model: ClockViewModel, basis: TimerBasis): TrayClockParams | null {
  const entry = model.openEntry;
  if (entry === null || model.state === 'clocked_out') return null;
  if (model.state === 'on_break' && entry.breakStartedAt !== null) {
    const breakMs = parseIsoDateTime(entry.breakStartedAt);
    return breakMs === null ? null : { onBreak: true, anchorMs: breakMs, earlierMs: 0 };
  }
  const clockInMs = parseIsoDateTime(entry.clockInAt);
  if (clockInMs === null) return null;
  return {
    onBreak: false,
    anchorMs: clockInMs,
    earlierMs: earlierTodayMs(model, basis) - Math.round(entry.breakBankedMs),
  };
}

/** The UTC date (YYYY-MM-DD) the running entry counts for, the day it was clocked in; null when none runs. */
export function openEntryDay(model: ClockViewModel): string | null {
  if (model.openEntry === null || model.state === 'clocked_out') return null;
  const clockInMs = parseIsoDateTime(model.openEntry.clockInAt);
  if (clockInMs === null) return null;
  const day = new Date(clockInMs);
  return Number.isNaN(day.getTime()) ? null : day.toISOString().slice(0, 10);
}

/**
 * The week as of `nowMs` for a model read at `atMs`: the service's figures
 * then, plus the whole minutes the running entry has worked since, on the
 * week and on the entry's day. Only whole minutes: the service counts whole
 * minutes too, so adding a part of one could show a minute that the next
 * refresh takes back. Unchanged when nothing runs, on a break, or before any
 * read.
 */
export function runningTotals(model: ClockViewModel, atMs: number, nowMs: number): WeekSummary {
  const entry = model.openEntry;
  const day = openEntryDay(model);
  if (entry === null || day === null || atMs === 0) return model.week;
  const sinceMs = entryWorkedMs(entry, nowMs) - entryWorkedMs(entry, atMs);
  if (!(sinceMs > 0)) return model.week;
  const minutes = Math.floor(sinceMs / 60_000);
  if (minutes === 0) return model.week;
  return {
    workedMinutes: model.week.workedMinutes + minutes,
    days: model.week.days.map((d) => (d.date === day ? { ...d, workedMinutes: d.workedMinutes + minutes } : d)),
  };
}

const MINUTE_MS = 60_000;

/**
 * The first instant after `nowMs` at which `trayTitle` gives another text (its
 * minutes move on); null when it never changes with time alone: clocked out,
 * a break's start that does not parse, or worked time frozen by a break.
 */
export function trayTitleChangeMs(model: ClockViewModel, basis: TimerBasis, nowMs: number): number | null {
  const entry = model.openEntry;
  if (entry === null || model.state === 'clocked_out') return null;
  // The title counts (t − startMs + offsetMs), held at offsetMs while t < startMs, shown in whole minutes.
  let startMs: number | null;
  let offsetMs = 0;
  if (model.state === 'on_break') {
    startMs = entry.breakStartedAt === null ? null : parseIsoDateTime(entry.breakStartedAt);
  } else {
    const clockInMs = entry.breakStartedAt === null ? parseIsoDateTime(entry.clockInAt) : null;
    startMs = clockInMs === null ? null : clockInMs + entry.breakBankedMs;
    offsetMs = earlierTodayMs(model, basis);
  }
  if (startMs === null || !Number.isFinite(startMs + offsetMs)) return null;
  const shownMs = Math.max(0, offsetMs + Math.max(0, nowMs - startMs));
  const nextMinuteMs = (Math.floor(shownMs / MINUTE_MS) + 1) * MINUTE_MS;
  return Math.max(nowMs + 1, startMs + nextMinuteMs - offsetMs);
}

/**
 * The first moment of the one-second grid through `originMs` that is later
 * than `afterMs` and not earlier than `dueMs`: when a tick running since
 * `originMs` would first see `dueMs` reached.
 */
export function tickOnOrAfter(originMs: number, afterMs: number, dueMs: number, tickMs = 1000): number {
  const fromMs = Math.max(dueMs, afterMs + 1);
  return originMs + Math.ceil((fromMs - originMs) / tickMs) * tickMs;
}
