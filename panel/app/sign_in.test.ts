// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COMMAND, EVENT } from '@generated/bridge';
import { pollIntervalMs } from './controller';
import { DEVICE } from '../base/build_settings';
import { BASE_URL, NOW, SESSION, button, deferred, flush, started, text, working, type Answer, type Harness } from './testing';
import { SIGN_OUT_KEPT_SESSION_MESSAGE } from './sign_in';

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
});

const ACME = { subdomain: 'acme', name: 'Acme', base_url: BASE_URL };
const GLOBEX = { subdomain: 'globex', name: 'Globex', base_url: 'https://globex.vantro.test' };

function typeAndPress(root: HTMLElement, value: string, label: string) {
  const field = root.querySelector('input')!;
  field.value = value;
  button(root, label).click();
}

function pressEnter(field: HTMLInputElement) {
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
}

async function atPassword(workspaces = [ACME]): Promise<Harness> {
  const harness = await started();
  harness.service.on('POST /app/workspace-lookup', () => ({ json: { workspaces } }));
  typeAndPress(harness.root, 'ada@acme.test', 'Continue');
  await flush();
  return harness;
}

function fillPassword(root: HTMLElement, password: string, code?: string) {
  const [pass, codeField] = Array.from(root.querySelectorAll('input'));
  pass!.value = password;
  if (code !== undefined) codeField!.value = code;
}

describe('email view', () => {
  it('shows the step and focuses the address field', async () => {
    const harness = await started();
    expect(text(harness.root, '.header-title')).toBe('Sign in');
    expect(text(harness.root, '.header-subtitle')).toBe('Enter your work email');
    await vi.advanceTimersByTimeAsync(50); // focus lands once the view is drawn
    expect(document.activeElement).toBe(harness.root.querySelector('input[type=email]'));
  });

  it('an address of spaces only starts no lookup', async () => {
    const harness = await started();
    typeAndPress(harness.root, '   ', 'Continue');
    await flush();
    expect(harness.service.requests).toEqual([]);
  });

  it('looks up the trimmed address by Enter and keeps it trimmed', async () => {
    const harness = await started();
    const lookup = deferred<Answer>();
    harness.service.on('POST /app/workspace-lookup', () => lookup.promise);
    const field = harness.root.querySelector('input')!;
    field.value = '  ada@acme.test ';
    pressEnter(field);
    await flush();
    expect(harness.service.requests[0]).toMatchObject({ path: '/app/workspace-lookup', body: { email: 'ada@acme.test' } });
    expect(button(harness.root, 'Checking...').disabled).toBe(true);
    // A second Enter while the lookup runs does nothing.
    pressEnter(harness.root.querySelector('input')!);
    await flush();
    expect(harness.service.requests).toHaveLength(1);
    lookup.resolve({ json: { workspaces: [ACME, GLOBEX] } });
    await flush();
    expect(harness.panel.state.screen).toMatchObject({ name: 'workspace', email: 'ada@acme.test' });
  });

  it.each([
    ['no workspace', { workspaces: [] }, 'email', 'We could not find a workspace for that email.'],
    ['one workspace', { workspaces: [ACME] }, 'password', null],
    ['two workspaces', { workspaces: [ACME, GLOBEX] }, 'workspace', null],
  ])('a lookup finding %s leads to the %s step', async (_name, answer, step, message) => {
    const harness = await started();
    harness.service.on('POST /app/workspace-lookup', () => ({ json: answer }));
    typeAndPress(harness.root, 'ada@acme.test', 'Continue');
    await flush();
    expect(harness.panel.state.screen.name).toBe(step);
    expect(text(harness.root, '.error-box')).toBe(message);
    expect(harness.panel.state.busy).toBe(false);
  });

  it('a failed lookup stays on the step with the message and an empty field', async () => {
    const harness = await started();
    harness.service.on('POST /app/workspace-lookup', () => ({ status: 429, json: { message: 'Slow down' }, headers: { 'Retry-After': '30' } }));
    typeAndPress(harness.root, 'ada@acme.test', 'Continue');
    await flush();
    expect(harness.panel.state.screen.name).toBe('email');
    expect(text(harness.root, '.error-box')).toBe('Slow down');
    expect(harness.root.querySelector('input')!.value).toBe('');
    expect(harness.panel.state.rateLimitUntilMs).toBe(NOW + 30_000);
    expect(button(harness.root, 'Continue').disabled).toBe(false);
  });
});

describe('workspace view', () => {
  it('lists the workspaces in answer order and goes to the password step of the chosen one', async () => {
    const harness = await atPassword([GLOBEX, ACME]);
    expect(text(harness.root, '.header-title')).toBe('Choose workspace');
    expect(text(harness.root, '.header-subtitle')).toBe('ada@acme.test');
    const labels = Array.from(harness.root.querySelectorAll('.workspace-choice')).map((b) => b.textContent);
    expect(labels).toEqual(['Globex', 'Acme']);
    button(harness.root, 'Acme').click();
    expect(harness.panel.state.screen).toMatchObject({ name: 'password', workspace: { name: 'Acme' }, twoFactor: false });
  });

  it('shows a workspace name holding markup as plain text', async () => {
    const evil = '<img src=x onerror="window.__pwned=1">';
    const harness = await atPassword([{ ...ACME, name: evil }, GLOBEX]);
    const choice = harness.root.querySelector('.workspace-choice')!;
    expect(choice.textContent).toBe(evil);
    expect(harness.root.querySelector('img')).toBeNull();
    choice.dispatchEvent(new Event('click'));
    expect(text(harness.root, '.header-title')).toBe(evil);
    expect(harness.root.querySelector('img')).toBeNull();
  });
});

describe('password view', () => {
  it('titles the step with the workspace, masks the password and focuses it', async () => {
    const harness = await atPassword();
    expect(text(harness.root, '.header-title')).toBe('Acme');
    expect(text(harness.root, '.header-subtitle')).toBe('ada@acme.test');
    const fields = harness.root.querySelectorAll('input');
    expect(fields).toHaveLength(1);
    expect(fields[0]!.type).toBe('password');
    expect(fields[0]!.placeholder).toBe('Password');
    await vi.advanceTimersByTimeAsync(50); // focus lands once the view is drawn
    expect(document.activeElement).toBe(fields[0]);
  });

  it('Back clears the message and shows an empty email step', async () => {
    const harness = await atPassword();
    harness.panel.store.update({ errorMessage: 'Wrong password' });
    harness.panel.store.publish();
    button(harness.root, 'Back').click();
    expect(harness.panel.state.screen.name).toBe('email');
    expect(text(harness.root, '.error-box')).toBeNull();
    expect(harness.root.querySelector('input')!.value).toBe('');
  });
});

describe('signIn', () => {
  it('asks for the second factor, then sends password and code together', async () => {
    const harness = await atPassword();
    const bodies: unknown[] = [];
    harness.service.on('POST /api/v1/auth/login', (body) => {
      bodies.push(body);
      return bodies.length === 1 ? { json: { requires_two_factor: true } } : { json: { token: 'tok-new', user: { name: 'Ada' } } };
    });
    fillPassword(harness.root, 'secret ');
    pressEnter(harness.root.querySelector('input')!);
    await flush();
    expect(text(harness.root, '.header-subtitle')).toBe('Enter your 2FA code');
    const [pass, code] = Array.from(harness.root.querySelectorAll('input'));
    expect([pass!.value, code!.value]).toEqual(['', '']);
    expect(code!.getAttribute('inputmode')).toBe('numeric');
    expect(code!.placeholder).toBe('2FA code');
    await vi.advanceTimersByTimeAsync(50); // focus lands once the view is drawn
    expect(document.activeElement).toBe(code);
    fillPassword(harness.root, 'secret ', '123456');
    button(harness.root, 'Sign in').click();
    await flush();
    expect(bodies).toEqual([
      { email: 'ada@acme.test', password: 'secret ', device_name: DEVICE.name, code: null },
      { email: 'ada@acme.test', password: 'secret ', device_name: DEVICE.name, code: '123456' },
    ]);
    expect(harness.panel.state.screen.name).toBe('signedin');
  });

  it('stores the session before showing the clock, then registers push and refreshes', async () => {
    const harness = await atPassword();
    harness.shell.emit(EVENT.push_token, { token: 'device-1' });
    harness.service.on('POST /api/v1/auth/login', () => ({ json: { token: 'tok-new', user: { name: 'Ada' } } }));
    harness.service.on('GET /api/v1/time-clock', () => ({ json: working() }));
    const save = deferred<null>();
    harness.shell.handlers[COMMAND.save_session] = () => save.promise;
    fillPassword(harness.root, 'pw');
    button(harness.root, 'Sign in').click();
    await flush();
    expect(button(harness.root, 'Signing in...').disabled).toBe(true);
    expect(harness.shell.callsOf(COMMAND.save_session)).toEqual([
      { session: { token: 'tok-new', baseUrl: BASE_URL, subdomain: 'acme', workspaceName: 'Acme', userName: 'Ada' } },
    ]);
    expect(harness.panel.state.screen.name).toBe('password');
    save.resolve(null);
    await flush();
    expect(harness.service.sent('POST /api/v1/devices')[0]).toMatchObject({ authorization: 'Bearer tok-new', body: { expo_token: 'device-1' } });
    expect(harness.service.sent('GET /api/v1/time-clock')[0]!.authorization).toBe('Bearer tok-new');
    expect(text(harness.root, '.state-caption')).toBe('Working');
    expect(harness.panel.controller.push.isPushActive()).toBe(true);
  });

  it.each([
    ['missing', {}, 'ada@acme.test'],
    ['null', { name: null }, 'ada@acme.test'],
    ['a number', { name: 42 }, '42'],
  ])('a user name that is %s stores %s as userName', async (_name, user, stored) => {
    const harness = await atPassword();
    harness.service.on('POST /api/v1/auth/login', () => ({ json: { token: 't', user } }));
    fillPassword(harness.root, 'pw');
    button(harness.root, 'Sign in').click();
    await flush();
    expect(harness.shell.callsOf(COMMAND.save_session)[0]).toMatchObject({ session: { userName: stored } });
  });

  it('a wrong password stays on the step with the service message and empty fields', async () => {
    const harness = await atPassword();
    harness.service.on('POST /api/v1/auth/login', () => ({ status: 401, json: { error: { code: 'invalid_credentials', message: 'Wrong email or password.' } } }));
    fillPassword(harness.root, 'pw');
    button(harness.root, 'Sign in').click();
    await flush();
    expect(harness.panel.state.screen.name).toBe('password');
    expect(text(harness.root, '.error-box')).toBe('Wrong email or password.');
    expect(harness.root.querySelector('input')!.value).toBe('');
    expect(harness.shell.callsOf(COMMAND.save_session)).toEqual([]);
  });

  it('a failing save_session shows the generic message on the password step', async () => {
    const harness = await atPassword();
    harness.service.on('POST /api/v1/auth/login', () => ({ json: { token: 't', user: { name: 'Ada' } } }));
    harness.shell.handlers[COMMAND.save_session] = () => Promise.reject(new Error('keyring locked'));
    fillPassword(harness.root, 'pw');
    button(harness.root, 'Sign in').click();
    await flush();
    expect(harness.panel.state.screen.name).toBe('password');
    expect(text(harness.root, '.error-box')).toBe('Something went wrong. Please try again.');
  });

  it('a failing first refresh leaves the user signed in with the message', async () => {
    const harness = await atPassword();
    harness.service.on('POST /api/v1/auth/login', () => ({ json: { token: 't', user: { name: 'Ada' } } }));
    harness.service.on('GET /api/v1/time-clock', () => ({ status: 500, json: { message: 'Try later' } }));
    fillPassword(harness.root, 'pw');
    button(harness.root, 'Sign in').click();
    await flush();
    expect(harness.panel.state.screen.name).toBe('signedin');
    expect(text(harness.root, '.error-box')).toBe('Try later');
    expect(text(harness.root, '.state-caption')).toBe('Clocked out');
  });

  it('restarts the tick after every attempt', async () => {
    const harness = await atPassword();
    harness.service.on('POST /api/v1/auth/login', () => ({ status: 422, json: { message: 'No' } }));
    const before = harness.panel.ticker.timer;
    fillPassword(harness.root, 'pw');
    button(harness.root, 'Sign in').click();
    await flush();
    await vi.advanceTimersByTimeAsync(50); // focus lands once the view is drawn
    expect(harness.panel.ticker.timer).not.toBe(before);
    expect(vi.getTimerCount()).toBe(1);
  });
});

describe('signOut', () => {
  async function signedInWithPush(): Promise<Harness> {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.shell.emit(EVENT.push_token, { token: 'device-1' });
    await flush();
    expect(harness.panel.controller.push.isPushActive()).toBe(true);
    return harness;
  }

  it('deregisters, logs out, clears the token, then the stored session, in that order', async () => {
    const harness = await signedInWithPush();
    const order: string[] = [];
    harness.service.on('DELETE /api/v1/devices', (body) => {
      order.push(`deregister ${JSON.stringify(body)}`);
      return { status: 204 };
    });
    harness.service.on('POST /api/v1/auth/logout', () => {
      order.push(`logout with ${harness.api.token}`);
      return { status: 204 };
    });
    harness.shell.handlers[COMMAND.clear_session] = () => {
      order.push(`clear_session with ${harness.api.token}`);
      return null;
    };
    harness.panel.store.update({ menuOpen: true });
    harness.panel.store.publish();
    button(harness.root, 'Sign out').click();
    await flush();
    expect(order).toEqual(['deregister {"expo_token":"device-1"}', 'logout with tok-abc', 'clear_session with null']);
    expect(harness.panel.controller.push.isPushActive()).toBe(false);
    expect(harness.panel.state.menuOpen).toBe(false);
    expect(text(harness.root, '.header-title')).toBe('Sign in');
  });

  it('sends no deregistration without a registered token', async () => {
    const harness = await started({ stored: SESSION });
    await harness.panel.signOut();
    expect(harness.service.sent('DELETE /api/v1/devices')).toEqual([]);
    expect(harness.service.sent('POST /api/v1/auth/logout')).toHaveLength(1);
  });

  it('goes on when deregistration and logout fail', async () => {
    const harness = await signedInWithPush();
    harness.service.on('DELETE /api/v1/devices', () => ({ status: 500 }));
    harness.service.on('POST /api/v1/auth/logout', () => {
      throw new Error('offline');
    });
    await harness.panel.signOut();
    expect(harness.panel.state.screen.name).toBe('email');
    expect(harness.panel.state.errorMessage).toBe('');
  });

  it('completes on screen when clear_session fails', async () => {
    const harness = await started({ stored: SESSION, clock: working() });
    harness.shell.handlers[COMMAND.clear_session] = () => Promise.reject(new Error('keyring locked'));
    harness.panel.store.update({ weekOpen: true });
    harness.panel.store.update({ confirmBreak: 'start' });
    await harness.panel.signOut();
    expect(harness.panel.state.screen.name).toBe('email');
    expect(harness.api.token).toBeNull();
    expect([harness.panel.state.weekOpen, harness.panel.state.confirmBreak]).toEqual([false, null]);
    expect(harness.shell.callsOf(COMMAND.set_tray_state).at(-1)).toMatchObject({ tooltip: 'Vantro - Signed out' });
    expect(harness.panel.state.errorMessage).toBe(SIGN_OUT_KEPT_SESSION_MESSAGE);
  });

  it('after sign-out the polling returns to its normal pace', async () => {
    const harness = await signedInWithPush();
    await harness.panel.signOut();
    expect(pollIntervalMs(harness.panel.controller, 'clocked_in')).toBe(20_000);
  });
});
