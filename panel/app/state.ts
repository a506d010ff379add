// The panel's screen state and the read-only picture of the controller that
// the views are built from.
import type { TimerBasis } from '../clock/timer_basis';
import type { ClockViewModel } from '../clock/view_model';
import type { PunchAction, WorkspaceRecord } from '../service/endpoints';
import type { ReminderChoices } from './reminders';

export type { TimerBasis };

/** The signed-in session as the shell keeps it in the keyring. */
export interface StoredSession {
  token: string;
  baseUrl: string;
  subdomain: string;
  workspaceName: string;
  userName: string;
}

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

/** What the views read: the screen and the controller fields that shape them. */
export interface PanelState {
  readonly screen: Screen;
  readonly busy: boolean;
  readonly errorMessage: string;
  readonly rateLimitUntilMs: number;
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

/** The punch action whose request is in flight, if any. */
export function inFlightAction(state: PanelState): PunchAction | null {
  return state.busy ? state.pendingAction : null;
}

/** Reads a stored session answered by the shell; anything but five texts is no session. */
export function readStoredSession(value: unknown): StoredSession | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  const keys = ['token', 'baseUrl', 'subdomain', 'workspaceName', 'userName'] as const;
  if (!keys.every((key) => typeof record[key] === 'string')) return null;
  return {
    token: record.token as string,
    baseUrl: record.baseUrl as string,
    subdomain: record.subdomain as string,
    workspaceName: record.workspaceName as string,
    userName: record.userName as string,
  };
}
