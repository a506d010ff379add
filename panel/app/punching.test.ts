// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COMMAND } from '@generated/bridge';
import { refresh } from './refresh';
import { NOW, SESSION, button, clockedOut, deferred, flush, hasButton, onBreak, started, text, working, type Answer, type Harness } from './testing';

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
});

const PUNCH = (action: string) => `POST /api/v1/time-clock/${action}`;

function punchIds(harness: Harness, action: string): string[] {
  return harness.service.sent(PUNCH(action)).map((r) => (r.body as { client_punch_id: string }).client_punch_id);
}

describe('clock view buttons', () => {
  it('clocked out: "Clock in" punches at once, without a confirmation', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    harness.service.on(PUNCH('in'), () => ({ json: working() }));
    expect(hasButton(harness.root, 'Start break')).toBe(false);
    expect(harness.root.querySelector('.worked-time')).toBeNull();
    const clockIn = button(harness.root, 'Clock in');
    expect(clockIn.classList.contains('go')).toBe(true);
    clockIn.click();
    await flush();
    expect(harness.service.sent(PUNCH('in'))[0]!.body).toMatchObject({ source: 'desktop' });
    expect(text(harness.root, '.state-caption')).toBe('Working');
  });

  it('clocked in: clocking out and starting a break each ask first, and opening one closes the other', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    button(harness.root, 'Clock out').click();
    expect(text(harness.root, '.confirm-question')).toBe('Clock out and stop the clock?');
    button(harness.root, 'Start break').click();
    expect(Array.from(harness.root.querySelectorAll('.confirm-question'), (q) => q.textContent)).toEqual(['Start a break and pause the clock?']);
    button(harness.root, 'Keep going').click();
    expect(harness.root.querySelector('.confirmation')).toBeNull();
    button(harness.root, 'Clock out').click();
    button(harness.root, 'Keep working').click();
    expect(harness.root.querySelector('.confirmation')).toBeNull();
    expect(harness.service.sent(PUNCH('out'))).toEqual([]);
  });

  it('on a break: caption, dimmed time, break box, warning "End break" that asks first', async () => {
    const harness = await started({ stored: SESSION, clock: onBreak() });
    expect(text(harness.root, '.state-caption')).toBe('On break');
    expect(harness.root.querySelector('.worked-time')!.classList.contains('paused')).toBe(true);
    expect(text(harness.root, '.break-label')).toBe('Break');
    expect(harness.root.querySelectorAll('.zs .z')).toHaveLength(5);
    expect(harness.root.querySelector('.zs')!.getAttribute('aria-hidden')).toBe('true');
    const end = button(harness.root, 'End break');
    expect(end.classList.contains('warn')).toBe(true);
    end.click();
    expect(text(harness.root, '.confirm-question')).toBe('End your break and clock back in?');
    harness.service.on(PUNCH('break/end'), () => ({ json: working() }));
    button(harness.root, 'End break').click();
    await flush();
    expect(harness.service.sent(PUNCH('break/end'))).toHaveLength(1);
    expect(text(harness.root, '.state-caption')).toBe('Working');
  });

  it('while a break starts, the break button says so and every punch button is disabled', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    const answer = deferred<Answer>();
    harness.service.on(PUNCH('break/start'), () => answer.promise);
    button(harness.root, 'Start break').click();
    button(harness.root, 'Start break').click();
    await flush();
    expect(button(harness.root, 'Starting break...').disabled).toBe(true);
    expect(button(harness.root, 'Clock out').disabled).toBe(true);
    answer.resolve({ json: onBreak() });
    await flush();
    expect(button(harness.root, 'End break').disabled).toBe(false);
  });

  it('a confirmation left open hides when the state changes under it, and shows again when it returns', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    button(harness.root, 'Clock out').click();
    harness.service.on('GET /api/v1/time-clock', () => ({ json: clockedOut() }));
    await refresh(harness.panel.controller);
    harness.panel.store.publish();
    expect(harness.root.querySelector('.confirmation')).toBeNull();
    expect(harness.panel.state.confirmClockOut).toBe(true);
  });
});

describe('sendPunch', () => {
  async function failOnce(harness: Harness, action: string) {
    let calls = 0;
    harness.service.on(PUNCH(action), () => (++calls === 1 ? { status: 503, json: { message: 'Busy' } } : { json: clockedOut() }));
  }

  it('a failed clock-out keeps its id: the retry sends the same one', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    await failOnce(harness, 'out');
    await harness.panel.sendPunch('out');
    expect(text(harness.root, '.error-box')).toBe('Busy');
    expect(text(harness.root, '.state-caption')).toBe('Working');
    await harness.panel.sendPunch('out');
    const [first, second] = punchIds(harness, 'out');
    expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(second).toBe(first);
    expect(harness.panel.state.pendingAction).toBeNull();
  });

  it('another action in between draws a new id, and so does the next clock-out', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.service.on(PUNCH('out'), () => ({ status: 503, json: { message: 'Busy' } }));
    harness.service.on(PUNCH('break/start'), () => ({ status: 503, json: { message: 'Busy' } }));
    await harness.panel.sendPunch('out');
    await harness.panel.sendPunch('break/start');
    await harness.panel.sendPunch('out');
    const [out1, out2] = punchIds(harness, 'out');
    const [brk] = punchIds(harness, 'break/start');
    expect(new Set([out1, brk, out2]).size).toBe(3);
  });

  it('a success settles the id: the next punch of the same action draws a new one', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    harness.service.on(PUNCH('in'), () => ({ json: clockedOut() }));
    await harness.panel.sendPunch('in');
    await harness.panel.sendPunch('in');
    const [a, b] = punchIds(harness, 'in');
    expect(a).not.toBe(b);
  });

  it('a punch moves neither the last refresh start nor the last fetch', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    harness.service.on(PUNCH('in'), () => ({ json: working() }));
    const { lastRefreshStartMs, lastFetchMs } = harness.panel.state;
    vi.setSystemTime(NOW + 5_000);
    await harness.panel.sendPunch('in');
    expect([harness.panel.state.lastRefreshStartMs, harness.panel.state.lastFetchMs]).toEqual([lastRefreshStartMs, lastFetchMs]);
    // Fetched while clocked out: that fetch was given the 60-s poll interval and the grace after it.
    expect(harness.shell.callsOf(COMMAND.set_tray_clock).at(-1)).toMatchObject({ running: true, freshUntilMs: lastFetchMs + 60_000 + 300_000 });
  });

  it('an answer arriving after the sign-out is dropped', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut() });
    const answer = deferred<Answer>();
    harness.service.on(PUNCH('in'), () => answer.promise);
    const punching = harness.panel.sendPunch('in');
    await flush();
    await harness.panel.signOut();
    answer.resolve({ json: working() });
    await punching;
    expect(harness.panel.state.screen.name).toBe('email');
    expect(harness.panel.state.busy).toBe(false);
    expect(harness.shell.callsOf(COMMAND.set_tray_state).at(-1)).toMatchObject({ tooltip: 'Vantro - Signed out' });
  });

  it('a 401 to a punch signs out without a logout call', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.service.on(PUNCH('out'), () => ({ status: 401, json: {} }));
    await harness.panel.sendPunch('out');
    await flush();
    expect(harness.panel.state.screen.name).toBe('email');
    expect(harness.panel.state.errorMessage).toBe('');
    expect(harness.service.sent('POST /api/v1/auth/logout')).toEqual([]);
  });
});

describe('rate limit', () => {
  it.each([
    [30_000, '30'],
    [29_001, '30'],
    [29_000, '29'],
    [1, '1'],
  ])('with %i ms left the wait box says %ss', async (remaining, seconds) => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.panel.store.update({ rateLimitUntilMs: NOW + remaining });
    harness.panel.store.publish();
    expect(text(harness.root, '.wait-box')).toBe(`Too many requests. You can punch again in ${seconds}s.`);
  });

  it('a rate-limited punch blocks punching until the deadline, counting down', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.service.on(PUNCH('out'), () => ({ status: 429, json: { message: 'Too many requests' }, headers: { 'Retry-After': '30' } }));
    await harness.panel.sendPunch('out');
    expect(text(harness.root, '.wait-box')).toBe('Too many requests. You can punch again in 30s.');
    // Unavailable, and still focusable: the refused button keeps focus and tells the wait.
    for (const label of ['Clock out', 'Start break']) {
      expect(button(harness.root, label).getAttribute('aria-disabled')).toBe('true');
      expect(button(harness.root, label).disabled).toBe(false);
      button(harness.root, label).click();
    }
    expect(harness.root.querySelector('.confirmation')).toBeNull();
    await harness.panel.sendPunch('out');
    expect(harness.service.sent(PUNCH('out'))).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(text(harness.root, '.wait-box')).toBe('Too many requests. You can punch again in 29s.');
    await vi.advanceTimersByTimeAsync(29_000);
    expect(harness.root.querySelector('.wait-box')).toBeNull();
    expect(button(harness.root, 'Clock out').hasAttribute('aria-disabled')).toBe(false);
  });
});

describe('week summary', () => {
  it('without days of work: no chevron, disabled, presses ignored', async () => {
    const harness = await started({ stored: SESSION, clock: clockedOut({ week_summary: { worked_minutes: 0, days: [{ date: '2025-01-06', worked_minutes: 0, entries_count: 0 }] } }) });
    const row = harness.root.querySelector<HTMLButtonElement>('.week-row')!;
    expect(row.disabled).toBe(true);
    expect(row.querySelector('.chevron')).toBeNull();
    expect(text(harness.root, '.week-total')).toBe('0m');
    harness.panel.toggleWeek();
    expect(harness.panel.state.weekOpen).toBe(false);
  });

  it('opens to the days with work, labelled and in order', async () => {
    const week = {
      worked_minutes: 185,
      days: [
        { date: '2025-01-06', worked_minutes: 125, entries_count: 1 },
        { date: '2025-01-07', worked_minutes: 0, entries_count: 0 },
        { date: '2025-01-08', worked_minutes: 0, entries_count: 1 },
        { date: '2025-01-09', worked_minutes: 60, entries_count: 2 },
      ],
    };
    const harness = await started({ stored: SESSION, clock: working({ week_summary: week }) });
    const row = harness.root.querySelector<HTMLButtonElement>('.week-row')!;
    expect(row.getAttribute('aria-expanded')).toBe('false');
    expect(text(harness.root, '.week-total')).toBe('3h 5m');
    row.click();
    const days = Array.from(harness.root.querySelectorAll('.day-row'), (d) => [d.querySelector('.day-label')!.textContent, d.querySelector('.day-minutes')!.textContent]);
    expect(days).toEqual([
      ['Mon 6 Jan', '2h 5m'],
      ['Wed 8 Jan', '0m'],
      ['Thu 9 Jan', '1h'],
    ]);
    expect(harness.root.querySelector('.week-row')!.getAttribute('aria-expanded')).toBe('true');
  });
});

describe('settings menu and chooseTimerBasis', () => {
  async function menuOpen(clock: unknown = working()): Promise<Harness> {
    const harness = await started({ stored: SESSION, clock });
    button(harness.root, 'Settings').click();
    return harness;
  }
  const radio = (harness: Harness, basis: string) => harness.root.querySelector<HTMLInputElement>(`input[type=radio][value=${basis}]`)!;

  it('shows the question as the label of a radio group with the two options', async () => {
    const harness = await menuOpen();
    const group = harness.root.querySelector('[role=radiogroup]')!;
    const question = harness.root.querySelector(`#${group.getAttribute('aria-labelledby')}`);
    expect(question?.textContent).toBe('What the timer counts');
    expect(Array.from(group.querySelectorAll('.option-label'), (l) => l.textContent)).toEqual(['Since you clocked in', 'Everything worked today']);
    expect(radio(harness, 'entry').checked).toBe(true);
    expect(button(harness.root, 'Settings').getAttribute('aria-expanded')).toBe('true');
  });

  it('choosing a basis applies it at once, saves it, and leaves the menu open', async () => {
    const harness = await menuOpen(working({ today_worked_seconds: 7200 }));
    harness.service.on('PUT /api/v1/me/preferences', () => ({ json: {} }));
    radio(harness, 'today').click();
    expect(text(harness.root, '.worked-time')).toBe('4:45:00');
    expect(harness.storage.data.get('vantro.timer_basis')).toBe('today');
    expect(radio(harness, 'entry').disabled).toBe(true);
    await flush();
    expect(harness.service.sent('PUT /api/v1/me/preferences')[0]!.body).toEqual({ timer_basis: 'today' });
    expect(harness.root.querySelector('.settings-menu')).not.toBeNull();
    expect(radio(harness, 'today').checked).toBe(true);
    expect(harness.shell.callsOf(COMMAND.set_tray_clock).at(-1)).toMatchObject({ earlierMs: 7_200_000 - 900_000 });
  });

  it('choosing the basis already chosen, or another during a save, sends nothing more', async () => {
    const harness = await menuOpen();
    const save = deferred<Answer>();
    harness.service.on('PUT /api/v1/me/preferences', () => save.promise);
    await harness.panel.chooseTimerBasis('entry');
    void harness.panel.chooseTimerBasis('today');
    await harness.panel.chooseTimerBasis('entry');
    await flush();
    expect(harness.service.sent('PUT /api/v1/me/preferences')).toHaveLength(1);
  });

  it('a failed save puts the previous option back and shows the message', async () => {
    const harness = await menuOpen();
    harness.service.on('PUT /api/v1/me/preferences', () => ({ status: 422, json: { message: 'Not allowed' } }));
    radio(harness, 'today').click();
    await flush();
    expect(harness.panel.state.activeBasis).toBe('entry');
    expect(harness.storage.data.get('vantro.timer_basis')).toBe('entry');
    expect(radio(harness, 'entry').checked).toBe(true);
    expect(text(harness.root, '.error-box')).toBe('Not allowed');
  });

  it('the settings button closes the menu', async () => {
    const harness = await menuOpen();
    button(harness.root, 'Settings').click();
    expect(harness.root.querySelector('.settings-menu')).toBeNull();
  });
});
