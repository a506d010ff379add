// What a page has and a bare JavaScriptCore context lacks, as far as the
// panel's controller uses it: a document that carries the bridge's call and
// reply events, timers, performance.now, AbortController, crypto's random
// values and console. Each leans on the host's native `__host` functions
// (controller_host.cpp). Imported first by controller.ts.
import { TRANSPORT } from '@generated/bridge';

interface Host {
  post(text: string): void;
  setTimer(ms: number, repeat: boolean, callback: () => void): number;
  clearTimer(id: number): void;
  log(text: string): void;
  monotonicMs(): number;
}
const host = (globalThis as unknown as { __host: Host }).__host;
const g = globalThis as unknown as Record<string, unknown>;

type Listener = (event: { type: string; detail?: unknown }) => void;

class MiniEventTarget {
  private readonly listeners = new Map<string, Set<Listener>>();
  addEventListener(type: string, listener: Listener): void {
    let set = this.listeners.get(type);
    if (!set) this.listeners.set(type, (set = new Set()));
    set.add(listener);
  }
  removeEventListener(type: string, listener: Listener): void {
    this.listeners.get(type)?.delete(listener);
  }
  dispatchEvent(event: { type: string; detail?: unknown; defaultPrevented?: boolean }): boolean {
    for (const listener of [...(this.listeners.get(event.type) ?? [])]) listener(event);
    return !event.defaultPrevented;
  }
}

class CustomEventShim {
  readonly type: string;
  readonly detail: unknown;
  defaultPrevented = false;
  constructor(type: string, init?: { detail?: unknown }) {
    this.type = type;
    this.detail = init?.detail;
  }
  preventDefault(): void {
    this.defaultPrevented = true;
  }
}

// The document: a call goes to the host (taken, as the bridge script takes it); replies come back as events.
class BridgeDocument extends MiniEventTarget {
  override dispatchEvent(event: CustomEventShim): boolean {
    if (event.type === TRANSPORT.callEvent) {
      host.post(String(event.detail));
      return false;
    }
    return super.dispatchEvent(event);
  }
}
const doc = new BridgeDocument();
g.document = doc;
g.window = globalThis;
g.CustomEvent = CustomEventShim;
g.__hostReply = (text: string) => doc.dispatchEvent(new CustomEventShim(TRANSPORT.replyEvent, { detail: text }));

g.setTimeout = (callback: () => void, ms = 0) => host.setTimer(Math.max(0, Number(ms) || 0), false, callback);
g.setInterval = (callback: () => void, ms = 0) => host.setTimer(Math.max(0, Number(ms) || 0), true, callback);
g.clearTimeout = g.clearInterval = (id?: number) => {
  if (typeof id === 'number') host.clearTimer(id);
};
g.performance = { now: () => host.monotonicMs() };

class AbortSignalShim extends MiniEventTarget {
  aborted = false;
  reason: unknown = undefined;
}
g.AbortController = class {
  readonly signal = new AbortSignalShim();
  abort(reason?: unknown): void {
    if (this.signal.aborted) return;
    this.signal.aborted = true;
    this.signal.reason = reason ?? new Error('The operation was aborted.');
    this.signal.dispatchEvent({ type: 'abort' });
  }
};
g.crypto = {
  getRandomValues<T extends ArrayBufferView>(array: T): T {
    const bytes = new Uint8Array(array.buffer, array.byteOffset, array.byteLength);
    for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
    return array;
  },
};
const print = (...args: unknown[]) => host.log(args.map((a) => (a instanceof Error ? a.stack ?? a.message : String(a))).join(' '));
g.console = { log: print, info: print, warn: print, error: print, debug: () => undefined };
