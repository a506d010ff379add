import { afterEach, describe, expect, it, vi } from 'vitest';
import { createFakeShell } from '../shell/fake_shell';
import { ApiClient, ApiFailure, NETWORK_FAILURE_MESSAGE } from './api_client';
import { shellFetch } from './shell_fetch';

const never = <T>() => new Promise<T>(() => undefined);

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => {
      throw new Error('expected a rejection');
    },
    (error: unknown) => error,
  );
}

describe('shellFetch: the exchange', () => {
  it('forwards url, method, headers in order and body', async () => {
    const shell = createFakeShell();
    const fetch = shellFetch(shell);
    await fetch('https://acme.vantro.test/api', {
      method: 'PUT',
      headers: { Accept: 'application/json', 'X-Vantro-Client': 'desktop/0.1.0' },
      body: '{"a":1}',
    });
    await fetch('https://vantro.test/x', {});
    expect(shell.http.map((e) => e.request)).toEqual([
      {
        url: 'https://acme.vantro.test/api',
        method: 'PUT',
        headers: [
          ['Accept', 'application/json'],
          ['X-Vantro-Client', 'desktop/0.1.0'],
        ],
        body: '{"a":1}',
      },
      { url: 'https://vantro.test/x', method: 'GET', headers: [], body: null },
    ]);
  });

  it('gives every request its own positive id, across shells too', async () => {
    const first = createFakeShell();
    const second = createFakeShell();
    await Promise.all([shellFetch(first)('https://a.test', {}), shellFetch(first)('https://a.test', {})]);
    await shellFetch(second)('https://a.test', {});
    const ids = [...first.http, ...second.http].map((e) => e.id);
    expect(ids.every((id) => Number.isInteger(id) && id > 0)).toBe(true);
    expect(new Set(ids).size).toBe(3);
  });

  it('answers status, headers by any case, and the body', async () => {
    const shell = createFakeShell();
    shell.httpResponder = () => ({
      head: {
        status: 429,
        headers: [
          ['Retry-After', '5'],
          ['Set-Cookie', 'a=1'],
          ['set-cookie', 'b=2'],
        ],
      },
      body: Promise.resolve('{"message":"slow"}'),
    });
    const answer = await shellFetch(shell)('https://a.test', {});
    expect(answer.status).toBe(429);
    expect(answer.headers.get('retry-after')).toBe('5');
    expect(answer.headers.get('RETRY-AFTER')).toBe('5');
    expect(answer.headers.get('Set-Cookie')).toBe('a=1, b=2');
    expect(answer.headers.get('Content-Type')).toBeNull();
    expect(await answer.text()).toBe('{"message":"slow"}');
    expect(await answer.text()).toBe('{"message":"slow"}');
  });

  it('fails when the shell refuses the request, and the client calls it a network error', async () => {
    const shell = createFakeShell();
    shell.httpResponder = () => ({ head: Promise.reject(new Error('URL not allowed')), body: '' });
    const error = await rejection(shellFetch(shell)('https://evil.test', {}));
    expect((error as Error).message).toBe('URL not allowed');

    const failure = await rejection(new ApiClient(shellFetch(shell)).request('https://evil.test', 'GET'));
    expect(failure).toBeInstanceOf(ApiFailure);
    expect((failure as ApiFailure).api).toStrictEqual({
      status: 0,
      code: 'network_error',
      message: NETWORK_FAILURE_MESSAGE,
    });
  });
});

describe('shellFetch: cancellation', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('cancels the native request while waiting for the head', async () => {
    const shell = createFakeShell();
    shell.httpResponder = () => ({ head: never(), body: never() });
    const controller = new AbortController();
    const pending = rejection(shellFetch(shell)('https://a.test', { signal: controller.signal }));
    await Promise.resolve();
    expect(shell.http).toHaveLength(1);
    controller.abort(new Error('stop'));
    expect((await pending as Error).message).toBe('stop');
    expect(shell.http[0]!.cancelled).toBe(true);
  });

  it('cancels the native request while the body is read', async () => {
    const shell = createFakeShell();
    shell.httpResponder = () => ({ head: { status: 200, headers: [] }, body: never() });
    const controller = new AbortController();
    const answer = await shellFetch(shell)('https://a.test', { signal: controller.signal });
    const body = rejection(answer.text());
    controller.abort();
    expect(await body).toBeDefined();
    expect(shell.http[0]!.cancelled).toBe(true);
  });

  it('cancels when aborted between head and body read; the read then fails', async () => {
    const shell = createFakeShell();
    const controller = new AbortController();
    const answer = await shellFetch(shell)('https://a.test', { signal: controller.signal });
    controller.abort();
    expect(shell.http[0]!.cancelled).toBe(true);
    await expect(answer.text()).rejects.toBeDefined();
  });

  it('cancels a request aborted right after it was started', async () => {
    const shell = createFakeShell();
    const controller = new AbortController();
    const pending = rejection(shellFetch(shell)('https://a.test', { signal: controller.signal }));
    controller.abort();
    await pending;
    expect(shell.http).toHaveLength(1);
    expect(shell.http[0]!.cancelled).toBe(true);
  });

  it('sends nothing when the signal has already fired', async () => {
    const shell = createFakeShell();
    const controller = new AbortController();
    controller.abort();
    await expect(shellFetch(shell)('https://a.test', { signal: controller.signal })).rejects.toBeDefined();
    expect(shell.http).toHaveLength(0);
  });

  it('leaves a finished exchange alone', async () => {
    const shell = createFakeShell();
    shell.httpResponder = () => ({ head: { status: 200, headers: [] }, body: 'done' });
    const controller = new AbortController();
    const answer = await shellFetch(shell)('https://a.test', { signal: controller.signal });
    expect(await answer.text()).toBe('done');
    controller.abort();
    expect(shell.http[0]!.cancelled).toBe(false);
    expect(await answer.text()).toBe('done');
  });

  it.each([
    ['the head', () => ({ head: never<never>(), body: '' })],
    ['the body', () => ({ head: { status: 200, headers: [] }, body: never<string>() })],
  ])('lets the client give up on %s at 15 s and cancel the native request', async (_phase, responder) => {
    vi.useFakeTimers();
    const shell = createFakeShell();
    shell.httpResponder = responder;
    const outcome = rejection(new ApiClient(shellFetch(shell)).request('https://a.test', 'GET'));
    await vi.advanceTimersByTimeAsync(14_999);
    expect(shell.http[0]!.cancelled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(((await outcome) as ApiFailure).api.code).toBe('network_error');
    expect(shell.http[0]!.cancelled).toBe(true);
  });
});
