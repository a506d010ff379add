// The client punch id: one random UUID per outstanding punch action, so the
// service can recognise a repeated attempt of the same punch.

/** Where new ids come from; the page's `crypto` fits, plus a fallback generator. */
export interface RandomSource {
  randomUUID?(): string;
  getRandomValues?(array: Uint8Array<ArrayBuffer>): unknown;
  /** A pseudo-random number in [0, 1), used only when neither of the above exists. */
  random?: () => number;
}

function hex(byte: number): string {
  return byte.toString(16).padStart(2, '0');
}

/** A version-4 UUID in canonical lower-case form. */
export function newUuid(source: RandomSource): string {
  if (typeof source.randomUUID === 'function') return source.randomUUID().toLowerCase();
  const bytes = new Uint8Array(16);
  if (typeof source.getRandomValues === 'function') {
    source.getRandomValues(bytes);
  } else {
    const random = source.random ?? Math.random;
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = Math.floor(random() * 256) & 0xff;
  }
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const text = Array.from(bytes, hex).join('');
  return [text.slice(0, 8), text.slice(8, 12), text.slice(12, 16), text.slice(16, 20), text.slice(20)].join('-');
}

export class PunchIdHolder {
  /** The outstanding id, or null when none is outstanding. */
  current: string | null = null;
  private readonly source: RandomSource;

  constructor(source: RandomSource) {
    this.source = source;
  }

  /** The outstanding id, made when there is none; the same until `settle`. */
  id(): string {
    this.current ??= newUuid(this.source);
    return this.current;
  }

  /** Forgets the outstanding id. */
  settle(): void {
    this.current = null;
  }
}
