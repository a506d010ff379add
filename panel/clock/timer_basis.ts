// What the timer counts, and the preference that remembers it on this machine.

/** "entry": the open entry only; "today": everything worked today. */
export type TimerBasis = 'entry' | 'today';

export const DEFAULT_TIMER_BASIS: TimerBasis = 'entry';
export const TIMER_BASES: readonly TimerBasis[] = ['entry', 'today'];
export const TIMER_BASIS_KEY = 'vantro.timer_basis';

export interface TimerBasisOptionTexts {
  label: string;
  help: string;
}

export interface TimerBasisTexts {
  heading: string;
  question: string;
  entry: TimerBasisOptionTexts;
  today: TimerBasisOptionTexts;
}

export const timerBasisTexts: Readonly<TimerBasisTexts> = Object.freeze({
  heading: 'Timer',
  question: 'What the timer counts',
  entry: Object.freeze({
    label: 'Since you clocked in',
    help: 'Starts from zero each time you clock in.',
  }),
  today: Object.freeze({
    label: 'Everything worked today',
    help: 'Adds up every clock-in today, so clocking out for lunch does not reset it.',
  }),
});

export function isTimerBasis(value: unknown): value is TimerBasis {
  return value === 'entry' || value === 'today';
}

/** The page's persistent key-value storage (`localStorage` fits). */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The stored basis; "entry" when nothing usable is stored or the storage cannot be read. */
export function loadTimerBasis(storage: KeyValueStorage | null | undefined): TimerBasis {
  try {
    const stored = storage?.getItem(TIMER_BASIS_KEY);
    return isTimerBasis(stored) ? stored : DEFAULT_TIMER_BASIS;
  } catch {
    return DEFAULT_TIMER_BASIS;
  }
}

/** Stores the basis; a storage that cannot be written is ignored. */
export function saveTimerBasis(storage: KeyValueStorage | null | undefined, basis: TimerBasis): void {
  try {
    storage?.setItem(TIMER_BASIS_KEY, basis);
  } catch {
    // Without storage the basis falls back to "entry" at the next start.
  }
}
