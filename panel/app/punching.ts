// Punching and the timer-basis change, from the clock view and from the
// status item's menu.
import { saveTimerBasis, type TimerBasis } from '../clock/timer_basis';
import { punch, updateTimerBasis, type PunchAction } from '../service/endpoints';
import { rateLimitText, SAFE_ANSWER_KEYS } from '../views/clock_view';
import { notifyIfHidden } from './desktop';
import { change, clearErrorAfterSuccess, isCurrent, run, storePunchAnswer, supersedeEarlierRequests, type Controller } from './controller';

/** Answers the punch's failure, as `run` reported it (undefined on success or when nothing was sent). */
export async function sendPunch(m: Controller, action: PunchAction): Promise<unknown> {
  const s = m.store.state;
  if (s.screen.name !== 'signedin' || s.busy) return undefined;
  if (m.now() < s.rateLimitUntilMs) {
    m.store.publish();
    return undefined;
  }
  const session = s.screen.session;
  // An id still outstanding for another action is never reused.
  if (s.pendingAction !== null && s.pendingAction !== action) m.punchIds.settle();
  const start = { confirmClockOut: false, confirmBreak: null, pendingAction: action };
  // On failure the id stays outstanding, so a retry of this action is recognisable.
  return run(m, { session, start }, async () => {
    const record = await punch(m.api, session.baseUrl, action, { clientPunchId: m.punchIds.id() });
    if (!isCurrent(m, session)) return;
    m.punchIds.settle();
    m.store.update({ pendingAction: null });
    storePunchAnswer(m, session, record);
  });
}

export async function chooseTimerBasis(m: Controller, basis: TimerBasis): Promise<void> {
  const s = m.store.state;
  if (s.screen.name !== 'signedin' || s.basisSaving || basis === s.activeBasis) return;
  const session = s.screen.session;
  const previous = s.activeBasis;
  saveTimerBasis(m.storage, basis);
  const undo = () => {
    m.store.update({ activeBasis: previous });
    saveTimerBasis(m.storage, previous);
  };
  await run(m, { flag: 'basisSaving', session, start: { activeBasis: basis }, undo, shown: () => m.effects.syncTray() }, async () => {
    await updateTimerBasis(m.api, session.baseUrl, basis);
    if (!isCurrent(m, session)) return;
    // A refresh begun before the save may carry the old basis: it is older than this.
    supersedeEarlierRequests(m);
    clearErrorAfterSuccess(m);
  });
}

/** The punches each state allows from the status item's menu (and from the desktop's commands). */
export const TRAY_PUNCHES: Record<string, readonly PunchAction[]> = {
  clocked_out: ['in'],
  clocked_in: ['break/start', 'out'],
  on_break: ['break/end', 'out'],
};

function trayAction(payload: unknown): PunchAction | null {
  const action = (payload as { action?: unknown } | null)?.action;
  return action === 'in' || action === 'out' || action === 'break/start' || action === 'break/end' ? action : null;
}

function allowedNow(m: Controller, action: PunchAction): boolean {
  const screen = m.store.state.screen;
  return screen.name === 'signedin' && (TRAY_PUNCHES[screen.vm.state] ?? []).includes(action);
}

/**
 * "Clock In" from the menu: the panel's own punch, so the busy state, the
 * punch id and the rate limit are the same; what it leaves to say is also
 * a notification while the panel is hidden.
 */
export async function punchFromTray(m: Controller, payload: unknown): Promise<void> {
  // Only clocking in goes at once: every other punch is confirmed in the panel first.
  const action = trayAction(payload);
  if (action !== 'in' || !allowedNow(m, action) || m.store.state.busy) return;
  await clockInFromTray(m);
}

/** The menu's "Clock In" once allowed; answers the punch's failure (undefined on success). */
export async function clockInFromTray(m: Controller): Promise<unknown> {
  const now = m.now();
  const waitUntilMs = m.store.state.rateLimitUntilMs;
  const failure = await sendPunch(m, 'in');
  if (now < waitUntilMs) notifyIfHidden(m, 'punch', rateLimitText(waitUntilMs - now));
  else if (m.store.state.errorMessage !== '') notifyIfHidden(m, 'punch', m.store.state.errorMessage);
  return failure;
}

/**
 * "Clock Out…", "Start Break…", "End Break…" from the menu: the panel opens
 * asking, with focus on the question's safe answer, as when its own button
 * asks.
 */
export function confirmFromTray(m: Controller, payload: unknown): void {
  const action = trayAction(payload);
  if (action === null || action === 'in' || !allowedNow(m, action)) return;
  change(m, {
    confirmClockOut: action === 'out',
    confirmBreak: action === 'break/start' ? 'start' : action === 'break/end' ? 'end' : null,
  });
  m.effects.focusOn(action === 'out' ? SAFE_ANSWER_KEYS.clockOut : SAFE_ANSWER_KEYS.break);
}
