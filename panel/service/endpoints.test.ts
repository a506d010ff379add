import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { DEVICE } from '../base/build_settings';
import { ApiClient, ApiFailure, type FetchLike, type FetchOptions } from './api_client';
import {
  asText,
  deregisterDevice,
  login,
  logout,
  punch,
  readLoginResult,
  readWorkspaces,
  registerDevice,
  timeClock,
  updateTimerBasis,
  workspaceLookup,
  type WorkspaceRecord,
} from './endpoints';

const BASE = 'https://acme.vantro.test';

function clientAnswering(status: number, body: string) {
  const sent: Array<{ url: string; options: FetchOptions }> = [];
  const fetchImpl: FetchLike = async (url, options) => {
    sent.push({ url, options });
    return { status, headers: { get: () => null }, text: async () => body };
  };
  const client = new ApiClient(fetchImpl, 'tok');
  return { client, sent };
}

describe('endpoints: what goes on the wire', () => {
  it.each<[string, (client: ApiClient) => Promise<unknown>, string, string, string | undefined]>([
    ['workspaceLookup', (c) => workspaceLookup(c, 'https://vantro.test', 'a@b.test'), 'https://vantro.test/app/workspace-lookup', 'POST', '{"email":"a@b.test"}'],
    [
      'login without a code',
      (c) => login(c, BASE, 'a@b.test', 'pw"1', DEVICE.name, null),
      `${BASE}/api/v1/auth/login`,
      'POST',
      '{"email":"a@b.test","password":"pw\\"1","device_name":"Vantro Desktop (Mac)","code":null}',
    ],
    [
      'login with a code',
      (c) => login(c, BASE, 'a@b.test', 'pw', DEVICE.name, '123456'),
      `${BASE}/api/v1/auth/login`,
      'POST',
      '{"email":"a@b.test","password":"pw","device_name":"Vantro Desktop (Mac)","code":"123456"}',
    ],
    ['logout', (c) => logout(c, BASE), `${BASE}/api/v1/auth/logout`, 'POST', '{}'],
    ['updateTimerBasis', (c) => updateTimerBasis(c, BASE, 'today'), `${BASE}/api/v1/me/preferences`, 'PUT', '{"timer_basis":"today"}'],
    [
      'registerDevice',
      (c) => registerDevice(c, BASE, 'dev-token', DEVICE.name),
      `${BASE}/api/v1/devices`,
      'POST',
      '{"expo_token":"dev-token","platform":"macos","transport":"apns","device_name":"Vantro Desktop (Mac)"}',
    ],
    ['deregisterDevice', (c) => deregisterDevice(c, BASE, 'dev-token'), `${BASE}/api/v1/devices`, 'DELETE', '{"expo_token":"dev-token"}'],
    ['timeClock', (c) => timeClock(c, BASE), `${BASE}/api/v1/time-clock`, 'GET', undefined],
    ['punch in', (c) => punch(c, BASE, 'in', { clientPunchId: 'id-1' }), `${BASE}/api/v1/time-clock/in`, 'POST', '{"client_punch_id":"id-1","source":"desktop"}'],
    ['punch out', (c) => punch(c, BASE, 'out', { clientPunchId: 'id-2' }), `${BASE}/api/v1/time-clock/out`, 'POST', '{"client_punch_id":"id-2","source":"desktop"}'],
    [
      'punch break/start',
      (c) => punch(c, BASE, 'break/start', { clientPunchId: 'id-3' }),
      `${BASE}/api/v1/time-clock/break/start`,
      'POST',
      '{"client_punch_id":"id-3","source":"desktop"}',
    ],
    [
      'punch break/end onto a base URL with a trailing slash, kept as is',
      (c) => punch(c, `${BASE}/`, 'break/end', { clientPunchId: 'id-4' }),
      `${BASE}//api/v1/time-clock/break/end`,
      'POST',
      '{"client_punch_id":"id-4","source":"desktop"}',
    ],
  ])('%s', async (_name, call, url, method, body) => {
    const { client, sent } = clientAnswering(200, '{}');
    await call(client);
    expect(sent).toHaveLength(1);
    expect(sent[0]!.url).toBe(url);
    expect(sent[0]!.options.method).toBe(method);
    expect(sent[0]!.options.body).toBe(body);
    expect(sent[0]!.options.headers?.['Content-Type']).toBe(body === undefined ? undefined : 'application/json');
  });

  it('returns the time-clock record and the preference answer unchanged', async () => {
    const record = { state: 'clocked_in', extra: [1, { deep: null }] };
    const { client } = clientAnswering(200, JSON.stringify(record));
    await expect(timeClock(client, BASE)).resolves.toStrictEqual(record);
    await expect(punch(client, BASE, 'in', { clientPunchId: 'x' })).resolves.toStrictEqual(record);
    await expect(updateTimerBasis(client, BASE, 'entry')).resolves.toStrictEqual(record);
    const scalar = clientAnswering(200, '7').client;
    await expect(timeClock(scalar, BASE)).resolves.toBe(7);
  });

  it.each([
    ['logout', (c: ApiClient) => logout(c, BASE)],
    ['registerDevice', (c: ApiClient) => registerDevice(c, BASE, 't', DEVICE.name)],
    ['deregisterDevice', (c: ApiClient) => deregisterDevice(c, BASE, 't')],
  ])('%s ignores what a successful answer holds', async (_name, call) => {
    await expect(call(clientAnswering(200, '[1,2,3]').client)).resolves.toBeUndefined();
  });

  it('lets the failure of the request pass unchanged', async () => {
    const { client } = clientAnswering(401, '{"error":{"code":"unauthenticated","message":"Signed out."}}');
    const failure = await punch(client, BASE, 'out', { clientPunchId: 'x' }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiFailure);
    expect((failure as ApiFailure).api).toStrictEqual({ status: 401, code: 'unauthenticated', message: 'Signed out.' });
  });
});

describe('readWorkspaces', () => {
  it.each<[string, unknown, WorkspaceRecord[]]>([
    ['not an object', 'x', []],
    ['no workspaces', {}, []],
    ['workspaces not a list', { workspaces: { subdomain: 'a' } }, []],
    [
      'full records in order, duplicates kept',
      { workspaces: [{ subdomain: 'b', name: 'Bee', base_url: 'https://b.test' }, { subdomain: 'a', name: 'Ay', base_url: 'https://a.test' }, { subdomain: 'a', name: 'Ay', base_url: 'https://a.test' }] },
      [
        { subdomain: 'b', name: 'Bee', baseUrl: 'https://b.test' },
        { subdomain: 'a', name: 'Ay', baseUrl: 'https://a.test' },
        { subdomain: 'a', name: 'Ay', baseUrl: 'https://a.test' },
      ],
    ],
    ['name missing falls back to subdomain', { workspaces: [{ subdomain: 'acme' }] }, [{ subdomain: 'acme', name: 'acme', baseUrl: '' }]],
    ['name null falls back to subdomain', { workspaces: [{ subdomain: 'acme', name: null, base_url: null }] }, [{ subdomain: 'acme', name: 'acme', baseUrl: '' }]],
    ['empty name is kept', { workspaces: [{ subdomain: 'acme', name: '' }] }, [{ subdomain: 'acme', name: '', baseUrl: '' }]],
    ['elements that are not objects', { workspaces: [null, 3, 'x', []] }, Array(4).fill({ subdomain: '', name: '', baseUrl: '' })],
    [
      'numbers, booleans, lists and objects as text',
      { workspaces: [{ subdomain: 42, name: true, base_url: ['https://x.test', 1] }, { subdomain: 1.5, name: { a: 'b' } }] },
      [
        { subdomain: '42', name: 'true', baseUrl: '["https://x.test",1]' },
        { subdomain: '1.5', name: '{"a":"b"}', baseUrl: '' },
      ],
    ],
  ])('%s', (_name, answer, expected) => {
    expect(readWorkspaces(answer)).toStrictEqual(expected);
  });
});

describe('readLoginResult', () => {
  it.each<[string, unknown, unknown]>([
    ['second factor asked', { requires_two_factor: true, token: 'abc' }, { kind: 'two_factor' }],
    ['second factor as text', { requires_two_factor: 'true', token: 'abc', user: { name: 'Ann' } }, { kind: 'ok', token: 'abc', user: { name: 'Ann' } }],
    ['second factor false', { requires_two_factor: false, token: 'abc' }, { kind: 'ok', token: 'abc', user: {} }],
    ['no token', { user: { name: 'Ann' } }, { kind: 'ok', token: '', user: { name: 'Ann' } }],
    ['token null, user null', { token: null, user: null }, { kind: 'ok', token: '', user: {} }],
    ['numeric token', { token: 12, user: 'odd' }, { kind: 'ok', token: '12', user: 'odd' }],
    ['not an object', [1], { kind: 'ok', token: '', user: {} }],
  ])('%s', (_name, answer, expected) => {
    expect(readLoginResult(answer)).toStrictEqual(expected);
  });
});

describe('asText', () => {
  it.each<[unknown, string | undefined]>([
    [undefined, undefined],
    [null, undefined],
    ['', ''],
    ['x y', 'x y'],
    [0, '0'],
    [-0, '0'],
    [42, '42'],
    [-1.5, '-1.5'],
    [0.1, '0.1'],
    [1e21, '1000000000000000000000'],
    [1.25e22, '12500000000000000000000'],
    [-2e21, '-2000000000000000000000'],
    [1e-7, '0.0000001'],
    [-1.5e-10, '-0.00000000015'],
    [123456789012345680000, '123456789012345680000'],
    [true, 'true'],
    [false, 'false'],
    [[1, 'a', null], '[1,"a",null]'],
    [{ a: { b: [] } }, '{"a":{"b":[]}}'],
  ])('%j reads as %j', (value, expected) => {
    expect(asText(value)).toBe(expected);
  });

  it('writes every number so that it reads back as the same number', () => {
    fc.assert(
      fc.property(fc.double({ noNaN: true, noDefaultInfinity: true }), (value) => {
        const text = asText(value)!;
        expect(text).toMatch(/^-?\d+(\.\d+)?$/);
        expect(Number(text)).toBe(value === 0 ? 0 : value);
      }),
    );
  });
});

describe('readers on arbitrary answers', () => {
  const workspaceLike = fc.record(
    { subdomain: fc.jsonValue(), name: fc.jsonValue(), base_url: fc.jsonValue() },
    { requiredKeys: [] },
  );
  const answers = fc.oneof(
    fc.jsonValue(),
    fc.record({ workspaces: fc.oneof(fc.jsonValue(), fc.array(fc.oneof(workspaceLike, fc.jsonValue()))) }),
    fc.record({ requires_two_factor: fc.jsonValue(), token: fc.jsonValue(), user: fc.jsonValue() }, { requiredKeys: [] }),
  );

  it('never throw and always give well-typed records', () => {
    fc.assert(
      fc.property(answers, (answer) => {
        for (const workspace of readWorkspaces(answer)) {
          expect(Object.keys(workspace)).toEqual(['subdomain', 'name', 'baseUrl']);
          expect(Object.values(workspace).every((text) => typeof text === 'string')).toBe(true);
        }
        const result = readLoginResult(answer);
        if (result.kind === 'ok') {
          expect(typeof result.token).toBe('string');
          expect(result.user).not.toBeNull();
          expect(result.user).not.toBeUndefined();
        } else {
          expect(result).toStrictEqual({ kind: 'two_factor' });
        }
      }),
    );
  });
});
