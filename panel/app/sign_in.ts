// Sign-in and sign-out: restoring the stored session at start-up, workspace
// lookup by e-mail address, login (with the second-factor round), storing
// the session through the shell, and the ordered sign-out.
import { emptyViewModel } from '../clock/view_model';
import { DEVICE } from '../base/build_settings';
import { member } from '../base/json';
import { COMMAND, type StoredSession } from '@generated/bridge';
import { readStoredSession } from '../store/state';
import { asText, login, logout, workspaceLookup, type WorkspaceRecord } from '../service/endpoints';
import { change, reportError, resetToSignedOut, run, type Controller } from './controller';
import { refresh } from './refresh';

export const NO_WORKSPACE_MESSAGE = 'We could not find a workspace for that email.';

/** Shown after a sign-out whose stored session the keyring did not remove (a locked keyring). */
export const SIGN_OUT_KEPT_SESSION_MESSAGE =
  'Signed out, but your session could not be removed from the keyring.';

/** Takes up the session the shell kept, if any, and shows its time clock; otherwise the email step. */
export async function restoreSession(m: Controller): Promise<void> {
  let stored: unknown = null;
  try {
    stored = await m.shell.invoke(COMMAND.load_session, {});
  } catch {
    // An unreadable keyring item leaves the user to sign in again.
    stored = null;
  }
  const session = readStoredSession(stored);
  if (!session) {
    change(m, { screen: { name: 'email' } });
    return;
  }
  m.api.setToken(session.token);
  m.store.update({ screen: { name: 'signedin', session, vm: emptyViewModel() } });
  void m.push.tryRegister();
  try {
    await refresh(m);
  } catch (error) {
    reportError(m, error);
  }
  m.store.publish();
}

export async function lookupWorkspaces(m: Controller, email: string): Promise<void> {
  await run(m, {}, async () => {
    const workspaces = await workspaceLookup(m.api, m.serviceOrigin, email);
    if (workspaces.length === 0) {
      m.store.update({ errorMessage: NO_WORKSPACE_MESSAGE, screen: { name: 'email' } });
    } else if (workspaces.length === 1) {
      m.store.update({ screen: { name: 'password', email, workspace: workspaces[0]!, twoFactor: false } });
    } else {
      m.store.update({ screen: { name: 'workspace', email, workspaces } });
    }
  });
}

export async function signIn(m: Controller, email: string, workspace: WorkspaceRecord, password: string, code: string): Promise<void> {
  await run(m, {}, async () => {
    try {
      const result = await login(m.api, workspace.baseUrl, email, password, DEVICE.name, code === '' ? null : code);
      if (result.kind === 'two_factor') {
        change(m, { screen: { name: 'password', email, workspace, twoFactor: true }, busy: false });
        return;
      }
      m.api.setToken(result.token);
      const session: StoredSession = {
        token: result.token,
        baseUrl: workspace.baseUrl,
        subdomain: workspace.subdomain,
        workspaceName: workspace.name,
        userName: asText(member(result.user, 'name')) ?? email,
      };
      await m.shell.invoke(COMMAND.save_session, { session });
      m.store.update({ screen: { name: 'signedin', session, vm: emptyViewModel() } });
      void m.push.tryRegister();
      await refresh(m);
    } finally {
      m.effects.startTicking();
    }
  });
}

export async function signOut(m: Controller, withLogout: boolean): Promise<void> {
  if (m.store.state.signingOut) return;
  m.store.update({ signingOut: true });
  try {
    await m.push.deregisterPush();
    const screen = m.store.state.screen;
    if (withLogout && screen.name === 'signedin') {
      try {
        await logout(m.api, screen.session.baseUrl);
      } catch {
        // The token dies with the session on this side either way.
      }
    }
    m.api.setToken(null);
    let sessionKept = false;
    try {
      await m.shell.invoke(COMMAND.clear_session, {});
    } catch {
      // The keyring kept the item; the user still leaves this session, and is
      // told so. At the next start its token is refused and the panel signs out again.
      sessionKept = true;
    }
    resetToSignedOut(m);
    if (sessionKept) m.store.update({ errorMessage: SIGN_OUT_KEPT_SESSION_MESSAGE });
    m.effects.syncTray();
    m.store.publish();
  } finally {
    m.store.update({ signingOut: false });
  }
}
