// Keeping the time clock fresh: the refresh (on focus, "panel-shown", push,
// sign-in and start-up) and the scheduled poll with its failure count.
import { ApiFailure } from '../service/api_client';
import { timeClock } from '../service/endpoints';
import { beginRequest, clearErrorAfterSuccess, isCurrent, pollIntervalMs, reportError, storeRefreshAnswer, type Controller } from './controller';

export const STALE_POLL_MS = 60_000;
export const POLL_FAILURE_THRESHOLD = 3;

/** Numbers the polls of every session, so that no poll takes another's for its own. */
let lastPollNumber = 0;

/**
 * Fetches the time clock and shows it. Answers false when the session ended
 * while the request was out (nothing changed); an answer older than the one
 * shown is dropped but still counts as a success.
 */
export async function refresh(m: Controller): Promise<boolean> {
  const screen = m.store.state.screen;
  if (screen.name !== 'signedin') return false;
  const session = screen.session;
  m.store.update({ lastRefreshStartMs: m.now() });
  const seq = beginRequest(m);
  let record: unknown;
  try {
    record = await timeClock(m.api, session.baseUrl);
  } catch (error) {
    if (!isCurrent(m, session)) return false;
    throw error;
  }
  // Signed out (and maybe in again) while the answer was on its way.
  if (!isCurrent(m, session)) return false;
  if (!storeRefreshAnswer(m, session, record, seq)) clearErrorAfterSuccess(m);
  return true;
}

/** The refresh of focus, "panel-shown" and push: failures are ignored entirely. */
export function refreshAndShow(m: Controller): void {
  if (m.store.state.screen.name !== 'signedin') return;
  refresh(m).then(
    () => m.store.publish(),
    () => undefined,
  );
}

/** Polls when the interval since the last refresh began has passed; a poll stuck for a minute counts as gone. */
export async function pollIfDue(m: Controller, now: number): Promise<void> {
  const s = m.store.state;
  if (s.pollInFlight && now - s.pollStartedMs > STALE_POLL_MS) m.store.update({ pollInFlight: false });
  const screen = m.store.state.screen;
  if (screen.name !== 'signedin' || m.store.state.pollInFlight) return;
  if (now - m.store.state.lastRefreshStartMs < pollIntervalMs(m, screen.vm.state)) return;
  const session = screen.session;
  const pollNumber = ++lastPollNumber;
  m.store.update({ pollInFlight: true, pollStartedMs: now, pollNumber });
  try {
    if (await refresh(m)) {
      m.store.update({ pollFailures: 0 });
      m.store.publish();
    }
  } catch (error) {
    if (isCurrent(m, session)) {
      const pollFailures = m.store.state.pollFailures + 1;
      m.store.update({ pollFailures });
      const unauthenticated = error instanceof ApiFailure && error.api.status === 401;
      if (unauthenticated || pollFailures >= POLL_FAILURE_THRESHOLD) reportError(m, error);
      m.store.publish();
    }
  } finally {
    // A poll given up as stale (or ended by a sign-out) must not release the one that replaced it.
    if (isCurrent(m, session) && m.store.state.pollNumber === pollNumber) m.store.update({ pollInFlight: false });
    m.effects.planTick();
  }
}
