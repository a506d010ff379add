// Fixtures for the panel's unit tests: a fake service behind a real ApiClient,
// a panel wired to the fake shell, and small time-clock records.
import { ApiClient, type FetchLike } from '../service/api_client';
import type { KeyValueStorage } from '../clock/timer_basis';
import { Panel } from './panel';
import { COMMAND, type StoredSession } from '@generated/bridge';
import { createFakeShell, type FakeShell } from '../shell/fake_shell';

export interface Answer {
  status?: number;
  json?: unknown;
  headers?: Record<string, string>;
}

/** Answers one request: an answer, a promise of one, or a thrown error (no connection). */
export type Route = (body: unknown) => Answer | Promise<Answer>;

export interface SentRequest {
  method: string;
  path: string;
  body: unknown;
  authorization: string | undefined;
}

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export interface FakeService {
  fetch: FetchLike;
  routes: Map<string, Route>;
  requests: SentRequest[];
  /** Sets the answer for "METHOD /path". */
  on(key: string, route: Route): void;
  /** The requests sent to "METHOD /path". */
  sent(key: string): SentRequest[];
}

export function createFakeService(): FakeService {
  const service: FakeService = {
    routes: new Map(),
    requests: [],
    on(key, route) {
      service.routes.set(key, route);
    },
    sent(key) {
      return service.requests.filter((r) => `${r.method} ${r.path}` === key);
    },
    fetch: async (url, options) => {
      const path = new URL(url).pathname;
      const method = options.method ?? 'GET';
      const body = options.body === undefined ? undefined : (JSON.parse(options.body) as unknown);
      service.requests.push({ method, path, body, authorization: options.headers?.['Authorization'] });
      const route = service.routes.get(`${method} ${path}`);
      const answer = route ? await route(body) : { status: 404, json: {} };
      const headers = new Map(Object.entries(answer.headers ?? {}).map(([k, v]) => [k.toLowerCase(), v]));
      return {
        status: answer.status ?? 200,
        headers: { get: (name: string) => headers.get(name.toLowerCase()) ?? null },
        text: async () => (answer.json === undefined ? '' : JSON.stringify(answer.json)),
      };
    },
  };
  return service;
}

export const BASE_URL = 'https://acme.vantro.test';

export const SESSION: StoredSession = {
  token: 'tok-abc',
  baseUrl: BASE_URL,
  subdomain: 'acme',
  workspaceName: 'Acme',
  userName: 'Ada Lovelace',
};

/** 2025-01-06 is a Monday. */
export const NOW = Date.parse('2025-01-06T12:00:00Z');

export function clockedOut(extra: Record<string, unknown> = {}) {
  return { state: 'clocked_out', open_entry: null, week_summary: { worked_minutes: 0, days: [] }, ...extra };
}

export function working(extra: Record<string, unknown> = {}) {
  return {
    state: 'clocked_in',
    open_entry: {
      id: 7,
      clock_in_at: '2025-01-06T09:00:00Z',
      break_started_at: null,
      break_minutes_so_far: 15,
      location_name: 'Main Street',
    },
    week_summary: {
      worked_minutes: 125,
      days: [
        { date: '2025-01-06', worked_minutes: 125, entries_count: 1 },
        { date: '2025-01-07', worked_minutes: 0, entries_count: 0 },
      ],
    },
    today_worked_seconds: 0,
    ...extra,
  };
}

export function onBreak(extra: Record<string, unknown> = {}) {
  const base = working();
  return {
    ...base,
    state: 'on_break',
    open_entry: { ...base.open_entry, break_started_at: '2025-01-06T11:50:00Z', break_minutes_so_far: 25 },
    ...extra,
  };
}

export function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem: (key, value) => void data.set(key, value),
  };
}

export interface Harness {
  shell: FakeShell;
  service: FakeService;
  api: ApiClient;
  panel: Panel;
  root: HTMLElement;
  storage: ReturnType<typeof memoryStorage>;
}

/** Lets every pending promise continuation run (fake timers stay where they are). */
export async function flush(): Promise<void> {
  for (let i = 0; i < 30; i += 1) await Promise.resolve();
}

/**
 * A panel over the fake shell and fake service. `stored` is what
 * load_session answers; the time clock answers `clock` unless a test sets
 * its own route.
 */
export function createHarness(options: { stored?: StoredSession | null; clock?: unknown; storage?: Record<string, string> } = {}): Harness {
  const shell = createFakeShell();
  shell.handlers[COMMAND.load_session] = () => options.stored ?? null;
  const service = createFakeService();
  service.on('GET /api/v1/time-clock', () => ({ json: options.clock ?? clockedOut() }));
  service.on('POST /api/v1/auth/logout', () => ({ status: 204 }));
  service.on('POST /api/v1/devices', () => ({ status: 201 }));
  service.on('DELETE /api/v1/devices', () => ({ status: 204 }));
  const api = new ApiClient(service.fetch);
  const root = document.createElement('div');
  root.id = 'app';
  document.body.replaceChildren(root);
  const storage = memoryStorage(options.storage);
  const panel = new Panel({ shell, api, root, storage, serviceOrigin: 'https://vantro.test' });
  return { shell, service, api, panel, root, storage };
}

/** Starts the panel and lets the start-up finish. */
export async function started(options: Parameters<typeof createHarness>[0] = {}): Promise<Harness> {
  const harness = createHarness(options);
  const done = harness.panel.startUp();
  await flush();
  await done;
  await flush();
  return harness;
}

export function text(root: ParentNode, selector: string): string | null {
  return root.querySelector(selector)?.textContent ?? null;
}

export function button(root: ParentNode, label: string): HTMLButtonElement {
  const found = Array.from(root.querySelectorAll('button')).find(
    (b) => b.textContent === label || b.getAttribute('aria-label') === label,
  );
  if (!found) throw new Error(`no button "${label}" in: ${root.textContent}`);
  return found;
}

export function hasButton(root: ParentNode, label: string): boolean {
  return Array.from(root.querySelectorAll('button')).some((b) => b.textContent === label);
}

/**
 * Makes the page hidden or shown, as the shell's hiding and showing of the
 * panel window does, and tells the page. `restorePageVisibility` undoes it.
 */
export function setPageVisibility(state: DocumentVisibilityState): void {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  document.dispatchEvent(new Event('visibilitychange'));
}

export function restorePageVisibility(): void {
  Reflect.deleteProperty(document, 'visibilityState');
}
