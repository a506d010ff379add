// Sign-in and sign-out: workspace lookup by e-mail address, login (with the
// second-factor round), storing the session through the shell, and the
// ordered sign-out.
import { emptyViewModel } from '../clock/view_model';
import { member } from '../service/api_client';
import { asText, DEVICE_NAME, login, logout, workspaceLookup, type WorkspaceRecord } from '../service/endpoints';
import type { Controller } from './controller';
import type { StoredSession } from './state';

export const NO_WORKSPACE_MESSAGE = 'We could not find a workspace for that email.';

export async function lookupWorkspaces(c: Controller, email: string): Promise<void> {
  c.errorMessage = '';
  c.busy = true;
  c.render();
  try {
    const workspaces = await workspaceLookup(c.api, c.serviceOrigin, email);
    if (workspaces.length === 0) {
      c.errorMessage = NO_WORKSPACE_MESSAGE;
      c.screen = { name: 'email' };
    } else if (workspaces.length === 1) {
      c.screen = { name: 'password', email, workspace: workspaces[0]!, twoFactor: false };
    } else {
      c.screen = { name: 'workspace', email, workspaces };
    }
  } catch (error) {
    c.reportError(error);
  }
  c.busy = false;
  c.render();
}

export async function signIn(
  c: Controller,
  email: string,
  workspace: WorkspaceRecord,
  password: string,
  code: string,
): Promise<void> {
  c.errorMessage = '';
  c.busy = true;
  c.render();
  try {
    const result = await login(c.api, workspace.baseUrl, email, password, DEVICE_NAME, code === '' ? null : code);
    if (result.kind === 'two_factor') {
      c.screen = { name: 'password', email, workspace, twoFactor: true };
      c.busy = false;
      c.render();
    } else {
      c.api.setToken(result.token);
      const session: StoredSession = {
        token: result.token,
        baseUrl: workspace.baseUrl,
        subdomain: workspace.subdomain,
        workspaceName: workspace.name,
        userName: asText(member(result.user, 'name')) ?? email,
      };
      await c.shell.invoke('save_session', { session });
      c.screen = { name: 'signedin', session, vm: emptyViewModel() };
      void c.push.tryRegister();
      await c.refresh();
    }
  } catch (error) {
    c.reportError(error);
  }
  c.busy = false;
  c.startTicking();
  c.render();
}

/** Shown after a sign-out whose stored session the keyring did not remove (a locked keyring). */
export const SIGN_OUT_KEPT_SESSION_MESSAGE =
  'Signed out, but your session could not be removed from the keyring.';

export async function signOut(c: Controller, withLogout: boolean): Promise<void> {
  if (c.signingOut) return;
  c.signingOut = true;
  try {
    await c.push.deregisterPush();
    if (withLogout && c.screen.name === 'signedin') {
      try {
        await logout(c.api, c.screen.session.baseUrl);
      } catch {
        // The token dies with the session on this side either way.
      }
    }
    c.api.setToken(null);
    let sessionKept = false;
    try {
      await c.shell.invoke('clear_session');
    } catch {
      // The keyring kept the item; the user still leaves this session, and is
      // told so. At the next start its token is refused and the panel signs out again.
      sessionKept = true;
    }
    c.resetToSignedOut();
    if (sessionKept) c.errorMessage = SIGN_OUT_KEPT_SESSION_MESSAGE;
    c.syncTray();
    c.render();
  } finally {
    c.signingOut = false;
  }
}
