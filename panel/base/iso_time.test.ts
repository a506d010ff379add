import { describe, expect, it } from 'vitest';
import { parseHttpDate, parseIsoDateTime } from './iso_time';

const utc = (text: string) => new Date(text).getTime();

describe('parseIsoDateTime', () => {
  it.each([
    ['2025-01-06T09:00:00Z', utc('2025-01-06T09:00:00.000Z')],
    ['2025-01-06T09:00:00.123Z', utc('2025-01-06T09:00:00.123Z')],
    ['2025-01-06T09:00:00.1239Z', utc('2025-01-06T09:00:00.123Z')],
    ['2025-01-06T09:00:00,5Z', utc('2025-01-06T09:00:00.500Z')],
    ['2025-01-06T09:00Z', utc('2025-01-06T09:00:00.000Z')],
    ['2025-01-06t09:00:00z', utc('2025-01-06T09:00:00.000Z')],
    ['2025-01-06T10:30:00+01:30', utc('2025-01-06T09:00:00.000Z')],
    ['2025-01-06T10:30:00+0130', utc('2025-01-06T09:00:00.000Z')],
    ['2025-01-06T04:00:00-05', utc('2025-01-06T09:00:00.000Z')],
    ['2025-01-06T09:00:00-00:00', utc('2025-01-06T09:00:00.000Z')],
    ['2025-01-01T00:30:00+01:00', utc('2024-12-31T23:30:00.000Z')],
    ['2024-02-29T12:00:00Z', utc('2024-02-29T12:00:00.000Z')],
    ['2000-02-29T00:00:00Z', utc('2000-02-29T00:00:00.000Z')],
    ['1969-12-31T23:59:59.999Z', -1],
    ['0001-01-01T00:00:00Z', -62135596800000],
  ])('reads %s with a zone', (text, expected) => {
    expect(parseIsoDateTime(text)).toBe(expected);
  });

  it('reads a text without a zone designator as local time', () => {
    expect(parseIsoDateTime('2025-01-06T09:00:00')).toBe(new Date(2025, 0, 6, 9, 0, 0).getTime());
    expect(parseIsoDateTime('2025-07-06T09:15:30.250')).toBe(new Date(2025, 6, 6, 9, 15, 30, 250).getTime());
    const early = new Date(0);
    early.setFullYear(50, 0, 1);
    early.setHours(8, 0, 0, 0);
    expect(parseIsoDateTime('0050-01-01T08:00')).toBe(early.getTime());
  });

  it.each([
    '',
    'now',
    '2025-01-06',
    '2025-01-06 09:00:00Z',
    '2025-01-06T9:00:00Z',
    '25-01-06T09:00:00Z',
    '+002025-01-06T09:00:00Z',
    '20250106T090000Z',
    '2025-01-06T09:00:00.Z',
    '2025-01-06T09:00:00ZZ',
    '2025-01-06T09:00:00 Z',
    ' 2025-01-06T09:00:00Z',
    '2025-01-06T09:00:00Z ',
    '2025-01-06T09:00:00+1',
    '2025-01-06T09:00:00+01:3',
    '2025-01-06T09:00:00+24:00',
    '2025-01-06T09:00:00+01:60',
    '2025-13-06T09:00:00Z',
    '2025-00-06T09:00:00Z',
    '2025-02-29T09:00:00Z',
    '1900-02-29T09:00:00Z',
    '2025-04-31T09:00:00Z',
    '2025-01-00T09:00:00Z',
    '2025-01-06T24:00:00Z',
    '2025-01-06T09:60:00Z',
    '2025-01-06T09:00:60Z',
    'Mon, 06 Jan 2025 09:00:00 GMT',
    '1736154000000',
    '2025-01-06T09:00:00Z\n',
  ])('refuses %j', (text) => {
    expect(parseIsoDateTime(text)).toBeNull();
  });
});

describe('parseHttpDate', () => {
  const now = utc('2025-01-06T09:00:00Z');

  it.each([
    ['Sun, 06 Nov 1994 08:49:37 GMT', utc('1994-11-06T08:49:37Z')],
    ['Sun Nov  6 08:49:37 1994', utc('1994-11-06T08:49:37Z')],
    ['Sun Nov 16 08:49:37 1994', utc('1994-11-16T08:49:37Z')],
    ['Sunday, 06-Nov-94 08:49:37 GMT', utc('1994-11-06T08:49:37Z')],
    ['Monday, 06-Jan-25 09:00:00 GMT', now],
    ['Thursday, 06-Jan-75 09:00:00 GMT', utc('2075-01-06T09:00:00Z')],
    ['Monday, 06-Jan-76 09:00:00 GMT', utc('1976-01-06T09:00:00Z')],
    ['Mon, 06 Jan 2025 09:01:30 GMT', now + 90_000],
    ['Mon, 06 Jan 2025 09:01:60 GMT', now + 120_000],
  ])('reads %j', (text, expected) => {
    expect(parseHttpDate(text, now)).toBe(expected);
  });

  it.each([
    '',
    'Mon, 6 Jan 2025 09:00:00 GMT',
    'Mon, 06 Jan 2025 09:00:00 UTC',
    'Mon, 06 Jan 2025 09:00:00 +0000',
    'mon, 06 jan 2025 09:00:00 GMT',
    'Mon, 06 Jan 25 09:00:00 GMT',
    'Mon, 30 Feb 2025 09:00:00 GMT',
    'Mon, 06 Jan 2025 25:00:00 GMT',
    'Mon, 06 Foo 2025 09:00:00 GMT',
    'Mon 06 Jan 2025 09:00:00 GMT',
    '2025-01-06T09:00:00Z',
    'Sun Nov 6 08:49:37 1994',
  ])('refuses %j', (text) => {
    expect(parseHttpDate(text, now)).toBeNull();
  });
});
