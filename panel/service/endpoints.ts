// Every call the panel makes to the service, and how each answer is read.
// Paths are appended to the origin or base URL as given, slashes untouched.
import { DEVICE } from '../base/build_settings';
import { member, type JsonValue } from '../base/json';
import type { ApiClient } from './api_client';

export type PunchAction = 'in' | 'out' | 'break/start' | 'break/end';

export const PUNCH_SOURCE = 'desktop';

export interface WorkspaceRecord {
  subdomain: string;
  name: string;
  baseUrl: string;
}

export type LoginResult =
  | { kind: 'two_factor' }
  /** `user` is the answer's value unchanged ({} when missing or null); only its `name` is read. */
  | { kind: 'ok'; token: string; user: unknown };

/**
 * The service's answer to a time-clock read and to every punch, passed on
 * unchanged (it may not even be an object); `buildViewModel` reads it. The
 * members read are `state`, `open_entry`, `todays_shift`, `week_summary` (or
 * `week`), `today_worked_seconds`, `preferences` and `timer_basis`.
 */
export type TimeClockRecord = unknown;

export interface PunchOptions {
  clientPunchId: string;
}

/** The part of ApiClient the endpoints use. */
export type Requester = Pick<ApiClient, 'request'>;

const EXPONENT_FORM = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/;

/** A number in its shortest round-trip digits, written without an exponent. */
function decimalText(value: number): string {
  const shortest = String(value);
  const match = EXPONENT_FORM.exec(shortest);
  if (!match) return shortest;
  const [, sign, lead, rest = '', exponentText] = match;
  const digits = lead + rest;
  const exponent = Number(exponentText);
  if (exponent >= 0) return sign + digits.padEnd(exponent + 1, '0');
  return `${sign}0.${'0'.repeat(-exponent - 1)}${digits}`;
}

/**
 * A JSON value as text: text unchanged, numbers in shortest decimal form,
 * booleans as "true"/"false", lists and objects as compact JSON text;
 * undefined for a missing or null value.
 */
export function asText(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return decimalText(value);
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  try {
    return JSON.stringify(value) ?? '';
  } catch {
    return '';
  }
}

export function readWorkspace(value: unknown): WorkspaceRecord {
  const subdomain = asText(member(value, 'subdomain'));
  return {
    subdomain: subdomain ?? '',
    name: asText(member(value, 'name')) ?? subdomain ?? '',
    baseUrl: asText(member(value, 'base_url')) ?? '',
  };
}

export function readWorkspaces(answer: unknown): WorkspaceRecord[] {
  const list = member(answer, 'workspaces');
  return Array.isArray(list) ? list.map(readWorkspace) : [];
}

export function readLoginResult(answer: unknown): LoginResult {
  if (member(answer, 'requires_two_factor') === true) return { kind: 'two_factor' };
  const user = member(answer, 'user');
  return {
    kind: 'ok',
    token: asText(member(answer, 'token')) ?? '',
    user: user === undefined || user === null ? {} : user,
  };
}

export async function workspaceLookup(client: Requester, origin: string, email: string): Promise<WorkspaceRecord[]> {
  return readWorkspaces(await client.request(`${origin}/app/workspace-lookup`, 'POST', { email }));
}

export async function login(
  client: Requester,
  baseUrl: string,
  email: string,
  password: string,
  deviceName: string,
  code: string | null,
): Promise<LoginResult> {
  const body = { email, password, device_name: deviceName, code };
  return readLoginResult(await client.request(`${baseUrl}/api/v1/auth/login`, 'POST', body));
}

export async function logout(client: Requester, baseUrl: string): Promise<void> {
  await client.request(`${baseUrl}/api/v1/auth/logout`, 'POST', {});
}

export async function updateTimerBasis(client: Requester, baseUrl: string, basis: 'entry' | 'today'): Promise<unknown> {
  return client.request(`${baseUrl}/api/v1/me/preferences`, 'PUT', { timer_basis: basis });
}

export async function registerDevice(
  client: Requester,
  baseUrl: string,
  pushToken: string,
  deviceName: string,
): Promise<void> {
  const body: JsonValue = {
    expo_token: pushToken,
    platform: DEVICE.platform,
    transport: DEVICE.transport,
    device_name: deviceName,
  };
  await client.request(`${baseUrl}/api/v1/devices`, 'POST', body);
}

export async function deregisterDevice(client: Requester, baseUrl: string, pushToken: string): Promise<void> {
  await client.request(`${baseUrl}/api/v1/devices`, 'DELETE', { expo_token: pushToken });
}

export async function timeClock(client: Requester, baseUrl: string): Promise<TimeClockRecord> {
  return client.request(`${baseUrl}/api/v1/time-clock`, 'GET');
}

export async function punch(
  client: Requester,
  baseUrl: string,
  action: PunchAction,
  options: PunchOptions,
): Promise<TimeClockRecord> {
  const body = { client_punch_id: options.clientPunchId, source: PUNCH_SOURCE };
  return client.request(`${baseUrl}/api/v1/time-clock/${action}`, 'POST', body);
}
