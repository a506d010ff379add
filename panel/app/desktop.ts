// The panel's side of the desktop notifications: what a punch from the menu
// leaves to say while the panel is hidden, and the reminders' clock.
import {
  dueReminders,
  loadReminded,
  nextReminderAtMs,
  otherDevicePunch,
  saveReminded,
  saveReminderChoices,
  type BreakReminderMinutes,
  type Reminder,
  type ShiftReminderHours,
} from '../clock/reminders';
import type { ClockViewModel } from '../clock/view_model';
import { COMMAND, type NotificationAction } from '@generated/bridge';
import type { Controller } from './controller';

/** Shows a desktop notification; one the shell cannot show is dropped. */
export function notify(m: Controller, tag: string, title: string, actions: NotificationAction[] = []): void {
  m.shell.invoke(COMMAND.show_notification, { tag, title, actions }).catch(() => undefined);
}

/**
 * What a punch from the menu leaves to say goes to the panel, as every punch
 * does, and also to a notification while the panel is hidden, where nobody
 * would see it.
 */
export function notifyIfHidden(m: Controller, tag: string, title: string): void {
  if (m.store.state.pageHidden) notify(m, tag, title);
}

/**
 * The reminders' clock: checks what is due whenever the time clock is
 * stored, and sleeps until the next reminder falls due in between. The
 * choices live in the controller's state; the reminders already given are this
 * clock's own record (kept in storage so a restart does not repeat one).
 */
export class Reminders {
  private readonly given: string[];
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly m: Controller) {
    this.given = loadReminded(m.storage);
  }

  /** After a refresh's answer is shown: a change nobody here punched, then what is due. */
  afterRefresh(before: ClockViewModel | null, after: ClockViewModel): void {
    // A punch of ours in flight may show in this answer before its own does.
    if (before !== null && !this.m.store.state.busy) {
      const punched = otherDevicePunch(before, after, this.m.now());
      if (punched) this.give(punched);
    }
    this.check();
  }

  /**
   * Gives what is due now and sets the timer for what falls due next. A
   * shift reminder found long past its moment (the app was not running, the
   * machine slept) says since when; `catchingUp` false: the choice just made
   * the moment pass, and the reminder reads as it would have then.
   */
  check(catchingUp = true): void {
    this.clearTimer();
    const { screen, reminderChoices } = this.m.store.state;
    if (screen.name !== 'signedin') return;
    const vm = screen.vm;
    const now = this.m.now();
    for (const reminder of dueReminders(vm, reminderChoices, new Set(this.given), now, catchingUp)) this.give(reminder);
    const next = nextReminderAtMs(vm, reminderChoices, new Set(this.given), now);
    if (next !== null) this.timer = setTimeout(() => this.check(), Math.max(0, next - now));
  }

  choose(kind: 'shift', value: ShiftReminderHours): void;
  choose(kind: 'break', value: BreakReminderMinutes): void;
  choose(kind: 'shift' | 'break', value: number): void {
    const choices = this.m.store.state.reminderChoices;
    const reminderChoices =
      kind === 'shift' ? { ...choices, shiftHours: value as ShiftReminderHours } : { ...choices, breakMinutes: value as BreakReminderMinutes };
    this.m.store.update({ reminderChoices });
    saveReminderChoices(this.m.storage, reminderChoices);
    this.check(false);
  }

  dispose(): void {
    this.clearTimer();
  }

  private give(reminder: Reminder): void {
    if (this.given.includes(reminder.key)) return;
    this.given.push(reminder.key);
    this.given.splice(0, Math.max(0, this.given.length - 20));
    saveReminded(this.m.storage, this.given);
    notify(this.m, reminder.tag, reminder.title, reminder.actions);
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
