import { describe, expect, it, vi } from 'vitest';
import { COMMAND, EVENT } from '@generated/bridge';
import { createFakeShell } from '../shell/fake_shell';
import { createPush, PushTokenState, type PushHandlers } from './push';

/** A promise with its settle functions, to hold a registration in flight. */
function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function setup(options: { signedIn?: boolean; shellToken?: unknown } = {}) {
  const shell = createFakeShell();
  if ('shellToken' in options) shell.handlers[COMMAND.get_apns_token] = () => options.shellToken;
  const world = { signedIn: options.signedIn ?? false };
  const handlers = {
    isSignedIn: () => world.signedIn,
    register: vi.fn<(token: string) => Promise<void>>(async (token) => {
      if (!world.signedIn) throw new Error('signed out');
      void token;
    }),
    deregister: vi.fn<(token: string) => Promise<void>>(async () => undefined),
    onPush: vi.fn(),
    onActive: vi.fn(),
  } satisfies PushHandlers;
  const push = createPush(shell);
  return { shell, world, handlers, push };
}

describe('PushTokenState', () => {
  it.each([
    ['a token', 'tok-1', 'tok-1'],
    ['empty text', '', null],
    ['a number', 42, null],
    ['nothing', undefined, null],
  ])('noteToken with %s', (_name, given, expected) => {
    const state = new PushTokenState();
    state.noteToken(given);
    expect(state.latestToken).toBe(expected);
  });

  it('an empty token does not erase the one already known', () => {
    const state = new PushTokenState();
    state.noteToken('tok-1');
    state.noteToken('');
    expect(state.latestToken).toBe('tok-1');
  });

  it.each([
    [false, 'tok-1', null, null],
    [true, null, null, null],
    [true, 'tok-1', 'tok-1', null],
    [true, 'tok-2', 'tok-1', 'tok-2'],
    [true, 'tok-1', null, 'tok-1'],
  ])('tokenToRegister(signedIn %s) with latest %s, registered %s gives %s', (signedIn, latest, registered, expected) => {
    const state = new PushTokenState();
    state.latestToken = latest;
    state.registeredToken = registered;
    expect(state.tokenToRegister(signedIn)).toBe(expected);
  });

  it('clearRegistration forgets the registered token and keeps the latest one', () => {
    const state = new PushTokenState();
    state.noteToken('tok-1');
    state.markRegistered('tok-1');
    expect(state.tokenToDeregister()).toBe('tok-1');
    state.clearRegistration();
    expect(state.tokenToDeregister()).toBeNull();
    expect(state.latestToken).toBe('tok-1');
  });
});

describe('startPush', () => {
  it('subscribes to both events before it asks for the token', async () => {
    const { shell, handlers, push } = setup();
    let subscribedFirst = false;
    shell.handlers[COMMAND.get_apns_token] = () => {
      subscribedFirst = shell.listenerCount(EVENT.push_token) === 1 && shell.listenerCount(EVENT.push_arrived) === 1;
      return null;
    };
    await push.startPush(handlers);
    expect(subscribedFirst).toBe(true);
  });

  it('notes the shell token while signed out without registering it', async () => {
    const { handlers, push } = setup({ shellToken: 'tok-1' });
    await push.startPush(handlers);
    await flush();
    expect(push.tokens.latestToken).toBe('tok-1');
    expect(handlers.register).not.toHaveBeenCalled();
    expect(push.isPushActive()).toBe(false);
  });

  it.each([
    ['a failing command', () => Promise.reject(new Error('no bridge'))],
    ['null', () => null],
    ['empty text', () => ''],
  ])('treats %s from get_apns_token as no token', async (_name, answer) => {
    const { shell, handlers, push } = setup({ signedIn: true });
    shell.handlers[COMMAND.get_apns_token] = answer;
    await push.startPush(handlers);
    await flush();
    expect(push.tokens.latestToken).toBeNull();
    expect(handlers.register).not.toHaveBeenCalled();
  });

  it('passes push notifications to the handlers', async () => {
    const { shell, handlers, push } = setup();
    await push.startPush(handlers);
    shell.emit(EVENT.push_arrived, {});
    expect(handlers.onPush).toHaveBeenCalledTimes(1);
  });
});

describe('tryRegister', () => {
  it('registers the token noted at start once the user is signed in, and push becomes active', async () => {
    const { world, handlers, push } = setup({ shellToken: 'tok-1' });
    await push.startPush(handlers);
    world.signedIn = true;
    await push.tryRegister();
    expect(handlers.register).toHaveBeenCalledWith('tok-1');
    expect(push.isPushActive()).toBe(true);
  });

  it('the same token arriving again after registration is not registered twice', async () => {
    const { shell, handlers, push } = setup({ signedIn: true });
    await push.startPush(handlers);
    shell.emit(EVENT.push_token, { token: 'tok-1' });
    await flush();
    shell.emit(EVENT.push_token, { token: 'tok-1' });
    await flush();
    expect(handlers.register).toHaveBeenCalledTimes(1);
  });

  it('a new token while registered is registered at once and push stays active throughout', async () => {
    const { shell, handlers, push } = setup({ signedIn: true });
    await push.startPush(handlers);
    shell.emit(EVENT.push_token, { token: 'tok-1' });
    await flush();
    const pending = deferred();
    handlers.register.mockImplementationOnce(() => pending.promise);
    shell.emit(EVENT.push_token, { token: 'tok-2' });
    expect(handlers.register).toHaveBeenLastCalledWith('tok-2');
    expect(push.isPushActive()).toBe(true);
    pending.resolve();
    await flush();
    expect(push.tokens.registeredToken).toBe('tok-2');
    expect(handlers.deregister).not.toHaveBeenCalled();
  });

  it('tells the panel each time push becomes active: first token, not a replacement, again after a lost channel', async () => {
    const { shell, handlers, push } = setup({ signedIn: true });
    await push.startPush(handlers);
    const steps: Array<[string, () => void]> = [
      ['tok-1', () => shell.emit(EVENT.push_token, { token: 'tok-1' })],
      ['tok-2', () => shell.emit(EVENT.push_token, { token: 'tok-2' })],
      ['lost', () => shell.emit(EVENT.push_lost, {})],
      ['tok-3', () => shell.emit(EVENT.push_token, { token: 'tok-3' })],
    ];
    const seen: Array<[string, boolean, number]> = [];
    for (const [name, step] of steps) {
      step();
      await flush();
      seen.push([name, push.isPushActive(), handlers.onActive.mock.calls.length]);
    }
    expect(seen).toEqual([
      ['tok-1', true, 1],
      ['tok-2', true, 1],
      ['lost', false, 1],
      ['tok-3', true, 2],
    ]);
    expect(handlers.deregister).not.toHaveBeenCalled();
  });

  it('allows one registration at a time; a token arriving meanwhile waits for the next trigger', async () => {
    const { shell, handlers, push } = setup({ signedIn: true });
    await push.startPush(handlers);
    const pending = deferred();
    handlers.register.mockImplementationOnce(() => pending.promise);
    shell.emit(EVENT.push_token, { token: 'tok-1' });
    shell.emit(EVENT.push_token, { token: 'tok-2' });
    expect(handlers.register).toHaveBeenCalledTimes(1);
    pending.resolve();
    await flush();
    expect(push.tokens.registeredToken).toBe('tok-1');
    await push.tryRegister();
    expect(handlers.register).toHaveBeenLastCalledWith('tok-2');
  });

  it('a failed registration leaves push inactive and the next sign-in retries the same token', async () => {
    const { shell, handlers, push } = setup({ signedIn: true });
    await push.startPush(handlers);
    handlers.register.mockRejectedValueOnce(new Error('server_error'));
    shell.emit(EVENT.push_token, { token: 'tok-1' });
    await flush();
    expect(push.isPushActive()).toBe(false);
    await push.tryRegister();
    expect(handlers.register.mock.calls).toEqual([['tok-1'], ['tok-1']]);
    expect(push.isPushActive()).toBe(true);
  });

  it('does nothing before startPush', async () => {
    const { handlers, push } = setup({ signedIn: true });
    push.tokens.noteToken('tok-1');
    await push.tryRegister();
    expect(handlers.register).not.toHaveBeenCalled();
  });
});

describe('deregisterPush', () => {
  it('with a registration: forgets it before asking the service, and keeps the latest token', async () => {
    const { shell, handlers, push } = setup({ signedIn: true });
    await push.startPush(handlers);
    shell.emit(EVENT.push_token, { token: 'tok-1' });
    await flush();
    let activeDuringCall = true;
    handlers.deregister.mockImplementationOnce(async () => {
      activeDuringCall = push.isPushActive();
    });
    await push.deregisterPush();
    expect(handlers.deregister).toHaveBeenCalledWith('tok-1');
    expect(activeDuringCall).toBe(false);
    expect(push.tokens.latestToken).toBe('tok-1');
  });

  it('without a registration sends nothing', async () => {
    const { handlers, push } = setup({ signedIn: true, shellToken: null });
    await push.startPush(handlers);
    await push.deregisterPush();
    expect(handlers.deregister).not.toHaveBeenCalled();
  });

  it('ignores a failing deregistration', async () => {
    const { shell, handlers, push } = setup({ signedIn: true });
    await push.startPush(handlers);
    shell.emit(EVENT.push_token, { token: 'tok-1' });
    await flush();
    handlers.deregister.mockRejectedValueOnce(new Error('network_error'));
    await expect(push.deregisterPush()).resolves.toBeUndefined();
    expect(push.isPushActive()).toBe(false);
  });

  /** A registration still out when the user signs out. */
  async function registrationOutAtSignOut() {
    const parts = setup({ signedIn: true });
    await parts.push.startPush(parts.handlers);
    const pending = deferred();
    parts.handlers.register.mockImplementationOnce(() => pending.promise);
    parts.shell.emit(EVENT.push_token, { token: 'tok-1' });
    await parts.push.deregisterPush();
    return { ...parts, pending };
  }

  it('a registration answering after the sign-out does not mark the token registered', async () => {
    const { world, handlers, push, pending } = await registrationOutAtSignOut();
    world.signedIn = false;
    pending.resolve();
    await flush();
    expect(push.isPushActive()).toBe(false);
    world.signedIn = true;
    await push.tryRegister();
    expect(handlers.register).toHaveBeenCalledTimes(2);
    expect(push.isPushActive()).toBe(true);
  });

  it('a sign-in during the stale registration is registered once that call ends', async () => {
    const { world, handlers, push, pending } = await registrationOutAtSignOut();
    // Signed out and in again while the first call is still out.
    await push.tryRegister();
    expect(handlers.register).toHaveBeenCalledTimes(1);
    world.signedIn = true;
    pending.resolve();
    await flush();
    expect(handlers.register).toHaveBeenCalledTimes(2);
    expect(push.isPushActive()).toBe(true);
  });
});
