// Reminders as desktop notifications: a shift that runs long, a break that
// runs long, and a punch another device recorded while the app runs. The
// choices are kept in the page's local storage beside the timer basis (the
// service has no field for them); so are the reminders already given, so a
// restart does not repeat one. Rules only: the notifications go out from
// the app's reminder clock.
import type { NotificationAction } from '@generated/bridge';
import type { KeyValueStorage } from './timer_basis';
import type { ClockViewModel } from './view_model';
import { parseIsoDateTime } from '../base/iso_time';
import { WEEKDAYS } from './timer';

export const SHIFT_REMINDER_HOURS = [0, 8, 10, 12] as const;
export const BREAK_REMINDER_MINUTES = [0, 30, 60] as const;
export type ShiftReminderHours = (typeof SHIFT_REMINDER_HOURS)[number];
export type BreakReminderMinutes = (typeof BREAK_REMINDER_MINUTES)[number];

/** 0 turns a reminder off. */
export interface ReminderChoices {
  shiftHours: ShiftReminderHours;
  breakMinutes: BreakReminderMinutes;
}

export const DEFAULT_REMINDERS: Readonly<ReminderChoices> = Object.freeze({ shiftHours: 10, breakMinutes: 60 });
export const SHIFT_REMINDER_KEY = 'vantro.reminder_shift_hours';
export const BREAK_REMINDER_KEY = 'vantro.reminder_break_minutes';
export const REMINDED_KEY = 'vantro.reminded';
/** How many given reminders are remembered: enough for the shifts and breaks of a few days. */
const REMEMBERED = 20;
/**
 * A shift reminder first given this long after it fell due was missed: the
 * app did not run or the machine slept through its moment. It then says
 * since when the shift runs rather than for how long.
 */
export const MISSED_AFTER_MS = 60_000;

/** The ids of the shell's commands that a notification's buttons run (the tray menu's own). */
export const ACTION_CLOCK_OUT = 'confirm-out';
export const ACTION_END_BREAK = 'confirm-break-end';
export const ACTION_KEEP_WORKING = 'keep-working';

export interface Reminder {
  /** A later notification with the same tag replaces an earlier one. */
  tag: string;
  title: string;
  actions: NotificationAction[];
  /** What makes this reminder once per shift or break. */
  key: string;
}

function readChoice<T extends number>(storage: KeyValueStorage | null, key: string, allowed: readonly T[], fallback: T): T {
  try {
    const stored = storage?.getItem(key);
    if (stored === null || stored === undefined) return fallback;
    const value = Number(stored);
    return (allowed as readonly number[]).includes(value) && stored.trim() !== '' ? (value as T) : fallback;
  } catch {
    return fallback;
  }
}

export function loadReminderChoices(storage: KeyValueStorage | null): ReminderChoices {
  return {
    shiftHours: readChoice(storage, SHIFT_REMINDER_KEY, SHIFT_REMINDER_HOURS, DEFAULT_REMINDERS.shiftHours),
    breakMinutes: readChoice(storage, BREAK_REMINDER_KEY, BREAK_REMINDER_MINUTES, DEFAULT_REMINDERS.breakMinutes),
  };
}

export function saveReminderChoices(storage: KeyValueStorage | null, choices: ReminderChoices): void {
  try {
    storage?.setItem(SHIFT_REMINDER_KEY, String(choices.shiftHours));
    storage?.setItem(BREAK_REMINDER_KEY, String(choices.breakMinutes));
  } catch {
    // Without storage the defaults come back at the next start.
  }
}

export function loadReminded(storage: KeyValueStorage | null): string[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(REMINDED_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((key): key is string => typeof key === 'string') : [];
  } catch {
    return [];
  }
}

export function saveReminded(storage: KeyValueStorage | null, keys: readonly string[]): void {
  try {
    storage?.setItem(REMINDED_KEY, JSON.stringify(keys.slice(-REMEMBERED)));
  } catch {
    // Forgotten at the next start: a reminder may then come once more.
  }
}

/** When a reminder is looked at: its time, and whether a late one counts as missed (not when just chosen). */
export interface ReminderMoment {
  nowMs: number;
  catchingUp: boolean;
}

function shiftReminder(vm: ClockViewModel, hours: number, at: ReminderMoment): { key: string; dueMs: number; reminder: Reminder } | null {
  const entry = vm.openEntry;
  if (hours === 0 || vm.state !== 'clocked_in' || !entry) return null;
  const clockInMs = parseIsoDateTime(entry.clockInAt);
  if (clockInMs === null) return null;
  const key = `shift:${entry.id}:${entry.clockInAt}`;
  const dueMs = clockInMs + hours * 3_600_000;
  const missed = at.catchingUp && at.nowMs - dueMs > MISSED_AFTER_MS;
  return {
    key,
    dueMs,
    reminder: {
      tag: 'shift',
      title: missed ? `Still clocked in since ${formatWeekdayTime(clockInMs)}` : `You have been clocked in for ${hours} hours`,
      actions: [
        { id: ACTION_CLOCK_OUT, label: 'Clock Out\u2026' },
        { id: ACTION_KEEP_WORKING, label: 'Keep Working' },
      ],
      key,
    },
  };
}

function breakReminder(vm: ClockViewModel, minutes: number): { key: string; dueMs: number; reminder: Reminder } | null {
  const started = vm.openEntry?.breakStartedAt ?? null;
  if (minutes === 0 || vm.state !== 'on_break' || started === null) return null;
  const startMs = parseIsoDateTime(started);
  if (startMs === null) return null;
  const key = `break:${vm.openEntry?.id ?? 0}:${started}`;
  return {
    key,
    dueMs: startMs + minutes * 60_000,
    reminder: {
      tag: 'break',
      title: `Your break has lasted ${minutes} minutes`,
      actions: [{ id: ACTION_END_BREAK, label: 'End Break\u2026' }],
      key,
    },
  };
}

function candidates(vm: ClockViewModel, choices: ReminderChoices, at: ReminderMoment) {
  return [shiftReminder(vm, choices.shiftHours, at), breakReminder(vm, choices.breakMinutes)].filter((c) => c !== null);
}

/**
 * The reminders due at `nowMs` that were not given yet. A shift reminder
 * missed by more than `MISSED_AFTER_MS` says since when the shift runs,
 * unless `catchingUp` is false (its hours were chosen just now).
 */
export function dueReminders(
  vm: ClockViewModel,
  choices: ReminderChoices,
  given: ReadonlySet<string>,
  nowMs: number,
  catchingUp = true,
): Reminder[] {
  return candidates(vm, choices, { nowMs, catchingUp })
    .filter((c) => nowMs >= c.dueMs && !given.has(c.key))
    .map((c) => c.reminder);
}

/** When the next reminder not given yet falls due; null when none will. */
export function nextReminderAtMs(vm: ClockViewModel, choices: ReminderChoices, given: ReadonlySet<string>, nowMs: number): number | null {
  const pending = candidates(vm, choices, { nowMs, catchingUp: false })
    .filter((c) => c.dueMs > nowMs && !given.has(c.key))
    .map((c) => c.dueMs);
  return pending.length === 0 ? null : Math.min(...pending);
}

/** The local time of day without a leading zero, "9:02", "17:45". */
export function formatTimeOfDay(ms: number): string {
  const at = new Date(ms);
  return `${at.getHours()}:${String(at.getMinutes()).padStart(2, '0')}`;
}

/** The local weekday and time of day, "Tue 17:02", "Mon 9:05". */
export function formatWeekdayTime(ms: number): string {
  return `${WEEKDAYS[new Date(ms).getDay()]} ${formatTimeOfDay(ms)}`;
}

/**
 * A punch that shows between two answers of the service without this app
 * having sent it: another device recorded it. The time is the record's where
 * it has one (clock-in, break start), otherwise when the change was seen.
 */
export function otherDevicePunch(before: ClockViewModel, after: ClockViewModel, seenAtMs: number): Reminder | null {
  const was = before.openEntry;
  const now = after.openEntry;
  const at = (instant: string | null | undefined) => formatTimeOfDay((instant ? parseIsoDateTime(instant) : null) ?? seenAtMs);
  const note = (text: string, key: string): Reminder => ({ tag: 'other-device', title: text, actions: [], key });
  const newEntry = now !== null && (was === null || was.id !== now.id || was.clockInAt !== now.clockInAt);
  if (after.state !== 'clocked_out' && newEntry && now) {
    return note(`Clocked in on another device at ${at(now.clockInAt)}`, `other:in:${now.clockInAt}`);
  }
  if (before.state !== 'clocked_out' && after.state === 'clocked_out') {
    return note(`Clocked out on another device at ${at(null)}`, `other:out:${was?.clockInAt ?? ''}`);
  }
  if (before.state === 'clocked_in' && after.state === 'on_break') {
    return note(`Started a break on another device at ${at(now?.breakStartedAt)}`, `other:break:${now?.breakStartedAt ?? ''}`);
  }
  if (before.state === 'on_break' && after.state === 'clocked_in') {
    return note(`Ended a break on another device at ${at(null)}`, `other:end:${was?.breakStartedAt ?? ''}`);
  }
  return null;
}
