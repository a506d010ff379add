// Punching and the timer-basis change, started from the clock view.
import { saveTimerBasis } from '../clock/timer_basis';
import { punch, updateTimerBasis, type PunchAction } from '../service/endpoints';
import { rateLimitText } from '../views/clock_view';
import type { Controller } from './controller';
import { notifyIfHidden } from './desktop';
import type { TimerBasis } from './state';

export async function sendPunch(c: Controller, action: PunchAction): Promise<void> {
  if (c.screen.name !== 'signedin' || c.busy) return;
  if (c.now() < c.rateLimitUntilMs) {
    c.render();
    return;
  }
  const session = c.screen.session;
  c.errorMessage = '';
  c.confirmClockOut = false;
  c.confirmBreak = null;
  c.busy = true;
  // An id still outstanding for another action is never reused.
  if (c.pendingAction !== null && c.pendingAction !== action) c.punchIds.settle();
  c.pendingAction = action;
  c.render();
  try {
    const record = await punch(c.api, session.baseUrl, action, { clientPunchId: c.punchIds.id() });
    // After a sign-out the controller is back to its start; nothing here is ours.
    if (!c.isCurrent(session)) return;
    c.punchIds.settle();
    c.pendingAction = null;
    c.storePunchAnswer(session, record);
  } catch (error) {
    if (!c.isCurrent(session)) return;
    // The id stays outstanding so a retry of this action is recognisable.
    c.reportError(error);
  }
  c.busy = false;
  c.render();
}

export async function chooseTimerBasis(c: Controller, basis: TimerBasis): Promise<void> {
  if (c.screen.name !== 'signedin' || c.basisSaving || basis === c.activeBasis) return;
  const session = c.screen.session;
  const previous = c.activeBasis;
  c.activeBasis = basis;
  saveTimerBasis(c.storage, basis);
  c.basisSaving = true;
  c.errorMessage = '';
  c.render();
  c.syncTray();
  try {
    await updateTimerBasis(c.api, session.baseUrl, basis);
    if (!c.isCurrent(session)) return;
    // A refresh begun before the save may carry the old basis: it is older than this.
    c.supersedeEarlierRequests();
    c.clearErrorAfterSuccess();
  } catch (error) {
    if (!c.isCurrent(session)) return;
    c.activeBasis = previous;
    saveTimerBasis(c.storage, previous);
    c.reportError(error);
  }
  c.basisSaving = false;
  c.render();
  c.syncTray();
}

/** The punches each state allows from the status item's menu. */
const TRAY_PUNCHES: Record<string, readonly PunchAction[]> = {
  clocked_out: ['in'],
  clocked_in: ['break/start', 'out'],
  on_break: ['break/end', 'out'],
};

function trayAction(payload: unknown): PunchAction | null {
  const action = (payload as { action?: unknown } | null)?.action;
  return action === 'in' || action === 'out' || action === 'break/start' || action === 'break/end' ? action : null;
}

function allowedNow(c: Controller, action: PunchAction): boolean {
  return c.screen.name === 'signedin' && (TRAY_PUNCHES[c.screen.vm.state] ?? []).includes(action);
}

/**
 * "Clock In" from the menu: the panel's own punch, so the busy state, the
 * punch id and the rate limit are the same; what it leaves to say is also
 * a notification while the panel is hidden.
 */
export async function punchFromTray(c: Controller, payload: unknown): Promise<void> {
  // Only clocking in goes at once: every other punch is confirmed in the panel first.
  const action = trayAction(payload);
  if (action !== 'in' || !allowedNow(c, action) || c.busy) return;
  const now = c.now();
  if (now < c.rateLimitUntilMs) {
    await sendPunch(c, action);
    await notifyIfHidden(c, 'punch', rateLimitText(c.rateLimitUntilMs - now));
    return;
  }
  await sendPunch(c, action);
  if (c.errorMessage !== '') await notifyIfHidden(c, 'punch', c.errorMessage);
}

/** "Clock Out…", "Start Break…", "End Break…" from the menu: the panel opens asking. */
export function confirmFromTray(c: Controller, payload: unknown): void {
  const action = trayAction(payload);
  if (action === null || action === 'in' || !allowedNow(c, action)) return;
  c.confirmClockOut = action === 'out';
  c.confirmBreak = action === 'break/start' ? 'start' : action === 'break/end' ? 'end' : null;
  c.render();
}
