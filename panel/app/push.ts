// The panel's half of push registration: remembers the newest device token from
// the shell and the token registered with the service for the signed-in user,
// registers and deregisters through the panel's handlers, and passes each
// push notification on. Push counts as active only while a token is registered
// and its channel lives: when the shell reports the channel lost, the token is
// forgotten and the panel polls at its normal pace until a new token is
// registered.
import { COMMAND, EVENT } from '@generated/bridge';
import type { Shell } from '../shell/shell';

/** What the panel lends the push bookkeeping; it knows nothing of sessions itself. */
export interface PushHandlers {
  isSignedIn(): boolean;
  /** Registers the device token for the signed-in user; fails when nobody is signed in. */
  register(token: string): Promise<void>;
  /** Removes the device token at the service when somebody is signed in. */
  deregister(token: string): Promise<void>;
  onPush(): void;
  /** A token was registered after none was: pushes sent while the channel was down are lost. */
  onActive(): void;
}

export class PushTokenState {
  latestToken: string | null = null;
  registeredToken: string | null = null;

  noteToken(token: unknown): void {
    if (typeof token === 'string' && token !== '') this.latestToken = token;
  }

  tokenToRegister(signedIn: boolean): string | null {
    if (!signedIn || this.latestToken === null || this.latestToken === this.registeredToken) return null;
    return this.latestToken;
  }

  markRegistered(token: string): void {
    this.registeredToken = token;
  }

  tokenToDeregister(): string | null {
    return this.registeredToken;
  }

  clearRegistration(): void {
    this.registeredToken = null;
  }

  /** The channel behind the tokens is gone: neither can be used again. */
  forgetChannel(): void {
    this.latestToken = null;
    this.registeredToken = null;
  }
}

export interface Push {
  readonly tokens: PushTokenState;
  startPush(handlers: PushHandlers): Promise<void>;
  tryRegister(): Promise<void>;
  deregisterPush(): Promise<void>;
  isPushActive(): boolean;
}

export function createPush(shell: Shell): Push {
  const tokens = new PushTokenState();
  let handlers: PushHandlers | null = null;
  let registering = false;
  // Bumped by every deregistration and every lost channel. A registration sent before a
  // sign-out and answers after it belongs to a session that is gone: marking
  // it would make push look active with nothing registered for the next user.
  let generation = 0;

  const tryRegister = async (): Promise<void> => {
    if (!handlers || registering) return;
    const token = tokens.tokenToRegister(handlers.isSignedIn());
    if (token === null) return;
    const startedIn = generation;
    registering = true;
    try {
      await handlers.register(token);
      if (startedIn === generation && handlers.isSignedIn()) {
        const wasActive = tokens.registeredToken !== null;
        tokens.markRegistered(token);
        if (!wasActive) handlers.onActive();
      }
    } catch {
      // Left unregistered; the next token, restore or sign-in tries again.
    } finally {
      registering = false;
    }
    // A sign-in that came while the stale call was in flight was turned away by
    // `registering`; give it its registration now.
    if (startedIn !== generation) void tryRegister();
  };

  return {
    tokens,
    async startPush(given) {
      handlers = given;
      await shell.listen(EVENT.push_token, (payload) => {
        tokens.noteToken((payload as { token?: unknown } | null)?.token);
        void tryRegister();
      });
      await shell.listen(EVENT.push_arrived, () => handlers?.onPush());
      await shell.listen(EVENT.push_lost, () => {
        tokens.forgetChannel();
        // A registration still in flight is for the dead token.
        generation += 1;
      });
      let token: unknown = null;
      try {
        token = await shell.invoke(COMMAND.get_apns_token, {});
      } catch {
        token = null;
      }
      if (typeof token === 'string' && token !== '') {
        tokens.noteToken(token);
        void tryRegister();
      }
    },
    tryRegister,
    async deregisterPush() {
      const token = tokens.tokenToDeregister();
      tokens.clearRegistration();
      generation += 1;
      if (token === null || !handlers) return;
      try {
        await handlers.deregister(token);
      } catch {
        // The local registration is gone either way.
      }
    },
    isPushActive: () => tokens.registeredToken !== null,
  };
}
