// Strict readers for the two date-time forms the service uses: ISO 8601
// date-times (the time-clock's timestamps) and HTTP-dates (Retry-After).
// `Date.parse` is not used because it accepts far more than either form
// (bare dates read as UTC, "2025-01-06 9:00", month names, two-digit years...).

const MS_PER_MINUTE = 60_000;
const MS_PER_DAY = 86_400_000;

/**
 * ISO 8601 date-time in the extended format: `YYYY-MM-DDThh:mm`, optionally
 * `:ss` and a fraction of a second (any number of digits, after "." or ","),
 * then "Z", a numeric offset (`±hh:mm`, `±hhmm` or `±hh`) or nothing (local
 * time). "T" and "Z" may be lower case.
 */
const ISO_DATE_TIME =
  /^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)?$/;

function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return isLeapYear(year) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12). */
function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
  return era * 146_097 + dayOfEra - 719_468;
}

function validDate(year: number, month: number, day: number): boolean {
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

function utcMs(year: number, month: number, day: number, hour: number, minute: number, second: number): number {
  return daysFromCivil(year, month, day) * MS_PER_DAY + ((hour * 60 + minute) * 60 + second) * 1000;
}

/**
 * Reads an ISO 8601 date-time into epoch milliseconds, or null when the text
 * is not one. Fractions of a millisecond are cut off. A text without a zone
 * designator is local time of this machine.
 */
export function parseIsoDateTime(text: string): number | null {
  const match = ISO_DATE_TIME.exec(text);
  if (!match) return null;
  const [, y, mo, d, h, mi, s, fraction, zulu, sign, offH, offM] = match;
  const year = Number(y);
  const month = Number(mo);
  const day = Number(d);
  const hour = Number(h);
  const minute = Number(mi);
  const second = s === undefined ? 0 : Number(s);
  const millisecond = fraction === undefined ? 0 : Number(fraction.slice(0, 3).padEnd(3, '0'));
  if (!validDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return null;

  if (zulu !== undefined || sign !== undefined) {
    let offsetMinutes = 0;
    if (sign !== undefined) {
      const hours = Number(offH);
      const minutes = offM === undefined ? 0 : Number(offM);
      if (hours > 23 || minutes > 59) return null;
      offsetMinutes = (sign === '-' ? -1 : 1) * (hours * 60 + minutes);
    }
    return utcMs(year, month, day, hour, minute, second) + millisecond - offsetMinutes * MS_PER_MINUTE;
  }

  const local = new Date(0);
  local.setFullYear(year, month - 1, day);
  local.setHours(hour, minute, second, millisecond);
  return local.getTime();
}

const WEEKDAYS_SHORT = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const WEEKDAYS_LONG = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const TIME = '(\\d{2}):(\\d{2}):(\\d{2})';
const MONTH = `(${MONTHS.join('|')})`;
/** IMF-fixdate: `Sun, 06 Nov 1994 08:49:37 GMT`. */
const IMF_FIXDATE = new RegExp(`^(?:${WEEKDAYS_SHORT.join('|')}), (\\d{2}) ${MONTH} (\\d{4}) ${TIME} GMT$`);
/** Obsolete RFC 850 form: `Sunday, 06-Nov-94 08:49:37 GMT`. */
const RFC850_DATE = new RegExp(`^(?:${WEEKDAYS_LONG.join('|')}), (\\d{2})-${MONTH}-(\\d{2}) ${TIME} GMT$`);
/** Obsolete asctime form: `Sun Nov  6 08:49:37 1994`. */
const ASCTIME_DATE = new RegExp(`^(?:${WEEKDAYS_SHORT.join('|')}) ${MONTH} ([ \\d]\\d) ${TIME} (\\d{4})$`);

function fromParts(year: number, monthName: string, day: number, h: string, m: string, s: string): number | null {
  const month = MONTHS.indexOf(monthName) + 1;
  const hour = Number(h);
  const minute = Number(m);
  const second = Number(s);
  // HTTP-dates allow a leap second (60); it reads as the next second.
  if (!validDate(year, month, day) || hour > 23 || minute > 59 || second > 60) return null;
  return utcMs(year, month, day, hour, minute, second);
}

/**
 * Reads an HTTP-date in any of its three forms into epoch milliseconds, or
 * null. A two-digit year of the RFC 850 form that would lie more than 50
 * years after `nowMs` means the latest past year with those digits.
 */
export function parseHttpDate(text: string, nowMs: number): number | null {
  let match = IMF_FIXDATE.exec(text);
  if (match) return fromParts(Number(match[3]), match[2]!, Number(match[1]), match[4]!, match[5]!, match[6]!);

  match = ASCTIME_DATE.exec(text);
  if (match) return fromParts(Number(match[6]), match[1]!, Number(match[2]!.trim()), match[3]!, match[4]!, match[5]!);

  match = RFC850_DATE.exec(text);
  if (match) {
    const currentYear = new Date(nowMs).getUTCFullYear();
    const twoDigits = Number(match[3]);
    let year = currentYear - (currentYear % 100) + twoDigits;
    if (year > currentYear + 50) year -= 100;
    return fromParts(year, match[2]!, Number(match[1]), match[4]!, match[5]!, match[6]!);
  }
  return null;
}

/** Milliseconds from the instant to now, at least 0; 0 when the text does not parse. */
export function elapsedSince(instant: string, nowMs: number): number {
  const startMs = parseIsoDateTime(instant);
  return startMs === null ? 0 : Math.max(0, nowMs - startMs);
}
