// Commands from the desktop ("vantro --clock-in", the desktop entry's
// actions), which the shell hands over as "desktop-command" events and waits
// on: the same punch as the menu's "Clock In", the same confirmations as its
// other punches, and an answer for each, since the command prints it.
import type { ClockState, DesktopCommand, DesktopOutcome } from '@generated/bridge';
import { COMMAND } from '@generated/bridge';
import type { ClockState as ViewClockState } from '../clock/view_model';
import { ApiFailure } from '../service/api_client';
import type { PunchAction } from '../service/endpoints';
import { reportError, type Controller } from './controller';
import { TRAY_PUNCHES, clockInFromTray, confirmFromTray } from './punching';
import { refresh } from './refresh';

/** What the command prints comes from this (the shell words it). */
export interface DesktopAnswer {
  readonly outcome: DesktopOutcome;
  /** For rate_limited: the seconds left. */
  readonly secondsLeft: number;
  /** For refused: the service's message. */
  readonly detail: string;
}

/** What a command does in the state the panel is in: punch, ask, or answer at once. */
export type DesktopStep =
  | { readonly kind: 'punch' }
  | { readonly kind: 'confirm'; readonly action: PunchAction }
  | { readonly kind: 'answer'; readonly answer: DesktopAnswer };

/** The part of the panel's state a command's step depends on. */
export interface DesktopSituation {
  /** The clock's state, or null while signed out. */
  readonly clock: ViewClockState | null;
  readonly busy: boolean;
  /** How long the service's rate limit still holds; 0 or less when it does not. */
  readonly rateLimitLeftMs: number;
}

const ACTIONS: Record<Exclude<DesktopCommand, 'open'>, PunchAction> = {
  clock_in: 'in',
  start_break: 'break/start',
  end_break: 'break/end',
  clock_out: 'out',
};

function answer(outcome: DesktopOutcome, secondsLeft = 0, detail = ''): DesktopAnswer {
  return { outcome, secondsLeft, detail };
}

function secondsOf(ms: number): number {
  return Math.max(1, Math.ceil(ms / 1000));
}

/**
 * The menu's rules: "open" always opens; signed out, the sign-in is shown;
 * a punch the state does not offer, one while another is under way, or one
 * within the rate limit is refused; clocking in goes at once, the rest ask.
 */
export function desktopStep(command: DesktopCommand, s: DesktopSituation): DesktopStep {
  if (command === 'open') return { kind: 'answer', answer: answer('opened') };
  if (s.clock === null) return { kind: 'answer', answer: answer('signed_out') };
  const action = ACTIONS[command];
  if (!(TRAY_PUNCHES[s.clock] ?? []).includes(action)) return { kind: 'answer', answer: answer('not_now') };
  if (s.busy) return { kind: 'answer', answer: answer('in_flight') };
  if (s.rateLimitLeftMs > 0) return { kind: 'answer', answer: answer('rate_limited', secondsOf(s.rateLimitLeftMs)) };
  return action === 'in' ? { kind: 'punch' } : { kind: 'confirm', action };
}

/**
 * What became of a clock-in the service was asked for: its failure (as
 * `run` reported it, undefined for none) and the state after it.
 */
export function punchAnswer(failure: unknown, after: DesktopSituation): DesktopAnswer {
  if (failure === undefined) {
    // Recorded, or the session ended meanwhile: the state says which.
    if (after.clock === null) return answer('signed_out');
    return answer(after.clock === 'clocked_out' ? 'refused' : 'punched');
  }
  if (!(failure instanceof ApiFailure)) return answer('refused');
  const { code, status, message } = failure.api;
  if (status === 401) return answer('signed_out');
  if (code === 'network_error') return answer('offline');
  if (code === 'rate_limited') return answer('rate_limited', secondsOf(after.rateLimitLeftMs));
  return answer('refused', 0, message);
}

function situation(m: Controller): DesktopSituation {
  const s = m.store.state;
  return {
    clock: s.screen.name === 'signedin' ? s.screen.vm.state : null,
    busy: s.busy,
    rateLimitLeftMs: s.rateLimitUntilMs - m.now(),
  };
}

/**
 * Reads the clock when the panel has not yet (its first read at start-up
 * failed): a punch is never chosen from a state the service did not tell.
 * Answers why not when it still cannot.
 */
async function readClockIfUnknown(m: Controller): Promise<DesktopAnswer | null> {
  const s = m.store.state;
  if (s.screen.name !== 'signedin' || s.lastFetchMs !== 0) return null;
  try {
    await refresh(m);
  } catch (error) {
    reportError(m, error);
    m.store.publish();
    return punchAnswer(error, situation(m));
  }
  return null;
}

async function act(m: Controller, command: DesktopCommand): Promise<DesktopAnswer> {
  if (command !== 'open') {
    const unknown = await readClockIfUnknown(m);
    if (unknown) return unknown;
  }
  const step = desktopStep(command, situation(m));
  switch (step.kind) {
    case 'answer':
      return step.answer;
    case 'confirm':
      confirmFromTray(m, { action: step.action });
      return answer('confirming');
    case 'punch': {
      const failure = await clockInFromTray(m);
      return punchAnswer(failure, situation(m));
    }
  }
}

function reportedState(m: Controller): ClockState {
  const screen = m.store.state.screen;
  return screen.name === 'signedin' ? screen.vm.state : 'signed_out';
}

/** Acts on one command and answers it; never fails (an answer the shell refuses is the command's "no answer"). */
export async function runDesktopCommand(m: Controller, payload: { id: string; command: string }): Promise<void> {
  const command = payload.command as DesktopCommand;
  if (command !== 'open' && !(command in ACTIONS)) return;
  let outcome: DesktopAnswer;
  try {
    outcome = await act(m, command);
  } catch {
    outcome = answer('refused');
  }
  await m.shell
    .invoke(COMMAND.answer_desktop_command, { id: payload.id, state: reportedState(m), ...outcome })
    .catch(() => undefined);
}
