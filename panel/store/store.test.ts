import { describe, expect, it } from 'vitest';
import { sameValue, Store } from './store';

describe('sameValue', () => {
  it.each([
    ['equal nested records', { a: 1, b: { c: [1, 2], d: null } }, { a: 1, b: { c: [1, 2], d: null } }, true],
    ['a nested member differs', { a: 1, b: { c: [1, 2] } }, { a: 1, b: { c: [1, 3] } }, false],
    ['a member missing on one side', { a: 1, b: undefined }, { a: 1, c: undefined }, false],
    ['a list against a record with the same keys', [1], { 0: 1 }, false],
    ['lists of different lengths', [1, 2], [1, 2, 3], false],
    ['null against a record', null, {}, false],
    ['NaN against NaN', Number.NaN, Number.NaN, true],
  ])('%s', (_name, a, b, same) => {
    expect(sameValue(a, b)).toBe(same);
    expect(sameValue(b, a)).toBe(same);
  });
});

describe('Store', () => {
  it('replaces the record on each change and tells subscribers only at publish', () => {
    const store = new Store({ a: 1, b: 'x' });
    const first = store.state;
    const heard: Array<{ a: number; b: string }> = [];
    const stop = store.subscribe((state) => heard.push(state));
    store.update({ a: 2 });
    expect(first).toEqual({ a: 1, b: 'x' });
    expect(store.state).toEqual({ a: 2, b: 'x' });
    expect(heard).toEqual([]);
    store.publish();
    stop();
    store.publish();
    expect(heard).toEqual([{ a: 2, b: 'x' }]);
  });
});
