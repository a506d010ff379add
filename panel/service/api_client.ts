// The panel's one client of the hosted service: adds the client headers and
// the bearer token, limits each exchange to 15 seconds, reads the answer as
// JSON and turns every failure into one ApiFailure.
import { parseHttpDate, parseIsoDateTime } from '../base/iso_time';
import { isJsonObject, member, type JsonValue } from '../base/json';
import { ServiceTime } from './service_time';

export const REQUEST_TIMEOUT_MS = 15_000;
export const CLIENT_VERSION = '0.1.0';
export const CLIENT_HEADER = 'X-Vantro-Client';
export const NETWORK_FAILURE_MESSAGE = 'Cannot reach Vantro. Check your connection.';
export const GENERIC_FAILURE_MESSAGE = 'Something went wrong. Please try again.';


export interface FetchOptions {
  /** "GET" when not given. */
  method?: string;
  headers?: Record<string, string>;
  /** Absent when the request has no body. */
  body?: string;
  signal?: AbortSignal;
}

/** The part of a response the client reads; the browser's `Response` fits it too. */
export interface FetchResponse {
  status: number;
  /** Header lookup by name, case-insensitive; null when the header is absent. */
  headers: { get(name: string): string | null };
  /** The whole body as UTF-8 text. */
  text(): Promise<string>;
}

/** Performs one HTTP exchange; rejects when no response could be obtained. */
export type FetchLike = (url: string, options: FetchOptions) => Promise<FetchResponse>;

export interface ApiErrorInfo {
  /** HTTP status; 0 when no usable answer arrived. */
  status: number;
  code: string;
  /** Shown to the user unchanged. */
  message: string;
  fields?: Record<string, string>;
  /** Only ever set for status 429. */
  retryAfterMs?: number;
}

export class ApiFailure extends Error {
  readonly api: ApiErrorInfo;

  constructor(api: ApiErrorInfo) {
    super(api.message);
    this.name = 'ApiFailure';
    this.api = api;
  }
}

/** Clock and timers of the client; tests hand in their own. */
export interface ClientEnv {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

function systemEnv(): ClientEnv {
  return {
    now: () => Date.now(),
    setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
  };
}

export function codeForStatus(status: number): string {
  if (status === 401) return 'unauthenticated';
  if (status === 403) return 'forbidden';
  if (status === 429) return 'rate_limited';
  if (status >= 500) return 'server_error';
  return 'request_failed';
}

/**
 * Per-field messages: for each member of an object (or array, keyed by index)
 * the text itself or the first element of a list when that is text.
 * Undefined when nothing was kept.
 */
export function readFieldErrors(value: unknown): Record<string, string> | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const kept: Array<[string, string]> = [];
  for (const [name, entry] of Object.entries(value)) {
    if (typeof entry === 'string') kept.push([name, entry]);
    else if (Array.isArray(entry) && typeof entry[0] === 'string') kept.push([name, entry[0]]);
  }
  return kept.length > 0 ? Object.fromEntries(kept) : undefined;
}

const DECIMAL_SECONDS = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;
const BLANKS = /^[ \t\r\n]+|[ \t\r\n]+$/g;

/**
 * Milliseconds a Retry-After value asks to wait: decimal seconds (fractions
 * allowed, surrounding blanks ignored, blanks alone meaning 0), or an
 * HTTP-date or ISO 8601 date-time measured from `nowMs`. Never negative;
 * undefined when absent, empty or unreadable.
 */
export function parseRetryAfter(value: string | null | undefined, nowMs: number): number | undefined {
  if (value === null || value === undefined || value === '') return undefined;
  const trimmed = value.replace(BLANKS, '');
  if (trimmed === '') return 0;
  if (DECIMAL_SECONDS.test(trimmed)) return Math.max(0, Number(trimmed) * 1000);
  const instant = parseHttpDate(trimmed, nowMs) ?? parseIsoDateTime(trimmed);
  return instant === null ? undefined : Math.max(0, instant - nowMs);
}

/** The error record of an answer outside 2xx. */
export function errorFromResponse(
  status: number,
  bodyText: string,
  retryAfter: string | null | undefined,
  nowMs: number,
): ApiErrorInfo {
  let body: unknown = {};
  try {
    body = JSON.parse(bodyText);
  } catch {
    // Not JSON: read as an empty object below.
  }
  if (!isJsonObject(body)) body = {};

  const retryAfterMs = status === 429 ? parseRetryAfter(retryAfter, nowMs) : undefined;
  const build = (code: string, message: unknown, fields: Record<string, string> | undefined): ApiErrorInfo => ({
    status,
    code,
    message: typeof message === 'string' ? message : GENERIC_FAILURE_MESSAGE,
    ...(fields !== undefined ? { fields } : {}),
    ...(retryAfterMs !== undefined ? { retryAfterMs } : {}),
  });

  const envelope = member(body, 'error');
  if (typeof envelope === 'object' && envelope !== null) {
    const code = member(envelope, 'code');
    return build(
      typeof code === 'string' ? code : codeForStatus(status),
      member(envelope, 'message'),
      readFieldErrors(member(envelope, 'fields')),
    );
  }

  const fields = readFieldErrors(member(body, 'errors'));
  const message = member(body, 'message');
  if (fields !== undefined || typeof message === 'string') {
    return build(status === 422 ? 'validation_error' : codeForStatus(status), message, fields);
  }
  return build(codeForStatus(status), undefined, undefined);
}

function networkFailure(): ApiFailure {
  return new ApiFailure({ status: 0, code: 'network_error', message: NETWORK_FAILURE_MESSAGE });
}

/** Settles like `promise`, or rejects as soon as `signal` aborts. */
function untilAborted<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    if (signal.aborted) {
      promise.catch(() => undefined);
      reject(signal.reason);
      return;
    }
    const onAbort = () => reject(signal.reason);
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(error);
      },
    );
  });
}

export class ApiClient {
  readonly fetchImpl: FetchLike;
  private tokenValue: string | null;
  private readonly env: ClientEnv;
  /** The service's time, learnt from the Date of every successful answer. */
  readonly serviceTime: ServiceTime;

  constructor(
    fetchImpl: FetchLike,
    token: string | null = null,
    env: ClientEnv = systemEnv(),
    serviceTime: ServiceTime = new ServiceTime(),
  ) {
    this.fetchImpl = fetchImpl;
    this.tokenValue = token;
    this.env = env;
    this.serviceTime = serviceTime;
  }

  get token(): string | null {
    return this.tokenValue;
  }

  /** Takes effect for requests started afterwards; null clears it. */
  setToken(token: string | null): void {
    this.tokenValue = token;
  }

  /**
   * One exchange with the service. `body` undefined means no body (JSON null
   * is a body). Resolves with the parsed JSON of a 2xx answer ({} for an
   * empty one); rejects with ApiFailure in every other case.
   */
  async request(url: string, method: string, body?: JsonValue): Promise<unknown> {
    const headers: Record<string, string> = {
      Accept: 'application/json',
      [CLIENT_HEADER]: `desktop/${CLIENT_VERSION}`,
    };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const token = this.tokenValue;
    if (typeof token === 'string' && token !== '') headers['Authorization'] = `Bearer ${token}`;

    const options: FetchOptions = { method, headers };
    if (body !== undefined) options.body = JSON.stringify(body);

    const controller = new AbortController();
    options.signal = controller.signal;
    const timer = this.env.setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
    let status: number;
    let retryAfter: string | null;
    let text: string;
    const exchange = this.serviceTime.startExchange();
    try {
      const response = await untilAborted(
        Promise.resolve().then(() => this.fetchImpl(url, options)),
        controller.signal,
      );
      status = response.status;
      if (status >= 200 && status < 300) exchange(response.headers.get('Date'));
      retryAfter = response.headers.get('Retry-After');
      text = await untilAborted(
        Promise.resolve().then(() => response.text()),
        controller.signal,
      );
    } catch {
      throw networkFailure();
    } finally {
      this.env.clearTimeout(timer);
    }

    if (status < 200 || status >= 300) {
      throw new ApiFailure(errorFromResponse(status, text, retryAfter, this.env.now()));
    }
    if (text === '') return {};
    try {
      return JSON.parse(text) as unknown;
    } catch {
      throw new ApiFailure({ status, code: 'bad_response', message: GENERIC_FAILURE_MESSAGE });
    }
  }
}
