import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ApiClient,
  ApiFailure,
  codeForStatus,
  errorFromResponse,
  GENERIC_FAILURE_MESSAGE,
  NETWORK_FAILURE_MESSAGE,
  parseRetryAfter,
  readFieldErrors,
  type ApiErrorInfo,
  type FetchLike,
  type FetchOptions,
  type FetchResponse,
} from './api_client';
import { ServiceTime } from './service_time';

const NOW = Date.parse('2025-01-06T09:00:00.000Z');
const NETWORK: ApiErrorInfo = { status: 0, code: 'network_error', message: NETWORK_FAILURE_MESSAGE };

function response(status: number, body: string | Promise<string>, headers: Record<string, string> = {}): FetchResponse {
  const lower = new Map(Object.entries(headers).map(([name, value]) => [name.toLowerCase(), value]));
  return {
    status,
    headers: { get: (name) => lower.get(name.toLowerCase()) ?? null },
    text: () => Promise.resolve(body),
  };
}

interface Call {
  url: string;
  options: FetchOptions;
}

/** A fetch function that records its calls and answers from `answer`. */
function recordingFetch(answer: (call: Call) => FetchResponse | Promise<FetchResponse>) {
  const calls: Call[] = [];
  const fetchImpl: FetchLike = async (url, options) => {
    const call = { url, options: { ...options, headers: { ...options.headers } } };
    calls.push(call);
    return answer(call);
  };
  return { calls, fetchImpl };
}

const env = {
  now: () => NOW,
  setTimeout: (callback: () => void, ms: number) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle: unknown) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

async function failureOf(promise: Promise<unknown>): Promise<ApiFailure> {
  const error = await promise.then(
    () => {
      throw new Error('expected a failure');
    },
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ApiFailure);
  return error as ApiFailure;
}

describe('ApiClient.request: what is sent', () => {
  it.each([
    ['no token, no body', null, undefined, {}, undefined],
    ['a token, an object body', 'tok', { a: 1, b: [true, null] }, { 'Content-Type': 'application/json', Authorization: 'Bearer tok' }, '{"a":1,"b":[true,null]}'],
    ['an empty token, a JSON null body', '', null, { 'Content-Type': 'application/json' }, 'null'],
    ['a token, no body', 'abc', undefined, { Authorization: 'Bearer abc' }, undefined],
    ['a scalar body', null, 0, { 'Content-Type': 'application/json' }, '0'],
  ])('%s', async (_name, token, body, extra, sentBody) => {
    const { calls, fetchImpl } = recordingFetch(() => response(200, '{}'));
    await new ApiClient(fetchImpl, token, env).request('https://acme.vantro.test/x', 'POST', body as never);
    expect(calls).toHaveLength(1);
    expect(calls[0]!.url).toBe('https://acme.vantro.test/x');
    expect(calls[0]!.options.method).toBe('POST');
    expect(calls[0]!.options.headers).toStrictEqual({
      Accept: 'application/json',
      'X-Vantro-Client': 'desktop/0.1.0',
      ...extra,
    });
    expect(calls[0]!.options.body).toBe(sentBody);
    expect('body' in calls[0]!.options).toBe(sentBody !== undefined);
    expect(calls[0]!.options.signal).toBeInstanceOf(AbortSignal);
  });

  it('reads the token once per request: one in flight keeps it, the next goes without', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { calls, fetchImpl } = recordingFetch(async () => {
      await gate;
      return response(200, '{}');
    });
    const client = new ApiClient(fetchImpl, 'first', env);
    const inFlight = client.request('https://a.test/1', 'GET');
    client.setToken(null);
    expect(client.token).toBeNull();
    const next = client.request('https://a.test/2', 'GET');
    client.setToken('second');
    const third = client.request('https://a.test/3', 'GET');
    release();
    await Promise.all([inFlight, next, third]);
    expect(calls.map((c) => c.options.headers?.Authorization)).toEqual(['Bearer first', undefined, 'Bearer second']);
  });
});

describe('ApiClient.request: successful answers', () => {
  it.each([
    [204, '', {}],
    [200, '{"a":{"b":[1,"x"]}}', { a: { b: [1, 'x'] } }],
    [201, '[1,2]', [1, 2]],
    [200, '42', 42],
    [200, '"text"', 'text'],
    [200, 'null', null],
    [200, 'false', false],
    [299, ' {} ', {}],
  ])('status %i with body %j gives the parsed value', async (status, body, expected) => {
    const { fetchImpl } = recordingFetch(() => response(status, body));
    await expect(new ApiClient(fetchImpl, null, env).request('https://a.test', 'GET')).resolves.toStrictEqual(expected);
  });

  it.each([
    [200, ' '],
    [200, '<html>ok</html>'],
    [204, '{'],
    [201, '\uFEFF{}'],
  ])('status %i with body %j is "bad_response"', async (status, body) => {
    const { fetchImpl } = recordingFetch(() => response(status, body));
    const failure = await failureOf(new ApiClient(fetchImpl, null, env).request('https://a.test', 'GET'));
    expect(failure.api).toStrictEqual({ status, code: 'bad_response', message: GENERIC_FAILURE_MESSAGE });
  });
});

describe('ApiClient.request: failures', () => {
  it('is an ApiFailure carrying the record, named and worded after it', async () => {
    const { fetchImpl } = recordingFetch(() =>
      response(401, '{"error":{"code":"token_expired","message":"Sign in again."}}'),
    );
    const failure = await failureOf(new ApiClient(fetchImpl, 't', env).request('https://a.test', 'GET'));
    expect(failure).toBeInstanceOf(Error);
    expect(failure.name).toBe('ApiFailure');
    expect(failure.message).toBe('Sign in again.');
    expect(failure.api).toStrictEqual({ status: 401, code: 'token_expired', message: 'Sign in again.' });
  });

  it('reads Retry-After of a 429 case-insensitively against the injected clock', async () => {
    const { fetchImpl } = recordingFetch(() =>
      response(429, '', { 'retry-after': 'Mon, 06 Jan 2025 09:01:30 GMT' }),
    );
    const failure = await failureOf(new ApiClient(fetchImpl, null, env).request('https://a.test', 'POST', {}));
    expect(failure.api).toStrictEqual({
      status: 429,
      code: 'rate_limited',
      message: GENERIC_FAILURE_MESSAGE,
      retryAfterMs: 90_000,
    });
  });

  it.each<[string, FetchLike]>([
    ['the fetch function rejects', () => Promise.reject(new Error('refused'))],
    [
      'the fetch function throws at once',
      () => {
        throw new Error('refused');
      },
    ],
    ['the body cannot be read', async () => ({ ...response(200, ''), text: () => Promise.reject(new Error('reset')) })],
    [
      'reading the body throws at once',
      async () => ({
        ...response(500, ''),
        text: () => {
          throw new Error('gone');
        },
      }),
    ],
  ])('is "network_error" when %s', async (_name, fetchImpl) => {
    const failure = await failureOf(new ApiClient(fetchImpl, null, env).request('https://a.test', 'GET'));
    expect(failure.api).toStrictEqual(NETWORK);
    expect(failure.message).toBe(NETWORK_FAILURE_MESSAGE);
  });
});

describe('ApiClient.request: the 15-second limit', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const never = <T>() => new Promise<T>(() => undefined);

  it.each<[string, (signals: AbortSignal[]) => FetchLike]>([
    [
      'no answer arrives (the fetch function ignores the signal)',
      (signals) => (_url, options) => {
        signals.push(options.signal!);
        return never();
      },
    ],
    [
      'the body read stalls',
      (signals) => async (_url, options) => {
        signals.push(options.signal!);
        return { ...response(200, ''), text: () => never<string>() };
      },
    ],
    [
      'the fetch function honours the signal',
      (signals) => (_url, options) => {
        signals.push(options.signal!);
        return new Promise((_resolve, reject) =>
          options.signal!.addEventListener('abort', () => reject(new Error('aborted'))),
        );
      },
    ],
  ])('fails with "network_error" at 15 s when %s, cancelling through the signal', async (_name, make) => {
    const signals: AbortSignal[] = [];
    const outcome = new ApiClient(make(signals), null).request('https://a.test', 'GET').then(
      () => 'resolved',
      (error: unknown) => error,
    );
    await vi.advanceTimersByTimeAsync(14_999);
    expect(signals[0]!.aborted).toBe(false);
    let settled = false;
    void outcome.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);

    await vi.advanceTimersByTimeAsync(1);
    const error = await outcome;
    expect(error).toBeInstanceOf(ApiFailure);
    expect((error as ApiFailure).api).toStrictEqual(NETWORK);
    expect(signals[0]!.aborted).toBe(true);
  });

  it('clears its timer when the exchange ends, successful or not', async () => {
    const client = new ApiClient(async () => response(200, '{}'), null);
    await client.request('https://a.test', 'GET');
    expect(vi.getTimerCount()).toBe(0);
    const failing = new ApiClient(async () => response(500, 'x'), null);
    await expect(failing.request('https://a.test', 'GET')).rejects.toBeInstanceOf(ApiFailure);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('does not time the work after the body arrived', async () => {
    let signal: AbortSignal | undefined;
    const client = new ApiClient(async (_url, options) => {
      signal = options.signal;
      await new Promise((resolve) => setTimeout(resolve, 14_000));
      return response(200, '{"ok":true}');
    }, null);
    const result = client.request('https://a.test', 'GET');
    await vi.advanceTimersByTimeAsync(14_000);
    await expect(result).resolves.toEqual({ ok: true });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(signal!.aborted).toBe(false);
  });
});

describe('errorFromResponse', () => {
  it.each<[string, number, string, string | null, ApiErrorInfo]>([
    [
      'envelope with code and message',
      401,
      '{"error":{"code":"unauthenticated","message":"Your session ended."}}',
      null,
      { status: 401, code: 'unauthenticated', message: 'Your session ended.' },
    ],
    [
      'envelope with field messages',
      422,
      '{"error":{"code":"invalid","message":"Check the form.","fields":{"email":["is taken","is long"],"name":"blank"}}}',
      null,
      { status: 422, code: 'invalid', message: 'Check the form.', fields: { email: 'is taken', name: 'blank' } },
    ],
    [
      'envelope 422 without a code of its own',
      422,
      '{"error":{"message":"Nope."}}',
      null,
      { status: 422, code: 'request_failed', message: 'Nope.' },
    ],
    [
      'envelope with non-text code and message',
      403,
      '{"error":{"code":7,"message":["x"]},"message":"top"}',
      null,
      { status: 403, code: 'forbidden', message: GENERIC_FAILURE_MESSAGE },
    ],
    ['envelope that is a list', 500, '{"error":["boom"]}', null, { status: 500, code: 'server_error', message: GENERIC_FAILURE_MESSAGE }],
    ['envelope with empty texts', 400, '{"error":{"code":"","message":""}}', null, { status: 400, code: '', message: '' }],
    [
      'plain 422 with message and errors',
      422,
      '{"message":"Invalid.","errors":{"email":["is taken","is long"],"name":"blank","age":3}}',
      null,
      { status: 422, code: 'validation_error', message: 'Invalid.', fields: { email: 'is taken', name: 'blank' } },
    ],
    [
      'plain 400 with a message only',
      400,
      '{"message":"Bad input.","code":"ignored"}',
      null,
      { status: 400, code: 'request_failed', message: 'Bad input.' },
    ],
    [
      'plain with errors only',
      409,
      '{"errors":[["first"],"second",{}]}',
      null,
      { status: 409, code: 'request_failed', message: GENERIC_FAILURE_MESSAGE, fields: { '0': 'first', '1': 'second' } },
    ],
    [
      'plain with an error member that is text',
      403,
      '{"error":"denied","message":"No access."}',
      null,
      { status: 403, code: 'forbidden', message: 'No access.' },
    ],
    [
      'plain 429 with Retry-After',
      429,
      '{"message":"Slow down."}',
      '30',
      { status: 429, code: 'rate_limited', message: 'Slow down.', retryAfterMs: 30_000 },
    ],
    [
      'plain with errors that keep nothing',
      422,
      '{"errors":{"a":3,"b":[1]}}',
      null,
      { status: 422, code: 'request_failed', message: GENERIC_FAILURE_MESSAGE },
    ],
    ['bare: only a top-level code', 400, '{"code":"x"}', null, { status: 400, code: 'request_failed', message: GENERIC_FAILURE_MESSAGE }],
    ['bare: HTML', 503, '<html>down</html>', '30', { status: 503, code: 'server_error', message: GENERIC_FAILURE_MESSAGE }],
    ['bare: empty body', 404, '', null, { status: 404, code: 'request_failed', message: GENERIC_FAILURE_MESSAGE }],
    ['bare: JSON null', 500, 'null', null, { status: 500, code: 'server_error', message: GENERIC_FAILURE_MESSAGE }],
    ['bare: a number', 401, '12', null, { status: 401, code: 'unauthenticated', message: GENERIC_FAILURE_MESSAGE }],
    ['bare: a list', 422, '[{"message":"x"}]', null, { status: 422, code: 'request_failed', message: GENERIC_FAILURE_MESSAGE }],
    ['bare: error null', 400, '{"error":null}', null, { status: 400, code: 'request_failed', message: GENERIC_FAILURE_MESSAGE }],
    [
      'bare 429 with an unreadable Retry-After',
      429,
      '',
      'later',
      { status: 429, code: 'rate_limited', message: GENERIC_FAILURE_MESSAGE },
    ],
    ['bare 429 with Retry-After -5', 429, '', '-5', { status: 429, code: 'rate_limited', message: GENERIC_FAILURE_MESSAGE, retryAfterMs: 0 }],
  ])('%s', (_name, status, body, retryAfter, expected) => {
    expect(errorFromResponse(status, body, retryAfter, NOW)).toStrictEqual(expected);
  });

  it('never throws and always gives a well-typed record', () => {
    const bodies = fc.oneof(
      fc.string(),
      fc.json(),
      fc.jsonValue().map((value) => JSON.stringify({ error: value })),
      fc.jsonValue().map((value) => JSON.stringify({ errors: value, message: value })),
      fc.record({ code: fc.jsonValue(), message: fc.jsonValue(), fields: fc.jsonValue() }, { requiredKeys: [] })
        .map((error) => JSON.stringify({ error })),
    );
    const statuses = fc.oneof(fc.constantFrom(400, 401, 403, 422, 429, 500, 503), fc.integer({ min: 0, max: 999 }));
    const retryAfters = fc.oneof(fc.constant(null), fc.string(), fc.double().map(String));
    fc.assert(
      fc.property(statuses, bodies, retryAfters, (status, body, retryAfter) => {
        const info = errorFromResponse(status, body, retryAfter, NOW);
        expect(info.status).toBe(status);
        expect(typeof info.code).toBe('string');
        expect(typeof info.message).toBe('string');
        expect(Object.keys(info).every((key) => ['status', 'code', 'message', 'fields', 'retryAfterMs'].includes(key))).toBe(true);
        if ('fields' in info) {
          expect(Object.keys(info.fields!).length).toBeGreaterThan(0);
          expect(Object.values(info.fields!).every((text) => typeof text === 'string')).toBe(true);
        }
        if ('retryAfterMs' in info) {
          expect(status).toBe(429);
          expect(info.retryAfterMs).toBeGreaterThanOrEqual(0);
        }
      }),
    );
  });
});

describe('readFieldErrors', () => {
  it.each<[string, unknown, Record<string, string> | undefined]>([
    ['missing', undefined, undefined],
    ['null', null, undefined],
    ['text', 'bad', undefined],
    ['a number', 5, undefined],
    ['an empty object', {}, undefined],
    ['nothing usable', { a: 1, b: [2, 'x'], c: [], d: { e: 'f' }, g: null }, undefined],
    ['lists and texts', { a: ['x', 'y'], b: 'z', c: 3, d: [1, 'w'] }, { a: 'x', b: 'z' }],
    ['empty texts', { a: '', b: [''] }, { a: '', b: '' }],
    ['a list keyed by index', ['p', 4, ['q', 'r']], { '0': 'p', '2': 'q' }],
    ['a member named __proto__', JSON.parse('{"__proto__":"odd"}'), JSON.parse('{"__proto__":"odd"}')],
  ])('%s', (_name, value, expected) => {
    const fields = readFieldErrors(value);
    expect(fields).toStrictEqual(expected);
    if (expected) expect(Object.keys(fields!)).toEqual(Object.keys(expected));
  });
});

describe('parseRetryAfter', () => {
  it.each<[string | null | undefined, number | undefined]>([
    [undefined, undefined],
    [null, undefined],
    ['', undefined],
    ['30', 30_000],
    [' 30\t', 30_000],
    ['1.5', 1_500],
    ['.25', 250],
    ['2.', 2_000],
    ['+2', 2_000],
    ['0', 0],
    ['-5', 0],
    ['-0.5', 0],
    ['   ', 0],
    ['soon', undefined],
    ['30s', undefined],
    ['3 0', undefined],
    ['1e3', undefined],
    ['0x10', undefined],
    ['Mon, 06 Jan 2025 09:01:30 GMT', 90_000],
    ['  Mon, 06 Jan 2025 09:01:30 GMT ', 90_000],
    ['Mon Jan  6 09:01:30 2025', 90_000],
    ['Monday, 06-Jan-25 09:01:30 GMT', 90_000],
    ['Mon, 06 Jan 2025 08:00:00 GMT', 0],
    ['2025-01-06T09:02:00Z', 120_000],
    ['2025-01-06T10:02:00.500+01:00', 120_500],
    ['2025-01-06', undefined],
    ['tomorrow at noon', undefined],
  ])('%j gives %j', (value, expected) => {
    expect(parseRetryAfter(value, NOW)).toBe(expected);
  });
});

describe('codeForStatus', () => {
  it.each([
    [401, 'unauthenticated'],
    [403, 'forbidden'],
    [429, 'rate_limited'],
    [500, 'server_error'],
    [503, 'server_error'],
    [599, 'server_error'],
    [400, 'request_failed'],
    [404, 'request_failed'],
    [422, 'request_failed'],
    [302, 'request_failed'],
    [0, 'request_failed'],
  ])('%i is %s', (status, code) => {
    expect(codeForStatus(status)).toBe(code);
  });
});

describe('ApiClient.request: the service\'s time', () => {
  const SERVICE_AHEAD_MS = 7 * 60_000;
  const dated = { Date: new Date(NOW + SERVICE_AHEAD_MS).toUTCString() };

  it.each<[string, () => FetchResponse | Promise<FetchResponse>, boolean]>([
    ['a 200 answer', () => response(200, '{}', dated), true],
    ['a 204 answer without a body', () => response(204, '', dated), true],
    ['a 422 answer', () => response(422, '{"message":"no"}', dated), false],
    ['a 503 answer', () => response(503, '', dated), false],
    ['a 200 answer without a Date', () => response(200, '{}'), false],
    ['no answer at all', () => Promise.reject(new Error('offline')), false],
  ])('%s: only the Date of a successful answer moves the estimate', async (_name, answer, learnt) => {
    const serviceTime = new ServiceTime({ wallNow: () => NOW, monotonicNow: () => 0 });
    const { fetchImpl } = recordingFetch(answer);
    await new ApiClient(fetchImpl, null, env, serviceTime).request('https://a.test', 'GET').catch(() => undefined);
    expect(serviceTime.now()).toBe(learnt ? NOW + SERVICE_AHEAD_MS + 500 : NOW);
  });
});
