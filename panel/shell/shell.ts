// The panel's only door to the native shell. Everything else in the panel
// receives a `Shell` as a parameter, so tests hand in the fake from
// fake_shell.ts instead.
//
// Transport: page → shell messages go to the shell's bridge script, which the
// shell injects into the panel's top frame in a script world of its own (no
// page script, and no frame inside the page, can reach the shell directly).
// A call is a TRANSPORT.callEvent event on the document whose detail is the
// JSON text {id, message}; the bridge script takes it (preventDefault) and
// answers with a TRANSPORT.replyEvent event, JSON text {id, ok} or
// {id, error}: each call is a Promise resolved once with the JSON value or
// rejected with an Error carrying the shell's failure text. Shell → page
// events arrive through the window's TRANSPORT.emitFunction(name, payload).
//
// The names, arguments and results come from the generated bridge table:
// commands and events by their constants, facility operations checked
// against the table's types, so nothing here can drift from what the shell
// serves.
import {
  EVENT,
  TRANSPORT,
  type CommandName,
  type Commands,
  type EventName,
  type Events,
  type Facilities,
  type FacilityName,
  type HttpHead,
  type HttpRequest,
} from '@generated/bridge';

export type { HttpHead, HttpRequest };

type Op<F extends FacilityName, O extends keyof Facilities[F]> = Facilities[F][O] extends { args: infer A; result: infer R }
  ? { args: A; result: R }
  : never;
/** The arguments of facility operation `F.O`. */
export type FacilityArgs<F extends FacilityName, O extends keyof Facilities[F]> = Op<F, O>['args'];
/** The result of facility operation `F.O`. */
export type FacilityResult<F extends FacilityName, O extends keyof Facilities[F]> = Op<F, O>['result'];

export type Unlisten = () => void;

export interface Shell {
  /**
   * One of the commands; resolves with its JSON result, rejects with the
   * failure text. The result is as the shell sent it: readers still check it.
   */
  invoke<C extends CommandName>(command: C, args: Commands[C]['args']): Promise<Commands[C]['result']>;
  /** Subscribes to an event; resolves once the shell knows about the listener. */
  listen<E extends EventName>(event: E, handler: (payload: Events[E]) => void): Promise<Unlisten>;
  hideWindow(): Promise<void>;
  setWindowSize(width: number, height: number): Promise<void>;
  /** Told each time the panel window gains (true) or loses (false) focus. */
  onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten>;
  openUrl(url: string): Promise<void>;
  /**
   * Has a screen reader say `text` once, while the panel is shown: the shell
   * shows it as a notification of the window, which readers speak whatever
   * has the focus.
   */
  announce(text: string): Promise<void>;
  /**
   * Starts an HTTP request under the caller's `id` (unique per page); resolves
   * when the status line and headers have arrived.
   */
  httpSend(id: number, request: HttpRequest): Promise<HttpHead>;
  /** Resolves with the whole body of request `id` once it has arrived. */
  httpBody(id: number): Promise<string>;
  /** Cancels request `id` wherever it is (before the head or during the body). */
  httpCancel(id: number): void;
}

type Message =
  | { kind: typeof TRANSPORT.commandKind; name: CommandName; args: unknown }
  | { kind: typeof TRANSPORT.facilityKind; name: FacilityName; op: string; args: unknown };

interface ShellWindow {
  [TRANSPORT.emitFunction]?: (name: string, payload: unknown) => void;
}

interface BridgeReply {
  id: number;
  ok?: unknown;
  error?: string;
}

/** Sends messages through the bridge script's document events; see the transport note above. */
function bridgePoster(doc: Document): (message: Message) => Promise<unknown> {
  const waiting = new Map<number, { resolve(value: unknown): void; reject(error: Error): void }>();
  let nextId = 1;
  doc.addEventListener(TRANSPORT.replyEvent, (event) => {
    let reply: BridgeReply;
    try {
      reply = JSON.parse(String((event as CustomEvent<unknown>).detail)) as BridgeReply;
    } catch {
      return;
    }
    const call = waiting.get(reply?.id);
    if (!call) return;
    waiting.delete(reply.id);
    if (typeof reply.error === 'string') call.reject(new Error(reply.error));
    else call.resolve(reply.ok === undefined ? null : reply.ok);
  });
  return (message) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject });
      const call = new CustomEvent(TRANSPORT.callEvent, {
        detail: JSON.stringify({ id, message }),
        cancelable: true,
      });
      if (doc.dispatchEvent(call)) {
        waiting.delete(id);
        reject(new Error('the shell bridge is not available'));
      }
    });
}

type Handler = (payload: unknown) => void;

/** The real shell, reached through the web view's message handler. */
export function connectShell(target: Window = window): Shell {
  const host = target as unknown as ShellWindow;
  const listeners = new Map<string, Set<Handler>>();

  host[TRANSPORT.emitFunction] = (name: string, payload: unknown) => {
    for (const handler of [...(listeners.get(name) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  const post = bridgePoster(target.document);
  const facility = async <F extends FacilityName, O extends keyof Facilities[F] & string>(
    name: F,
    op: O,
    args: FacilityArgs<F, O>,
  ): Promise<FacilityResult<F, O>> => (await post({ kind: TRANSPORT.facilityKind, name, op, args })) as FacilityResult<F, O>;

  const subscribe = async (event: EventName, handler: Handler): Promise<Unlisten> => {
    let set = listeners.get(event);
    const first = !set || set.size === 0;
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    if (first) {
      try {
        await facility('event', 'listen', { event });
      } catch (error) {
        set.delete(handler);
        throw error;
      }
    }
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      set.delete(handler);
      if (set.size === 0) void facility('event', 'unlisten', { event }).catch(() => undefined);
    };
  };

  return {
    invoke: async <C extends CommandName>(command: C, args: Commands[C]['args']) =>
      (await post({ kind: TRANSPORT.commandKind, name: command, args })) as Commands[C]['result'],
    listen: (event, handler) => subscribe(event, handler as Handler),
    hideWindow: async () => {
      await facility('window', 'hide', {});
    },
    setWindowSize: async (width, height) => {
      await facility('window', 'setSize', { width, height });
    },
    onFocusChanged: (handler) =>
      subscribe(EVENT.window_focus, (payload) => handler(Boolean((payload as { focused?: unknown } | null)?.focused))),
    openUrl: async (url) => {
      await facility('opener', 'openUrl', { url });
    },
    announce: async (text) => {
      await facility('window', 'announce', { text });
    },
    httpSend: async (id, request) =>
      facility('http', 'send', { id, ...request }),
    httpBody: (id) => facility('http', 'body', { id }),
    httpCancel: (id) => {
      void facility('http', 'cancel', { id }).catch(() => undefined);
    },
  };
}
