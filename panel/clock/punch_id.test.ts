import { describe, expect, it } from 'vitest';
import { newUuid, PunchIdHolder, type RandomSource } from './punch_id';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const bytesSource = (fill: (index: number) => number): RandomSource => ({
  getRandomValues(array: Uint8Array<ArrayBuffer>) {
    array.forEach((_value, index) => (array[index] = fill(index)));
    return array;
  },
});

describe('PunchIdHolder', () => {
  it('keeps one id until it is settled', () => {
    let made = 0;
    const holder = new PunchIdHolder({ randomUUID: () => `00000000-0000-4000-8000-00000000000${++made}` });
    expect(holder.current).toBeNull();
    const first = holder.id();
    expect(holder.id()).toBe(first);
    expect(holder.current).toBe(first);
    holder.settle();
    expect(holder.current).toBeNull();
    const second = holder.id();
    expect(second).not.toBe(first);
    expect(holder.id()).toBe(second);
    expect(made).toBe(2);
  });

  it('makes version-4 ids from the page crypto', () => {
    const holder = new PunchIdHolder(globalThis.crypto);
    const seen = new Set<string>();
    for (let i = 0; i < 50; i += 1) {
      const id = holder.id();
      expect(id).toMatch(UUID_V4);
      seen.add(id);
      holder.settle();
    }
    expect(seen.size).toBe(50);
  });
});

describe('newUuid', () => {
  it.each<[string, RandomSource, string]>([
    ['all-zero bytes', bytesSource(() => 0x00), '00000000-0000-4000-8000-000000000000'],
    ['all-one bytes', bytesSource(() => 0xff), 'ffffffff-ffff-4fff-bfff-ffffffffffff'],
    ['counting bytes', bytesSource((i) => i), '00010203-0405-4607-8809-0a0b0c0d0e0f'],
    ['counting bytes with high bits', bytesSource((i) => 0xf0 + i), 'f0f1f2f3-f4f5-46f7-b8f9-fafbfcfdfeff'],
    ['a generator that prefers the UUID', { randomUUID: () => 'ABCDEF01-2345-4789-8BCD-EF0123456789', ...bytesSource(() => 0) }, 'abcdef01-2345-4789-8bcd-ef0123456789'],
    ['only a pseudo-random generator', { random: () => 0.999 }, 'ffffffff-ffff-4fff-bfff-ffffffffffff'],
  ])('from %s', (_name, source, expected) => {
    expect(newUuid(source)).toBe(expected);
  });

  it('sets version and variant on real random bytes', () => {
    const source: RandomSource = { getRandomValues: (array) => globalThis.crypto.getRandomValues(array) };
    for (let i = 0; i < 200; i += 1) expect(newUuid(source)).toMatch(UUID_V4);
  });
});
