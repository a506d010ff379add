// The one place the panel's state lives. Changes replace the record whole;
// subscribers hear of them at `publish`, once a step of an action is done, so
// nobody sees a state halfway through a step.

export type Unsubscribe = () => void;

export class Store<S extends object> {
  private current: S;
  private readonly listeners = new Set<(state: S) => void>();

  constructor(initial: S) {
    this.current = initial;
  }

  get state(): S {
    return this.current;
  }

  /** Replaces the members given; what is not named stays. */
  update(change: Partial<S>): void {
    this.current = { ...this.current, ...change };
  }

  /** Tells every subscriber the state as it stands, in the order they subscribed. */
  publish(): void {
    for (const listener of [...this.listeners]) listener(this.current);
  }

  subscribe(listener: (state: S) => void): Unsubscribe {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
}

/** Whether two plain values (records, lists, texts, numbers...) are equal member by member. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a);
  const keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  return keysA.every(
    (key) => Object.hasOwn(b, key) && sameValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  );
}
