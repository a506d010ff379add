// The three sign-in steps: e-mail address, workspace choice, password (and
// second-factor code). Fields start empty each time a step is built; the
// focused one, keyed, stays with what was typed while its answer is awaited.
import type { WorkspaceRecord } from '../service/endpoints';
import { errorBox, header, outcomeDescription, SUBTITLE_ID } from './common';
import { el } from './dom';
import { FOCUS_KEY, type BuiltView } from './types';

export const EMAIL_PLACEHOLDER = 'you@company.com';
/** What a screen reader is told as the password step opens. */
export const PASSWORD_PROMPT = 'Enter your password';

export interface SignInActions {
  /** Continue pressed, or Enter in the field; given the field's text as typed. */
  continueWithEmail(text: string): void;
  chooseWorkspace(workspace: WorkspaceRecord): void;
  /** Sign in pressed, or Enter in a field; the code is empty without the second-factor step. */
  submitPassword(password: string, code: string): void;
  back(): void;
}

// The code field is described by the message and the subtitle; the web view
// leaves the text of the just-made error box out of a description naming two
// elements, so the message is repeated, unseen, beside the field.
const CODE_MESSAGE_ID = 'code-message';

/**
 * The text of the field named `name` in the step around `control`, as the
 * page holds it now: a focused field can outlive the view that built it (see
 * app/focus.ts), so a step reads its fields when it sends, not through the
 * elements it made.
 */
function fieldValue(control: Element, name: string): string {
  return control.closest('.body')?.querySelector<HTMLInputElement>(`input[name="${name}"]`)?.value ?? '';
}

const onEnter = (action: () => void) => (event: Event) => {
  if ((event as KeyboardEvent).key === 'Enter') {
    event.preventDefault();
    action();
  }
};

export function emailView(busy: boolean, errorMessage: string, actions: SignInActions): BuiltView {
  const field = el('input', {
    class: 'field',
    type: 'email',
    name: 'email',
    autocomplete: 'username',
    placeholder: EMAIL_PLACEHOLDER,
    'aria-label': 'Work email',
    'aria-describedby': outcomeDescription(errorMessage),
    spellcheck: 'false',
    [FOCUS_KEY]: 'email',
  });
  const submit = (from: Element) => actions.continueWithEmail(fieldValue(from, 'email'));
  field.addEventListener('keydown', onEnter(() => submit(field)));
  return {
    regions: [
      header('Sign in', 'Enter your work email'),
      errorBox(errorMessage),
      el(
        'main',
        { class: 'body' },
        field,
        el(
          'button',
          { type: 'button', class: 'button primary', disabled: busy, onclick: (event: Event) => submit(event.currentTarget as Element) },
          busy ? 'Checking...' : 'Continue',
        ),
      ),
    ],
    live: {},
    focus: field,
  };
}

export function workspaceView(
  email: string,
  workspaces: readonly WorkspaceRecord[],
  errorMessage: string,
  actions: SignInActions,
): BuiltView {
  const choices = workspaces.map((workspace) =>
    el('button', { type: 'button', class: 'button plain workspace-choice', onclick: () => actions.chooseWorkspace(workspace) }, workspace.name),
  );
  return {
    regions: [
      header('Choose workspace', email),
      errorBox(errorMessage),
      el(
        'main',
        { class: 'body' },
        ...choices,
      ),
    ],
    live: {},
    focus: choices[0],
  };
}

export function passwordView(
  email: string,
  workspace: WorkspaceRecord,
  twoFactor: boolean,
  busy: boolean,
  errorMessage: string,
  actions: SignInActions,
): BuiltView {
  const password = el('input', {
    class: 'field',
    type: 'password',
    name: 'password',
    autocomplete: 'current-password',
    placeholder: 'Password',
    'aria-label': 'Password',
    'aria-describedby': twoFactor ? undefined : outcomeDescription(errorMessage),
    // Another key with the code: focus moves on to the code field as that step opens.
    [FOCUS_KEY]: twoFactor ? 'password-with-code' : 'password',
  });
  const code = twoFactor
    ? el('input', {
        class: 'field',
        type: 'text',
        name: 'code',
        inputmode: 'numeric',
        autocomplete: 'one-time-code',
        placeholder: '2FA code',
        'aria-label': '2FA code',
        'aria-describedby': [errorMessage !== '' && CODE_MESSAGE_ID, SUBTITLE_ID].filter(Boolean).join(' '),
        [FOCUS_KEY]: 'code',
      })
    : null;
  const submit = (from: Element) =>
    actions.submitPassword(fieldValue(from, 'password'), twoFactor ? fieldValue(from, 'code') : '');
  password.addEventListener('keydown', onEnter(() => submit(password)));
  code?.addEventListener('keydown', onEnter(() => submit(code)));
  return {
    regions: [
      header(workspace.name, twoFactor ? 'Enter your 2FA code' : email),
      errorBox(errorMessage),
      el(
        'main',
        { class: 'body' },
        password,
        code && errorMessage !== '' && el('span', { class: 'visually-hidden', id: CODE_MESSAGE_ID }, errorMessage),
        code,
        el(
          'button',
          { type: 'button', class: 'button primary', disabled: busy, onclick: (event: Event) => submit(event.currentTarget as Element) },
          busy ? 'Signing in...' : 'Sign in',
        ),
        el('button', { type: 'button', class: 'text-button', onclick: () => actions.back() }, 'Back'),
      ),
    ],
    live: {},
    focus: code ?? password,
    // The web view may report the new password field's caret before its
    // focus, and a screen reader then takes the field silently; the step is
    // told through the shell as well.
    announce: twoFactor ? undefined : PASSWORD_PROMPT,
  };
}
