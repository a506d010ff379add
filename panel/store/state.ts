// The panel's state: one immutable record, replaced through the store on
// every change. `ViewState` is the part the views read; the rest is the
// bookkeeping of the refresh loop, the rate limit and the requests in flight.
import type { StoredSession } from '@generated/bridge';
import { STORED_SESSION_FIELDS } from '@generated/bridge';
import type { ReminderChoices } from '../clock/reminders';
import type { TimerBasis } from '../clock/timer_basis';
import type { ClockViewModel } from '../clock/view_model';
import type { PunchAction, WorkspaceRecord } from '../service/endpoints';

export type { StoredSession, TimerBasis };

export type Screen =
  | { readonly name: 'loading' }
  | { readonly name: 'email' }
  | { readonly name: 'workspace'; readonly email: string; readonly workspaces: readonly WorkspaceRecord[] }
  | {
      readonly name: 'password';
      readonly email: string;
      readonly workspace: WorkspaceRecord;
      readonly twoFactor: boolean;
    }
  | { readonly name: 'signedin'; readonly session: StoredSession; readonly vm: ClockViewModel };

export type BreakConfirmation = 'start' | 'end';

/**
 * Everything the views read, and nothing else: the view is rebuilt exactly
 * when this changes (compared member by member), so a view cannot show a
 * field that does not rebuild it. The running times are not here: the tick
 * rewrites them in place.
 */
export interface ViewState {
  readonly screen: Screen;
  readonly busy: boolean;
  readonly errorMessage: string;
  /** When the rate-limit wait ends; 0 when none runs. */
  readonly rateLimitUntilMs: number;
  /** Whether a rate-limit wait runs at the moment the view is built. */
  readonly rateLimited: boolean;
  readonly menuOpen: boolean;
  readonly weekOpen: boolean;
  readonly confirmClockOut: boolean;
  readonly confirmBreak: BreakConfirmation | null;
  readonly pendingAction: PunchAction | null;
  readonly activeBasis: TimerBasis;
  readonly basisSaving: boolean;
  /** When the long-shift and long-break reminders come (0: off). */
  readonly reminderChoices: ReminderChoices;
}

export interface PanelState extends Omit<ViewState, 'rateLimited'> {
  /** The message of the rate-limit wait that runs, so it can go when the wait ends. */
  readonly waitMessage: string;
  /** Whether the page is hidden (the panel window is not shown), as the page was last told. */
  readonly pageHidden: boolean;
  readonly lastRefreshStartMs: number;
  readonly lastFetchMs: number;
  /**
   * The poll interval in force when the last fetch arrived: the count stays
   * fresh for the longer of it and the current interval, so losing push
   * never cuts short the freshness a fetch was given.
   */
  readonly fetchIntervalMs: number;
  /** When the shown view model was built (its totals are the service's as of then). */
  readonly vmAtMs: number;
  readonly pollInFlight: boolean;
  readonly pollStartedMs: number;
  /** Which poll `pollInFlight` belongs to (its start may move with the service's clock). */
  readonly pollNumber: number;
  readonly pollFailures: number;
  /** Numbers every request that can store an answer, in the order they began. */
  readonly requestSeq: number;
  /** The number of the shown answer; an answer numbered lower is older and is dropped. */
  readonly storedSeq: number;
  /** A sign-out is under way; a second one (say, two 401s) waits for nothing and does nothing. */
  readonly signingOut: boolean;
}

/** The state of a panel that has just started, or has just been signed out (on its email step). */
export function initialState(activeBasis: TimerBasis, reminderChoices: ReminderChoices): PanelState {
  return {
    screen: { name: 'loading' },
    busy: false,
    errorMessage: '',
    rateLimitUntilMs: 0,
    menuOpen: false,
    weekOpen: false,
    confirmClockOut: false,
    confirmBreak: null,
    pendingAction: null,
    activeBasis,
    basisSaving: false,
    reminderChoices,
    waitMessage: '',
    pageHidden: false,
    lastRefreshStartMs: 0,
    lastFetchMs: 0,
    fetchIntervalMs: 0,
    vmAtMs: 0,
    pollInFlight: false,
    pollStartedMs: 0,
    pollNumber: 0,
    pollFailures: 0,
    requestSeq: 0,
    storedSeq: 0,
    signingOut: false,
  };
}

/** What the views are built from at `now`. */
export function viewState(state: PanelState, now: number): ViewState {
  // Only the clock view shows a rate-limit wait: a deadline passing on a
  // sign-in step must not rebuild it (and clear what is being typed).
  const signedIn = state.screen.name === 'signedin';
  return {
    screen: state.screen,
    busy: state.busy,
    errorMessage: state.errorMessage,
    rateLimitUntilMs: signedIn ? state.rateLimitUntilMs : 0,
    rateLimited: signedIn && now < state.rateLimitUntilMs,
    menuOpen: state.menuOpen,
    weekOpen: state.weekOpen,
    confirmClockOut: state.confirmClockOut,
    confirmBreak: state.confirmBreak,
    pendingAction: state.pendingAction,
    activeBasis: state.activeBasis,
    basisSaving: state.basisSaving,
    reminderChoices: state.reminderChoices,
  };
}

/** The punch action whose request is in flight, if any. */
export function inFlightAction(state: Pick<ViewState, 'busy' | 'pendingAction'>): PunchAction | null {
  return state.busy ? state.pendingAction : null;
}

/** Reads a stored session answered by the shell; anything but the session's texts is no session. */
export function readStoredSession(value: unknown): StoredSession | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  const session: Partial<Record<keyof StoredSession, string>> = {};
  for (const field of STORED_SESSION_FIELDS) {
    const text = record[field];
    if (typeof text !== 'string') return null;
    session[field] = text;
  }
  return session as StoredSession;
}
