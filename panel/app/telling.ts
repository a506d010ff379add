// What a screen reader is told of the clock view: the state when it changed
// and a message when one appears (a punch's outcome, a change made on
// another device, a refusal), each once, through the shell's announcer. The
// controls never repeat it in their descriptions, and the running times and
// a wait's countdown are never told.

/** What the clock view shows that a screen reader is told: the state's caption and the message. */
export interface Tellable {
  readonly state: string;
  readonly message: string;
}

export const NOTHING_TOLD: Tellable = Object.freeze({ state: '', message: '' });

/**
 * What to tell of `shown` (null: no clock view is shown) when `told` was
 * said last: the message if it is new, then the state if it changed; and
 * what counts as told once that is said. A message taken away is forgotten,
 * so the same message shown again is told again; leaving the clock view
 * forgets everything, so it is told afresh when the view comes back.
 */
export function untold(told: Tellable, shown: Tellable | null): { say: string; told: Tellable } {
  if (shown === null) return { say: '', told: NOTHING_TOLD };
  const message = shown.message !== '' && shown.message !== told.message ? shown.message : '';
  const state = shown.state !== told.state ? shown.state : '';
  return { say: [message, state].filter((text) => text !== '').join(' '), told: shown };
}

/** What counts as told once the clock view shows `shown`, before anything more is said. */
export function forgetGone(told: Tellable, shown: Tellable | null): Tellable {
  if (shown === null) return NOTHING_TOLD;
  return shown.message === '' ? { ...told, message: '' } : told;
}
