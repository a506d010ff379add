// An in-memory Shell for the panel's unit tests: records every call, answers
// commands from overridable handlers, and lets a test emit events and focus
// changes as the native side would.
import { COMMAND, type CommandName, type Commands, type EventName, type Events } from '@generated/bridge';
import type { HttpHead, HttpRequest, Shell, Unlisten } from './shell';

export interface RecordedCall {
  command: CommandName;
  args: unknown;
}

/** Answers a command; may answer anything, as a faulty shell could. */
export type CommandHandler<C extends CommandName = CommandName> = (args: Commands[C]['args']) => unknown;
export type CommandHandlers = { [C in CommandName]?: CommandHandler<C> };

export interface FakeHttpExchange {
  id: number;
  request: HttpRequest;
  cancelled: boolean;
}

/** Answers an HTTP request: a head and a body (either may be a never-settling promise). */
export type FakeHttpResponder = (
  request: HttpRequest,
) => { head: HttpHead | Promise<HttpHead>; body: string | Promise<string> };

export interface FakeShell extends Shell {
  calls: RecordedCall[];
  callsOf<C extends CommandName>(command: C): Array<Commands[C]['args']>;
  handlers: CommandHandlers;
  /** Emits an event as the shell would; a test may send a malformed payload on purpose. */
  emit<E extends EventName>(event: E, payload: Events[E] | unknown): void;
  setFocus(focused: boolean): void;
  listenerCount(event: EventName): number;
  hidden: number;
  sizes: Array<[number, number]>;
  opened: string[];
  /** What was given to a screen reader to say, in order. */
  announced: string[];
  /** The shell refuses to announce, as it does while the panel is hidden. */
  refuseAnnouncements: boolean;
  http: FakeHttpExchange[];
  httpResponder: FakeHttpResponder;
}

export function createFakeShell(): FakeShell {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const focusListeners = new Set<(focused: boolean) => void>();
  const bodies = new Map<number, string | Promise<string>>();
  const rejecters = new Map<number, (error: Error) => void>();

  const defaults: CommandHandlers = {
    [COMMAND.load_session]: () => null,
    [COMMAND.get_apns_token]: () => null,
  };

  const cancellable = <T>(id: number, value: T | Promise<T>): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      rejecters.set(id, reject);
      Promise.resolve(value).then(resolve, reject);
    });

  const fake: FakeShell = {
    calls: [],
    handlers: {},
    hidden: 0,
    sizes: [],
    opened: [],
    announced: [],
    refuseAnnouncements: false,
    http: [],
    httpResponder: () => ({ head: { status: 200, headers: [] }, body: '{}' }),

    callsOf<C extends CommandName>(command: C) {
      return fake.calls.filter((c) => c.command === command).map((c) => c.args as Commands[C]['args']);
    },
    async invoke<C extends CommandName>(command: C, args: Commands[C]['args']) {
      fake.calls.push({ command, args: structuredClone(args) });
      const handler = (fake.handlers[command] ?? defaults[command]) as CommandHandler<C> | undefined;
      return (handler ? await handler(args) : null) as Commands[C]['result'];
    },
    async listen(event, handler): Promise<Unlisten> {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler as (payload: unknown) => void);
      return () => void set.delete(handler as (payload: unknown) => void);
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    async hideWindow() {
      fake.hidden += 1;
    },
    async setWindowSize(width, height) {
      fake.sizes.push([width, height]);
    },
    async onFocusChanged(handler): Promise<Unlisten> {
      focusListeners.add(handler);
      return () => void focusListeners.delete(handler);
    },
    setFocus(focused) {
      for (const handler of [...focusListeners]) handler(focused);
    },
    async openUrl(url) {
      fake.opened.push(url);
    },
    async announce(text) {
      if (fake.refuseAnnouncements) throw new Error('the panel window is hidden');
      fake.announced.push(text);
    },
    httpSend(id, request) {
      const exchange: FakeHttpExchange = { id, request: structuredClone(request), cancelled: false };
      fake.http.push(exchange);
      const { head, body } = fake.httpResponder(request);
      bodies.set(id, body);
      return cancellable(id, head);
    },
    httpBody(id) {
      return cancellable(id, bodies.get(id) ?? Promise.reject(new Error(`no request ${id}`)));
    },
    httpCancel(id) {
      const exchange = fake.http.find((e) => e.id === id);
      if (exchange) exchange.cancelled = true;
      rejecters.get(id)?.(new Error('cancelled'));
    },
  };
  return fake;
}
