// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COMMAND, EVENT } from '@generated/bridge';
import { buildViewModel } from '../clock/view_model';
import {
  BREAK_REMINDER_KEY,
  SHIFT_REMINDER_KEY,
  dueReminders,
  formatTimeOfDay,
  formatWeekdayTime,
  loadReminderChoices,
  nextReminderAtMs,
  otherDevicePunch,
  type ReminderChoices,
} from '../clock/reminders';
import {
  NOW,
  SESSION,
  clockedOut,
  flush,
  memoryStorage,
  onBreak,
  restorePageVisibility,
  setPageVisibility,
  started,
  text,
  working,
  type Harness,
} from './testing';

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
  restorePageVisibility();
});

const HOUR = 3_600_000;
const MINUTE = 60_000;
const iso = (ms: number) => new Date(ms).toISOString();
const shiftSince = (startMs: number, extra: Record<string, unknown> = {}) =>
  working({ open_entry: { ...working().open_entry, clock_in_at: iso(startMs) }, ...extra });
const breakSince = (startMs: number) =>
  onBreak({ open_entry: { ...onBreak().open_entry, clock_in_at: iso(startMs - HOUR), break_started_at: iso(startMs) } });

const CHOICES: ReminderChoices = { shiftHours: 10, breakMinutes: 60 };

function notifications(harness: Harness) {
  return harness.shell.callsOf(COMMAND.show_notification);
}

describe('dueReminders and nextReminderAtMs', () => {
  it.each([
    ['a shift just short of 10 hours', shiftSince(NOW - 10 * HOUR + 1), CHOICES, []],
    ['a shift of exactly 10 hours', shiftSince(NOW - 10 * HOUR), CHOICES, ['You have been clocked in for 10 hours']],
    ['8 hours chosen', shiftSince(NOW - 8 * HOUR - 30_000), { ...CHOICES, shiftHours: 8 }, ['You have been clocked in for 8 hours']],
    ['12 hours chosen, 11 worked', shiftSince(NOW - 11 * HOUR), { ...CHOICES, shiftHours: 12 }, []],
    ['the shift reminder off', shiftSince(NOW - 20 * HOUR), { ...CHOICES, shiftHours: 0 }, []],
    ['a break of 60 minutes', breakSince(NOW - 60 * MINUTE), CHOICES, ['Your break has lasted 60 minutes']],
    ['30 minutes chosen, 45 on break', breakSince(NOW - 45 * MINUTE), { ...CHOICES, breakMinutes: 30 }, ['Your break has lasted 30 minutes']],
    ['a break of 59 minutes', breakSince(NOW - 59 * MINUTE), CHOICES, []],
    ['the break reminder off', breakSince(NOW - 5 * HOUR), { ...CHOICES, breakMinutes: 0 }, []],
    // A long shift on a break is no longer "still working": its reminder waits for the break to end.
    ['a long shift on a break', breakSince(NOW - 5 * MINUTE), CHOICES, []],
    ['clocked out', clockedOut(), CHOICES, []],
  ] as const)('%s', (_name, record, choices, titles) => {
    const vm = buildViewModel(record, NOW);
    expect(dueReminders(vm, choices as ReminderChoices, new Set(), NOW).map((r) => r.title)).toEqual(titles);
  });

  it('gives each reminder its actions, once per shift and once per break', () => {
    const shift = buildViewModel(shiftSince(NOW - 10 * HOUR), NOW);
    const [reminder] = dueReminders(shift, CHOICES, new Set(), NOW);
    expect(reminder!.actions).toEqual([
      { id: 'confirm-out', label: 'Clock Out\u2026' },
      { id: 'keep-working', label: 'Keep Working' },
    ]);
    expect(dueReminders(shift, CHOICES, new Set([reminder!.key]), NOW + HOUR)).toEqual([]);
    // The next shift is another one.
    const next = buildViewModel(shiftSince(NOW - 10 * HOUR + 1000, { open_entry: { ...working().open_entry, id: 8, clock_in_at: iso(NOW - 11 * HOUR) } }), NOW);
    expect(dueReminders(next, CHOICES, new Set([reminder!.key]), NOW)).toHaveLength(1);

    const brk = buildViewModel(breakSince(NOW - 61 * MINUTE), NOW);
    const [breakReminder] = dueReminders(brk, CHOICES, new Set(), NOW);
    expect(breakReminder!.actions).toEqual([{ id: 'confirm-break-end', label: 'End Break\u2026' }]);
    expect(dueReminders(brk, CHOICES, new Set([breakReminder!.key]), NOW)).toEqual([]);
  });

  it('names the instant the next reminder falls due, and none when all are given or off', () => {
    const vm = buildViewModel(shiftSince(NOW - 2 * HOUR), NOW);
    expect(nextReminderAtMs(vm, CHOICES, new Set(), NOW)).toBe(NOW + 8 * HOUR);
    expect(nextReminderAtMs(vm, { ...CHOICES, shiftHours: 0 }, new Set(), NOW)).toBeNull();
    const key = dueReminders(vm, CHOICES, new Set(), NOW + 8 * HOUR)[0]!.key;
    expect(nextReminderAtMs(vm, CHOICES, new Set([key]), NOW)).toBeNull();
  });
});

describe('otherDevicePunch', () => {
  const at = (record: unknown) => buildViewModel(record, NOW);
  const nineOhTwo = new Date(2025, 0, 6, 9, 2).getTime();
  it.each([
    ['clocked in elsewhere', clockedOut(), shiftSince(nineOhTwo), 'Clocked in on another device at 9:02'],
    ['clocked out elsewhere', working(), clockedOut(), `Clocked out on another device at ${formatTimeOfDay(NOW)}`],
    ['a break started elsewhere', shiftSince(nineOhTwo), onBreak({ open_entry: { ...working().open_entry, clock_in_at: iso(nineOhTwo), break_started_at: iso(nineOhTwo + 3 * HOUR) } }), `Started a break on another device at ${formatTimeOfDay(nineOhTwo + 3 * HOUR)}`],
    ['a break ended elsewhere', onBreak(), working(), `Ended a break on another device at ${formatTimeOfDay(NOW)}`],
    ['out and in again elsewhere', working(), shiftSince(nineOhTwo, { open_entry: { ...working().open_entry, id: 9, clock_in_at: iso(nineOhTwo) } }), 'Clocked in on another device at 9:02'],
    ['nothing changed', working(), working(), null],
    ['still clocked out', clockedOut(), clockedOut(), null],
  ] as const)('%s', (_name, before, after, title) => {
    expect(otherDevicePunch(at(before), at(after), NOW)?.title ?? null).toBe(title);
  });

  it('writes the time of day without a leading zero', () => {
    expect(formatTimeOfDay(new Date(2025, 0, 6, 9, 2).getTime())).toBe('9:02');
    expect(formatTimeOfDay(new Date(2025, 0, 6, 17, 45).getTime())).toBe('17:45');
    expect(formatTimeOfDay(new Date(2025, 0, 6, 0, 0).getTime())).toBe('0:00');
  });
});

describe('reminder choices', () => {
  it.each([
    [{}, { shiftHours: 10, breakMinutes: 60 }],
    [{ [SHIFT_REMINDER_KEY]: '8', [BREAK_REMINDER_KEY]: '30' }, { shiftHours: 8, breakMinutes: 30 }],
    [{ [SHIFT_REMINDER_KEY]: '0', [BREAK_REMINDER_KEY]: '0' }, { shiftHours: 0, breakMinutes: 0 }],
    [{ [SHIFT_REMINDER_KEY]: '9', [BREAK_REMINDER_KEY]: '' }, { shiftHours: 10, breakMinutes: 60 }],
    [{ [SHIFT_REMINDER_KEY]: 'ten', [BREAK_REMINDER_KEY]: '60.5' }, { shiftHours: 10, breakMinutes: 60 }],
  ])('reads %j as %j', (stored, choices) => {
    expect(loadReminderChoices(memoryStorage(stored))).toEqual(choices);
  });

  it('are chosen in the settings menu beside the timer basis and survive a restart', async () => {
    const harness = await started({ stored: SESSION, clock: shiftSince(NOW - 9 * HOUR) });
    harness.panel.toggleMenu();
    const shift = harness.root.querySelector<HTMLSelectElement>('#reminder-shift')!;
    const brk = harness.root.querySelector<HTMLSelectElement>('#reminder-break')!;
    expect(Array.from(shift.options, (o) => o.textContent)).toEqual(['Off', '8 hours', '10 hours', '12 hours']);
    expect(Array.from(brk.options, (o) => o.textContent)).toEqual(['Off', '30 minutes', '60 minutes']);
    expect(shift.value).toBe('10');
    expect(brk.value).toBe('60');
    expect(notifications(harness)).toEqual([]);

    shift.value = '8';
    shift.dispatchEvent(new Event('change'));
    await flush();
    // Nine hours in, 8 hours is past: the reminder comes at once.
    expect(notifications(harness).map((n) => n.title)).toEqual(['You have been clocked in for 8 hours']);
    expect(harness.storage.data.get(SHIFT_REMINDER_KEY)).toBe('8');
    expect(harness.root.querySelector<HTMLSelectElement>('#reminder-shift')!.value).toBe('8');

    harness.panel.dispose();
    const again = await started({ stored: SESSION, clock: shiftSince(NOW - 9 * HOUR), storage: Object.fromEntries(harness.storage.data) });
    expect(again.panel.state.reminderChoices).toEqual({ shiftHours: 8, breakMinutes: 60 });
    // Given already in this shift: the restart does not repeat it.
    expect(notifications(again)).toEqual([]);
    again.panel.dispose();
  });
});

describe('a shift reminder whose moment passed unseen', () => {
  // Local times, so the expected texts hold in any time zone; 2025-01-06 is a Monday.
  const MON_17_02 = new Date(2025, 0, 6, 17, 2).getTime();
  const SUN_23_30 = new Date(2025, 0, 5, 23, 30).getTime();
  const ON_TIME = 'You have been clocked in for 10 hours';

  it.each<[string, number, number, Partial<ReminderChoices>, boolean, string[]]>([
    // [case, clock-in, now after it, choices, catching up, titles]
    ['due just now', MON_17_02, 10 * HOUR, {}, true, [ON_TIME]],
    ['a minute late (a busy machine)', MON_17_02, 10 * HOUR + MINUTE, {}, true, [ON_TIME]],
    ['more than a minute late', MON_17_02, 10 * HOUR + MINUTE + 1, {}, true, ['Still clocked in since Mon 17:02']],
    ['a night later', MON_17_02, 14 * HOUR, {}, true, ['Still clocked in since Mon 17:02']],
    ['a shift begun the day before', SUN_23_30, 11 * HOUR, {}, true, ['Still clocked in since Sun 23:30']],
    ['8 hours chosen, found at 9', MON_17_02, 9 * HOUR, { shiftHours: 8 }, true, ['Still clocked in since Mon 17:02']],
    ['late because its hours were just chosen', MON_17_02, 14 * HOUR, { shiftHours: 8 }, false, ['You have been clocked in for 8 hours']],
    ['off', MON_17_02, 14 * HOUR, { shiftHours: 0 }, true, []],
    ['not due yet', MON_17_02, 10 * HOUR - 1, {}, true, []],
  ])('%s', (_name, clockInMs, afterMs, choices, catchingUp, titles) => {
    const vm = buildViewModel(shiftSince(clockInMs), clockInMs + afterMs);
    const due = dueReminders(vm, { ...CHOICES, ...choices }, new Set(), clockInMs + afterMs, catchingUp);
    expect(due.map((r) => r.title)).toEqual(titles);
  });

  it('is given once per shift, whichever way it reads, with its usual buttons', () => {
    const vm = buildViewModel(shiftSince(MON_17_02), MON_17_02 + 14 * HOUR);
    const [missed] = dueReminders(vm, CHOICES, new Set(), MON_17_02 + 14 * HOUR);
    const [onTime] = dueReminders(vm, CHOICES, new Set(), MON_17_02 + 10 * HOUR);
    expect(missed!.key).toBe(onTime!.key);
    expect(missed!.actions).toEqual(onTime!.actions);
    expect(dueReminders(vm, CHOICES, new Set([onTime!.key]), MON_17_02 + 14 * HOUR)).toEqual([]);
  });

  it('comes once at the next start, and not at the one after', async () => {
    const clockIn = NOW - 14 * HOUR;
    const first = await started({ stored: SESSION, clock: shiftSince(clockIn) });
    expect(notifications(first)).toEqual([
      {
        tag: 'shift',
        title: `Still clocked in since ${formatWeekdayTime(clockIn)}`,
        actions: [
          { id: 'confirm-out', label: 'Clock Out\u2026' },
          { id: 'keep-working', label: 'Keep Working' },
        ],
      },
    ]);
    first.panel.dispose();
    const again = await started({ stored: SESSION, clock: shiftSince(clockIn), storage: Object.fromEntries(first.storage.data) });
    await vi.advanceTimersByTimeAsync(MINUTE);
    expect(notifications(again)).toEqual([]);
    again.panel.dispose();
  });

  it('comes once on waking when the machine slept through its moment', async () => {
    const clockIn = NOW - 9 * HOUR;
    const harness = await started({ stored: SESSION, clock: shiftSince(clockIn) });
    harness.service.on('GET /api/v1/time-clock', () => ({
      json: shiftSince(clockIn),
      headers: { Date: new Date(Date.now()).toUTCString() },
    }));
    // Asleep for 8 hours: the wall clock went on, the page's timers and monotonic clock stood still.
    vi.setSystemTime(Date.now() + 8 * HOUR);
    harness.shell.emit(EVENT.refresh_now, { reason: 'resume' });
    await flush();
    expect(notifications(harness).map((n) => n.title)).toEqual([`Still clocked in since ${formatWeekdayTime(clockIn)}`]);
    await vi.advanceTimersByTimeAsync(2 * HOUR);
    expect(notifications(harness)).toHaveLength(1);
    harness.panel.dispose();
  });
});

describe('reminders while the app runs', () => {
  it('come when the shift reaches the chosen hours, with the desktop actions, once per shift', async () => {
    const harness = await started({ stored: SESSION, clock: shiftSince(NOW - 10 * HOUR + 90_000) });
    expect(notifications(harness)).toEqual([]);
    await vi.advanceTimersByTimeAsync(90_000);
    expect(notifications(harness)).toEqual([
      {
        tag: 'shift',
        title: 'You have been clocked in for 10 hours',
        actions: [
          { id: 'confirm-out', label: 'Clock Out\u2026' },
          { id: 'keep-working', label: 'Keep Working' },
        ],
      },
    ]);
    harness.shell.emit(EVENT.panel_shown, null);
    await flush();
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(notifications(harness)).toHaveLength(1);
    harness.panel.dispose();
  });

  it('tell of a punch another device recorded, but not of this panel\'s own', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    const clockIn = new Date(2025, 0, 6, 9, 2).getTime();
    harness.service.on('GET /api/v1/time-clock', () => ({ json: shiftSince(clockIn) }));
    harness.shell.emit(EVENT.panel_shown, null);
    await flush();
    expect(notifications(harness).map((n) => n.title)).toEqual(['Clocked in on another device at 9:02']);

    harness.service.on('POST /api/v1/time-clock/break/start', () => ({ json: breakSince(NOW) }));
    await harness.panel.sendPunch('break/start');
    harness.service.on('GET /api/v1/time-clock', () => ({ json: breakSince(NOW) }));
    harness.shell.emit(EVENT.panel_shown, null);
    await flush();
    expect(notifications(harness)).toHaveLength(1);
    harness.panel.dispose();
  });
});

describe('the status item menu', () => {
  it('is told the state and whether a punch can go now', async () => {
    const signedOut = await started({ stored: null });
    expect(signedOut.shell.callsOf(COMMAND.set_tray_menu)).toEqual([{ state: 'signed_out', punchable: true }]);
    signedOut.panel.dispose();

    const harness = await started({ stored: SESSION, clock: working() });
    expect(harness.shell.callsOf(COMMAND.set_tray_menu).at(-1)).toEqual({ state: 'clocked_in', punchable: true });
    let answer!: () => void;
    harness.service.on('POST /api/v1/time-clock/break/start', () => new Promise((resolve) => (answer = () => resolve({ json: onBreak() }))));
    const punch = harness.panel.sendPunch('break/start');
    await flush();
    expect(harness.shell.callsOf(COMMAND.set_tray_menu).at(-1)).toEqual({ state: 'clocked_in', punchable: false });
    answer();
    await punch;
    expect(harness.shell.callsOf(COMMAND.set_tray_menu).at(-1)).toEqual({ state: 'on_break', punchable: true });
    harness.panel.dispose();
  });

  it('"Clock In" punches through the panel\'s own punching, only when clocked out', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    harness.service.on('POST /api/v1/time-clock/in', () => ({ json: working() }));
    harness.shell.emit(EVENT.tray_punch, { action: 'in' });
    await flush();
    const sent = harness.service.sent('POST /api/v1/time-clock/in');
    expect(sent).toHaveLength(1);
    expect((sent[0]!.body as { client_punch_id: string }).client_punch_id).toMatch(/^[0-9a-f-]{36}$/);
    expect(text(harness.root, '.state-caption')).toBe('Working');
    // Working now: a stale "Clock In" from the menu does nothing.
    harness.shell.emit(EVENT.tray_punch, { action: 'in' });
    harness.shell.emit(EVENT.tray_punch, { action: 'out' });
    harness.shell.emit(EVENT.tray_punch, null);
    await flush();
    expect(harness.service.requests.filter((r) => r.method === 'POST' && r.path.startsWith('/api/v1/time-clock'))).toHaveLength(1);
    expect(notifications(harness)).toEqual([]);
    harness.panel.dispose();
  });

  it.each([
    ['hidden', false, 1],
    ['shown', true, 0],
  ])('a failed punch from the menu shows in the panel, and as a notification when the panel is %s', async (_name, visible, count) => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    setPageVisibility(visible ? 'visible' : 'hidden');
    harness.service.on('POST /api/v1/time-clock/in', () => ({ status: 422, json: { error: { code: 'already_clocked_in', message: 'You are already clocked in.' } } }));
    harness.shell.emit(EVENT.tray_punch, { action: 'in' });
    await flush();
    expect(text(harness.root, '.error-box')).toContain('You are already clocked in.');
    expect(notifications(harness)).toEqual(count ? [{ tag: 'punch', title: 'You are already clocked in.', actions: [] }] : []);
    // The retry keeps the punch id, as the panel's own retry does.
    harness.shell.emit(EVENT.tray_punch, { action: 'in' });
    await flush();
    const ids = harness.service.sent('POST /api/v1/time-clock/in').map((r) => (r.body as { client_punch_id: string }).client_punch_id);
    expect(ids).toHaveLength(2);
    expect(ids[0]).toBe(ids[1]);
    harness.panel.dispose();
  });

  it('a punch from the menu during a rate-limit wait sends nothing and says how long to wait', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    setPageVisibility('hidden');
    harness.panel.store.update({ rateLimitUntilMs: NOW + 29_001 });
    harness.shell.emit(EVENT.tray_punch, { action: 'in' });
    await flush();
    expect(harness.service.sent('POST /api/v1/time-clock/in')).toEqual([]);
    expect(notifications(harness)).toEqual([{ tag: 'punch', title: 'Too many requests. You can punch again in 30s.', actions: [] }]);
    expect(text(harness.root, '.wait-box') ?? harness.root.textContent).toContain('Too many requests. You can punch again in 30s.');
    harness.panel.dispose();
  });

  it.each([
    ['out', working(), ['Clock out and stop the clock?']],
    ['break/start', working(), ['Start a break and pause the clock?']],
    ['break/end', onBreak(), ['End your break and clock back in?']],
    ['break/end', working(), []],
    ['out', clockedOut(), []],
    ['in', clockedOut(), []],
  ] as const)('"%s…" from the menu opens the panel asking, when the state allows it', async (action, clock, questions) => {
    const harness = await started({ stored: SESSION, clock });
    harness.shell.emit(EVENT.tray_confirm, { action });
    await flush();
    expect(Array.from(harness.root.querySelectorAll('.confirm-question'), (q) => q.textContent)).toEqual(questions);
    expect(harness.service.requests.filter((r) => r.method === 'POST')).toEqual([]);
    harness.panel.dispose();
  });

  it('"refresh-now" (resume, network back, unlock) refreshes at once, once', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const before = harness.service.sent('GET /api/v1/time-clock').length;
    harness.shell.emit(EVENT.refresh_now, { reason: 'resume' });
    await flush();
    expect(harness.service.sent('GET /api/v1/time-clock')).toHaveLength(before + 1);
    harness.panel.dispose();
  });
});
