// The panel's controller: the state in its store, what the actions need to
// reach the service and the shell, and the steps every action shares — the
// one wrapper for busy, message and re-render, storing answers, reporting
// failures, ending a session. Actions are functions of a `Controller`; the effects
// that follow the state (status item, tick, reminders) are reached through
// `Effects`, which the panel wires, so nothing here imports them.
import type { PunchIdHolder } from '../clock/punch_id';
import { runningTotals } from '../clock/timer';
import { loadTimerBasis, saveTimerBasis, type KeyValueStorage } from '../clock/timer_basis';
import { buildViewModel, type ClockState, type ClockViewModel } from '../clock/view_model';
import { initialState, type PanelState, type StoredSession } from '../store/state';
import type { Store } from '../store/store';
import { ApiFailure, GENERIC_FAILURE_MESSAGE, type ApiClient } from '../service/api_client';
import type { Shell } from '../shell/shell';
import type { Push } from './push';

export const POLL_WORKING_MS = 20_000;
export const POLL_CLOCKED_OUT_MS = 60_000;
export const POLL_PUSH_MS = 10 * 60_000;
/** How long past its next scheduled poll the status item's count stays believable. */
export const FRESHNESS_WINDOW_MS = 5 * 60_000;

/** What follows the state outside the page's view; the panel provides them. */
export interface Effects {
  /** Tells the status item what to show, when that changed. */
  syncTray(): void;
  /** Starts the tick anew on a grid of whole seconds from now. */
  startTicking(): void;
  /** Reschedules the tick after anything that may move what is due. */
  planTick(): void;
  /** After a refresh's answer is shown: tells of other devices' punches and gives due reminders. */
  afterRefresh(before: ClockViewModel | null, after: ClockViewModel): void;
  /** Gives the reminders due now. */
  checkReminders(): void;
  /** Ends the session without a logout call: the service refused its token. */
  endRefusedSession(): void;
  /** Puts keyboard focus on the shown control keyed `key`, wherever it was. */
  focusOn(key: string): void;
}

export interface Controller {
  readonly store: Store<PanelState>;
  readonly shell: Shell;
  readonly api: ApiClient;
  /** Where the timer basis and the reminder choices are kept; `localStorage` in the page. */
  readonly storage: KeyValueStorage | null;
  readonly serviceOrigin: string;
  /** The service's time (see `ServiceTime`): every instant the panel keeps or compares is on its clock. */
  readonly now: () => number;
  readonly push: Push;
  readonly punchIds: PunchIdHolder;
  readonly effects: Effects;
}

/** Changes the state and shows the change at once. */
export function change(m: Controller, patch: Partial<PanelState>): void {
  m.store.update(patch);
  m.store.publish();
}

export interface RunOptions {
  /** The flag that says the action is under way: `busy` unless said otherwise. */
  flag?: 'busy' | 'basisSaving';
  /** Further changes made as the action starts. */
  start?: Partial<PanelState>;
  /** The session the action belongs to: if it ends meanwhile, the action leaves everything as it is. */
  session?: StoredSession;
  /** Undoes what the start changed, when the action failed. */
  undo?: () => void;
  /** Runs after each time the change is shown (the status item may follow it). */
  shown?: () => void;
}

/**
 * The wrapper of every action that waits on the service: takes the message
 * away, raises the flag and shows it; runs `body`; turns a failure into the
 * one message shown; lowers the flag and shows the result. Answers the
 * failure it reported (undefined when there was none, or nothing was ours).
 */
export async function run(m: Controller, options: RunOptions, body: () => Promise<void>): Promise<unknown> {
  const flag = options.flag ?? 'busy';
  const { session } = options;
  change(m, { ...options.start, errorMessage: '', [flag]: true });
  options.shown?.();
  let failure: unknown;
  try {
    await body();
    // After a sign-out the state is back at its start; nothing here is ours.
    if (session && !isCurrent(m, session)) return undefined;
  } catch (error) {
    if (session && !isCurrent(m, session)) return undefined;
    options.undo?.();
    reportError(m, error);
    failure = error;
  }
  change(m, { [flag]: false });
  options.shown?.();
  return failure;
}

/** Whether `session` is still the one signed in; answers for any other are dropped. */
export function isCurrent(m: Controller, session: StoredSession): boolean {
  const screen = m.store.state.screen;
  return screen.name === 'signedin' && screen.session === session;
}

/** Turns a failure into the one message shown; a rate-limit wait starts, a 401 ends the session. */
export function reportError(m: Controller, error: unknown): void {
  if (!(error instanceof ApiFailure)) {
    m.store.update({ errorMessage: GENERIC_FAILURE_MESSAGE });
    return;
  }
  const { code, message, status, retryAfterMs } = error.api;
  m.store.update({ errorMessage: message });
  if (code === 'rate_limited' && retryAfterMs !== undefined && retryAfterMs !== 0) {
    m.store.update({ rateLimitUntilMs: m.now() + retryAfterMs, waitMessage: message });
  }
  if (status === 401 && m.store.state.screen.name === 'signedin') m.effects.endRefusedSession();
}

/** A 401 to any call of the signed-in session ends it, as one to a refresh does. */
export function signOutIfRefused(m: Controller, session: StoredSession, error: unknown): void {
  if (!isCurrent(m, session) || !(error instanceof ApiFailure) || error.api.status !== 401) return;
  reportError(m, error);
  m.store.publish();
}

/** A successful call takes any message away, except that of a wait still running. */
export function clearErrorAfterSuccess(m: Controller): void {
  const s = m.store.state;
  if (s.errorMessage === s.waitMessage && m.now() < s.rateLimitUntilMs) return;
  m.store.update({ errorMessage: '' });
}

/** The number a request takes when it begins. */
export function beginRequest(m: Controller): number {
  const seq = m.store.state.requestSeq + 1;
  m.store.update({ requestSeq: seq });
  return seq;
}

/**
 * Marks what is shown now as newer than every request begun so far: a punch
 * or basis answer is the service's word after the change, and an answer to
 * anything that began before it may predate the change.
 */
export function supersedeEarlierRequests(m: Controller): void {
  m.store.update({ storedSeq: beginRequest(m) });
}

export function pollIntervalMs(m: Controller, state: ClockState): number {
  if (m.push.isPushActive()) return POLL_PUSH_MS;
  return state === 'clocked_out' ? POLL_CLOCKED_OUT_MS : POLL_WORKING_MS;
}

/**
 * The last fetch vouches for the count until the next scheduled poll is due
 * and a grace window more, so a count is renewed before it goes stale
 * whatever the poll pace (10 minutes with push), yet dies when polls stop
 * answering.
 */
export function freshUntilMs(m: Controller, state: ClockState): number {
  const s = m.store.state;
  return s.lastFetchMs + Math.max(s.fetchIntervalMs, pollIntervalMs(m, state)) + FRESHNESS_WINDOW_MS;
}

/**
 * The estimate of the service's time moved by `stepMs` (its first answer, its
 * clock set, the machine's sleep): the instants stamped with the old estimate
 * move along, so that every wait measured from them keeps its length.
 */
export function followClockStep(m: Controller, stepMs: number): void {
  const s = m.store.state;
  const moved = (ms: number) => (ms === 0 ? 0 : ms + stepMs);
  m.store.update({
    lastRefreshStartMs: moved(s.lastRefreshStartMs),
    lastFetchMs: moved(s.lastFetchMs),
    pollStartedMs: moved(s.pollStartedMs),
    rateLimitUntilMs: moved(s.rateLimitUntilMs),
    vmAtMs: moved(s.vmAtMs),
  });
}

/** The view model as of now: while a shift runs, its totals grow with the running time. */
export function currentViewModel(m: Controller, vm: ClockViewModel, now: number): ClockViewModel {
  return { ...vm, week: runningTotals(vm, m.store.state.vmAtMs, now) };
}

function show(m: Controller, session: StoredSession, vm: ClockViewModel, now: number): void {
  m.store.update({ vmAtMs: now, screen: { name: 'signedin', session, vm } });
  clearErrorAfterSuccess(m);
  m.effects.syncTray();
}

/**
 * Shows the answer of refresh `seq` for `session`, unless the session is
 * gone or a newer answer is shown already; moves the last fetch and takes
 * the basis stored at the service. Answers whether it was stored.
 */
export function storeRefreshAnswer(m: Controller, session: StoredSession, record: unknown, seq: number): boolean {
  const s = m.store.state;
  if (!isCurrent(m, session) || seq < s.storedSeq) return false;
  const now = m.now();
  const vm = buildViewModel(record, now);
  const before = s.screen.name === 'signedin' && s.lastFetchMs !== 0 ? s.screen.vm : null;
  m.store.update({ storedSeq: seq, lastFetchMs: now, fetchIntervalMs: pollIntervalMs(m, vm.state) });
  if (vm.timerBasis !== null && !s.basisSaving && vm.timerBasis !== s.activeBasis) {
    m.store.update({ activeBasis: vm.timerBasis });
    saveTimerBasis(m.storage, vm.timerBasis);
  }
  show(m, session, vm, now);
  m.effects.afterRefresh(before, vm);
  return true;
}

/** Shows the answer to a punch for `session`, unless the session is gone; nothing older replaces it. */
export function storePunchAnswer(m: Controller, session: StoredSession, record: unknown): void {
  if (!isCurrent(m, session)) return;
  const now = m.now();
  supersedeEarlierRequests(m);
  show(m, session, buildViewModel(record, now), now);
  m.effects.checkReminders();
}

/**
 * Puts the signed-in session and any attempt back to how a new panel has
 * them, on the email step. Calls still in flight find their session gone and
 * change nothing. Kept: the sequence of requests, the reminder choices, the
 * page's visibility and the sign-out under way.
 */
export function resetToSignedOut(m: Controller): void {
  const s = m.store.state;
  m.punchIds.settle();
  m.store.update({
    ...initialState(loadTimerBasis(m.storage), s.reminderChoices),
    screen: { name: 'email' },
    requestSeq: s.requestSeq,
    storedSeq: s.storedSeq,
    pageHidden: s.pageHidden,
    signingOut: s.signingOut,
  });
  supersedeEarlierRequests(m);
}
