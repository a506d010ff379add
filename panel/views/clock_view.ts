// The clock panel: state, running times, punch buttons with their
// confirmations, this week's days, the rate-limit wait and the settings menu.
import { daysWithWork, hasDaysWithWork, type ClockViewModel } from '../clock/view_model';
import { breakElapsedMs, formatClock, formatDayLabel, formatMinutes, openEntryDay, timerMs } from '../clock/timer';
import { timerBasisTexts } from '../clock/timer_basis';
import {
  BREAK_REMINDER_MINUTES,
  SHIFT_REMINDER_HOURS,
  type BreakReminderMinutes,
  type ShiftReminderHours,
} from '../clock/reminders';
import type { PunchAction } from '../service/endpoints';
import { inFlightAction, type BreakConfirmation, type StoredSession, type TimerBasis, type ViewState } from '../store/state';
import { errorBox, gearIcon, header } from './common';
import { el } from './dom';
import { FOCUS_KEY, type BuiltView, type LiveRefs } from './types';

export interface ClockActions {
  toggleMenu(): void;
  chooseBasis(basis: TimerBasis): void;
  signOut(): void;
  /** The primary button: clock in at once, or ask before clocking out. */
  pressPrimary(): void;
  keepWorking(): void;
  /** The break button: ask before starting or ending the break. */
  pressBreak(action: BreakConfirmation): void;
  keepGoing(): void;
  punch(action: PunchAction): void;
  toggleWeek(): void;
  chooseShiftReminder(hours: ShiftReminderHours): void;
  chooseBreakReminder(minutes: BreakReminderMinutes): void;
}

export const reminderTexts = Object.freeze({
  heading: 'Reminders',
  shift: 'Still working after',
  break: 'On a break longer than',
  off: 'Off',
  hours: (n: number) => `${n} hours`,
  minutes: (n: number) => `${n} minutes`,
});

export const stateLabels: Record<ClockViewModel['state'], string> = {
  clocked_out: 'Clocked out',
  clocked_in: 'Working',
  on_break: 'On break',
};

export function primaryLabel(state: ClockViewModel['state'], inFlight: PunchAction | null): string {
  if (inFlight === 'in') return 'Clocking in...';
  if (inFlight === 'out') return 'Clocking out...';
  return state === 'clocked_out' ? 'Clock in' : 'Clock out';
}

export function breakLabel(state: ClockViewModel['state'], inFlight: PunchAction | null): string {
  if (inFlight === 'break/start') return 'Starting break...';
  if (inFlight === 'break/end') return 'Ending break...';
  return state === 'on_break' ? 'End break' : 'Start break';
}

/** The focus keys of the questions' safe answers, "Keep working" and "Keep going". */
export const SAFE_ANSWER_KEYS = Object.freeze({ clockOut: 'primary/keep', break: 'break/keep' });

export function rateLimitText(remainingMs: number): string {
  return `Too many requests. You can punch again in ${Math.ceil(remainingMs / 1000)}s.`;
}

const MENU_ID = 'settings-menu';
const QUESTION_ID = 'timer-basis-question';
const DAY_LIST_ID = 'week-days';

function settingsButton(open: boolean, actions: ClockActions): HTMLElement {
  return el(
    'button',
    {
      type: 'button',
      class: open ? 'settings-button open' : 'settings-button',
      title: 'Settings',
      'aria-label': 'Settings',
      'aria-expanded': String(open),
      'aria-controls': MENU_ID,
      [FOCUS_KEY]: 'settings',
      onclick: () => actions.toggleMenu(),
    },
    gearIcon(),
  );
}

function settingsMenu(state: ViewState, actions: ClockActions): HTMLElement {
  const texts = timerBasisTexts;
  const option = (basis: TimerBasis, label: string, help: string) => {
    const chosen = basis === state.activeBasis;
    // Named by the label alone; the explanation is its description.
    const labelId = `timer-basis-${basis}-label`;
    const helpId = `timer-basis-${basis}-help`;
    return el(
      'label',
      { class: ['option', chosen && 'chosen', state.basisSaving && 'disabled'].filter(Boolean).join(' ') },
      el('input', {
        type: 'radio',
        class: 'option-input',
        name: 'timer-basis',
        value: basis,
        checked: chosen,
        'aria-labelledby': labelId,
        'aria-describedby': helpId,
        disabled: state.basisSaving,
        [FOCUS_KEY]: `basis-${basis}`,
        onchange: () => actions.chooseBasis(basis),
      }),
      el('span', { class: 'option-indicator', 'aria-hidden': 'true' }),
      el('span', { class: 'option-text' }, el('span', { class: 'option-label', id: labelId }, label), el('span', { class: 'option-help', id: helpId }, help)),
    );
  };
  return el(
    'div',
    { class: 'settings-menu', id: MENU_ID },
    el(
      'div',
      { class: 'menu-section' },
      el('div', { class: 'menu-heading' }, texts.heading),
      el('div', { class: 'menu-question', id: QUESTION_ID }, texts.question),
      el(
        'div',
        { class: 'option-group', role: 'radiogroup', 'aria-labelledby': QUESTION_ID },
        option('entry', texts.entry.label, texts.entry.help),
        option('today', texts.today.label, texts.today.help),
      ),
    ),
    reminderSection(state, actions),
    el('div', { class: 'menu-separator', role: 'separator' }),
    el('button', { type: 'button', class: 'menu-item', [FOCUS_KEY]: 'sign-out', onclick: () => actions.signOut() }, 'Sign out'),
  );
}

function reminderChoice<T extends number>(
  id: string,
  label: string,
  values: readonly T[],
  chosen: T,
  text: (value: T) => string,
  choose: (value: T) => void,
): HTMLElement {
  const select = el(
    'select',
    {
      class: 'reminder-select',
      id,
      [FOCUS_KEY]: id,
      onchange: (event: Event) => {
        const picked = Number((event.target as HTMLSelectElement).value);
        const value = values.find((v) => v === picked);
        if (value !== undefined) choose(value);
      },
    },
    ...values.map((value) => el('option', { value: String(value), selected: value === chosen }, value === 0 ? reminderTexts.off : text(value))),
  ) as HTMLSelectElement;
  select.value = String(chosen);
  return el('div', { class: 'reminder-row' }, el('label', { class: 'reminder-label', for: id }, label), select);
}

function reminderSection(state: ViewState, actions: ClockActions): HTMLElement {
  const choices = state.reminderChoices;
  return el(
    'div',
    { class: 'menu-section reminders', role: 'group', 'aria-labelledby': 'reminders-heading' },
    el('div', { class: 'menu-heading', id: 'reminders-heading' }, reminderTexts.heading),
    reminderChoice('reminder-shift', reminderTexts.shift, SHIFT_REMINDER_HOURS, choices.shiftHours, reminderTexts.hours, (v) =>
      actions.chooseShiftReminder(v),
    ),
    reminderChoice('reminder-break', reminderTexts.break, BREAK_REMINDER_MINUTES, choices.breakMinutes, reminderTexts.minutes, (v) =>
      actions.chooseBreakReminder(v),
    ),
  );
}

function confirmation(question: string, keep: HTMLElement, act: HTMLElement): HTMLElement {
  return el('div', { class: 'confirmation', role: 'group', 'aria-label': question }, el('p', { class: 'confirm-question' }, question), el('div', { class: 'confirm-buttons' }, keep, act));
}

function weekSummary(state: ViewState, vm: ClockViewModel, actions: ClockActions, live: LiveRefs): HTMLElement[] {
  const hasDays = hasDaysWithWork(vm.week);
  const open = hasDays && state.weekOpen;
  const row = el(
    'button',
    {
      type: 'button',
      class: ['week-row', open && 'open'].filter(Boolean).join(' '),
      disabled: !hasDays,
      'aria-expanded': hasDays ? String(open) : undefined,
      'aria-controls': open ? DAY_LIST_ID : undefined,
      [FOCUS_KEY]: 'week',
      onclick: () => actions.toggleWeek(),
    },
    el('span', { class: 'week-label' }, 'This week', hasDays && el('span', { class: 'chevron', 'aria-hidden': 'true' }, '›')),
    el('span', { class: 'week-total', ref: (e) => (live.weekTotal = e) }, formatMinutes(vm.week.workedMinutes)),
  );
  if (!open) return [row];
  const runningDay = openEntryDay(vm);
  const list = el(
    'ul',
    { class: 'day-list', id: DAY_LIST_ID },
    ...daysWithWork(vm.week).map((day) =>
      el(
        'li',
        { class: 'day-row' },
        el('span', { class: 'day-label' }, formatDayLabel(day.date)),
        day.date === runningDay
          ? el('span', { class: 'day-minutes', 'data-date': day.date, ref: (e) => (live.openDay = e) }, formatMinutes(day.workedMinutes))
          : el('span', { class: 'day-minutes' }, formatMinutes(day.workedMinutes)),
      ),
    ),
  );
  return [row, list];
}

export function clockView(state: ViewState, session: StoredSession, vm: ClockViewModel, now: number, actions: ClockActions): BuiltView {
  const rateLimited = now < state.rateLimitUntilMs;
  // Busy: disabled. Waiting out a rate limit: unavailable but focusable, so
  // focus stays on the button that was refused and the wait is told with it.
  const disabled = state.busy;
  const unavailable = rateLimited ? 'true' : undefined;
  const whenAvailable = (action: () => void) => () => {
    if (!rateLimited) action();
  };
  // The state and the message are told by the shell as they change (see
  // app/telling.ts); the punch buttons are not described by them, or focus
  // landing on one would say them again.
  const inFlight = inFlightAction(state);
  const onBreak = vm.state === 'on_break';
  const live: LiveRefs = {};

  const primaryArea =
    vm.state !== 'clocked_out' && state.confirmClockOut
      ? confirmation(
          'Clock out and stop the clock?',
          el('button', { type: 'button', class: 'button secondary', disabled, [FOCUS_KEY]: SAFE_ANSWER_KEYS.clockOut, onclick: () => actions.keepWorking() }, 'Keep working'),
          el(
            'button',
            { type: 'button', class: 'button primary stop', disabled, 'aria-disabled': unavailable, [FOCUS_KEY]: 'primary/act', onclick: whenAvailable(() => actions.punch('out')) },
            'Clock out',
          ),
        )
      : el(
          'button',
          {
            type: 'button',
            class: vm.state === 'clocked_out' ? 'button primary go' : 'button primary stop',
            disabled,
            'aria-disabled': unavailable,
            [FOCUS_KEY]: 'primary',
            onclick: whenAvailable(() => actions.pressPrimary()),
          },
          primaryLabel(vm.state, inFlight),
        );

  let breakArea: HTMLElement | null = null;
  if (vm.state === 'clocked_in' || onBreak) {
    const breakAction: BreakConfirmation = onBreak ? 'end' : 'start';
    const secondary = onBreak ? 'button secondary warn' : 'button secondary';
    breakArea =
      state.confirmBreak === breakAction
        ? confirmation(
            onBreak ? 'End your break and clock back in?' : 'Start a break and pause the clock?',
            el('button', { type: 'button', class: 'button secondary', disabled, [FOCUS_KEY]: SAFE_ANSWER_KEYS.break, onclick: () => actions.keepGoing() }, 'Keep going'),
            el(
              'button',
              {
                type: 'button',
                class: secondary,
                disabled,
                'aria-disabled': unavailable,
                [FOCUS_KEY]: 'break/act',
                onclick: whenAvailable(() => actions.punch(onBreak ? 'break/end' : 'break/start')),
              },
              onBreak ? 'End break' : 'Start break',
            ),
          )
        : el(
            'button',
            {
              type: 'button',
              class: secondary,
              disabled,
              'aria-disabled': unavailable,
              [FOCUS_KEY]: 'break',
              onclick: whenAvailable(() => actions.pressBreak(breakAction)),
            },
            breakLabel(vm.state, inFlight),
          );
  }

  const entry = vm.openEntry;
  const body = el(
    'main',
    { class: `body clock-body ${vm.state.replace('_', '-')}` },
    onBreak && el('div', { class: 'zs', 'aria-hidden': 'true' }, ...[1, 2, 3, 4, 5].map((n) => el('span', { class: `z z${n}` }, 'Z'))),
    el('div', { class: 'state-caption' }, stateLabels[vm.state]),
    entry && el('div', { class: onBreak ? 'worked-time paused' : 'worked-time', ref: (e) => (live.worked = e) }, formatClock(timerMs(vm, state.activeBasis, now))),
    entry &&
      onBreak &&
      el('div', { class: 'break-box' }, el('span', { class: 'break-label' }, 'Break'), el('span', { class: 'break-time', ref: (e) => (live.brk = e) }, formatClock(breakElapsedMs(entry, now)))),
    vm.locationName !== null && el('div', { class: 'location' }, vm.locationName),
    primaryArea,
    breakArea,
    ...weekSummary(state, vm, actions, live),
    rateLimited && el('div', { class: 'wait-box', ref: (e) => (live.wait = e) }, rateLimitText(state.rateLimitUntilMs - now)),
  );

  return {
    regions: [
      header(session.workspaceName, session.userName, settingsButton(state.menuOpen, actions)),
      state.menuOpen ? settingsMenu(state, actions) : null,
      errorBox(state.errorMessage),
      body,
    ],
    live,
    // Shown after signing in: the punch (or the question) comes first.
    focus: primaryArea instanceof HTMLButtonElement ? primaryArea : (primaryArea.querySelector('button') ?? undefined),
  };
}
