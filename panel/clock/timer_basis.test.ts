import { describe, expect, it } from 'vitest';
import { loadTimerBasis, saveTimerBasis, timerBasisTexts, type KeyValueStorage } from './timer_basis';

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  const storage: KeyValueStorage = {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
  };
  return { items, storage };
}

const broken: KeyValueStorage = {
  getItem: () => {
    throw new Error('SecurityError');
  },
  setItem: () => {
    throw new Error('QuotaExceededError');
  },
};

describe('timerBasisTexts', () => {
  it('holds the settings menu texts', () => {
    expect(timerBasisTexts).toStrictEqual({
      heading: 'Timer',
      question: 'What the timer counts',
      entry: { label: 'Since you clocked in', help: 'Starts from zero each time you clock in.' },
      today: {
        label: 'Everything worked today',
        help: 'Adds up every clock-in today, so clocking out for lunch does not reset it.',
      },
    });
  });
});

describe('loadTimerBasis', () => {
  it.each<[string, Record<string, string>, string]>([
    ['entry stored', { 'vantro.timer_basis': 'entry' }, 'entry'],
    ['today stored', { 'vantro.timer_basis': 'today' }, 'today'],
    ['nothing stored', {}, 'entry'],
    ['another key', { timer_basis: 'today' }, 'entry'],
    ['capitals', { 'vantro.timer_basis': 'Today' }, 'entry'],
    ['blanks around', { 'vantro.timer_basis': ' today' }, 'entry'],
    ['JSON text', { 'vantro.timer_basis': '"today"' }, 'entry'],
    ['empty', { 'vantro.timer_basis': '' }, 'entry'],
  ])('%s gives %s', (_name, items, expected) => {
    expect(loadTimerBasis(memoryStorage(items).storage)).toBe(expected);
  });

  it('reads "entry" when there is no storage or it cannot be read', () => {
    expect(loadTimerBasis(null)).toBe('entry');
    expect(loadTimerBasis(undefined)).toBe('entry');
    expect(loadTimerBasis(broken)).toBe('entry');
  });
});

describe('saveTimerBasis', () => {
  it('stores the basis under its key, for the next load', () => {
    const { items, storage } = memoryStorage({ other: 'kept' });
    saveTimerBasis(storage, 'today');
    expect(Object.fromEntries(items)).toStrictEqual({ other: 'kept', 'vantro.timer_basis': 'today' });
    expect(loadTimerBasis(storage)).toBe('today');
    saveTimerBasis(storage, 'entry');
    expect(loadTimerBasis(storage)).toBe('entry');
  });

  it('ignores a storage that cannot be written', () => {
    expect(() => saveTimerBasis(broken, 'today')).not.toThrow();
    expect(() => saveTimerBasis(null, 'today')).not.toThrow();
  });
});
