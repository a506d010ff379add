// The panel's side of the desktop around it: what the status item's menu
// offers, and the reminders shown as desktop notifications.
import type { ClockViewModel } from '../clock/view_model';
import type { Controller } from './controller';
import {
  dueReminders,
  loadReminded,
  loadReminderChoices,
  nextReminderAtMs,
  otherDevicePunch,
  saveReminded,
  saveReminderChoices,
  type BreakReminderMinutes,
  type NotificationAction,
  type Reminder,
  type ReminderChoices,
  type ShiftReminderHours,
} from './reminders';

/** Tells the shell the menu's state when it changed: the four states, and whether a punch can go now. */
export function syncTrayMenu(c: Controller): void {
  const state = c.screen.name === 'signedin' ? c.screen.vm.state : 'signed_out';
  const punchable = !c.busy && c.now() >= c.rateLimitUntilMs;
  const key = `${state}|${punchable}`;
  if (key === c.lastTrayMenuKey) return;
  c.lastTrayMenuKey = key;
  c.shell.invoke('set_tray_menu', { state, punchable }).catch(() => (c.lastTrayMenuKey = ''));
}

/** Shows a desktop notification; one the shell cannot show is dropped. */
export function notify(c: Controller, tag: string, title: string, actions: NotificationAction[] = []): void {
  c.shell.invoke('show_notification', { tag, title, actions }).catch(() => undefined);
}

/**
 * What a punch from the menu leaves to say goes to the panel, as every punch
 * does, and also to a notification while the panel is hidden, where nobody
 * would see it.
 */
export async function notifyIfHidden(c: Controller, tag: string, title: string): Promise<void> {
  let visible = false;
  try {
    visible = await c.shell.isWindowVisible();
  } catch {
    visible = false;
  }
  if (!visible) notify(c, tag, title);
}

/**
 * The reminders' clock: checks what is due whenever the time clock is
 * stored, and sleeps until the next reminder falls due in between.
 */
export class Reminders {
  choices: ReminderChoices;
  private readonly given: string[];
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly c: Controller) {
    this.choices = loadReminderChoices(c.storage);
    this.given = loadReminded(c.storage);
  }

  /** After a refresh's answer is shown: a change nobody here punched, then what is due. */
  afterRefresh(before: ClockViewModel | null, after: ClockViewModel): void {
    // A punch of ours in flight may show in this answer before its own does.
    if (before !== null && !this.c.busy) {
      const punched = otherDevicePunch(before, after, this.c.now());
      if (punched) this.give(punched);
    }
    this.check();
  }

  /** Gives what is due now and sets the timer for what falls due next. */
  check(): void {
    this.clearTimer();
    if (this.c.screen.name !== 'signedin') return;
    const vm = this.c.screen.vm;
    const now = this.c.now();
    const given = new Set(this.given);
    for (const reminder of dueReminders(vm, this.choices, given, now)) this.give(reminder);
    const next = nextReminderAtMs(vm, this.choices, new Set(this.given), now);
    if (next !== null) this.timer = setTimeout(() => this.check(), Math.max(0, next - now));
  }

  choose(kind: 'shift', value: ShiftReminderHours): void;
  choose(kind: 'break', value: BreakReminderMinutes): void;
  choose(kind: 'shift' | 'break', value: number): void {
    this.choices =
      kind === 'shift'
        ? { ...this.choices, shiftHours: value as ShiftReminderHours }
        : { ...this.choices, breakMinutes: value as BreakReminderMinutes };
    saveReminderChoices(this.c.storage, this.choices);
    this.check();
  }

  dispose(): void {
    this.clearTimer();
  }

  private give(reminder: Reminder): void {
    if (this.given.includes(reminder.key)) return;
    this.given.push(reminder.key);
    this.given.splice(0, Math.max(0, this.given.length - 20));
    saveReminded(this.c.storage, this.given);
    notify(this.c, reminder.tag, reminder.title, reminder.actions);
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
