// The whole page for a view state: the step of the sign-in flow or the clock
// panel, and the footer under every one of them.
import type { ClockViewModel } from '../clock/view_model';
import type { ViewState } from '../store/state';
import { clockView, type ClockActions } from './clock_view';
import { footer, loadingView } from './common';
import { emailView, passwordView, workspaceView, type SignInActions } from './sign_in_views';
import type { BuiltView } from './types';

export interface PanelActions extends SignInActions, ClockActions {
  /** The footer's link: the workspace in the browser. */
  openWorkspace(): void;
}

/**
 * The view of `state` at `now`. `runningVm` is the signed-in screen's view
 * model with its totals grown to `now`.
 */
export function panelView(state: ViewState, now: number, runningVm: ClockViewModel | null, actions: PanelActions): BuiltView {
  const view = screenView(state, now, runningVm, actions);
  const signedIn = state.screen.name === 'signedin';
  return { ...view, regions: [...view.regions, footer(signedIn ? () => actions.openWorkspace() : null)] };
}

function screenView(state: ViewState, now: number, runningVm: ClockViewModel | null, actions: PanelActions): BuiltView {
  const screen = state.screen;
  switch (screen.name) {
    case 'loading':
      return loadingView();
    case 'email':
      return emailView(state.busy, state.errorMessage, actions);
    case 'workspace':
      return workspaceView(screen.email, screen.workspaces, state.errorMessage, actions);
    case 'password':
      return passwordView(screen.email, screen.workspace, screen.twoFactor, state.busy, state.errorMessage, actions);
    case 'signedin':
      return clockView(state, screen.session, runningVm ?? screen.vm, now, actions);
  }
}
