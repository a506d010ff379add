// Punching and the timer-basis change, started from the clock view.
import { saveTimerBasis } from '../clock/timer_basis';
import { punch, updateTimerBasis, type PunchAction } from '../service/endpoints';
import type { Controller } from './controller';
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
