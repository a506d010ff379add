import { describe, expect, it } from 'vitest';
import { forgetGone, NOTHING_TOLD, untold, type Tellable } from './telling';

const view = (state: string, message = ''): Tellable => ({ state, message });

describe('what the clock view has to tell', () => {
  it.each([
    ['the first clock view: its state', NOTHING_TOLD, view('Clocked out'), 'Clocked out'],
    ['a new state', view('Working'), view('On break'), 'On break'],
    ['the same state rebuilt', view('Working'), view('Working'), ''],
    ['a refusal: its message alone', view('Working'), view('Working', 'Not now.'), 'Not now.'],
    ['the message still shown', view('Working', 'Not now.'), view('Working', 'Not now.'), ''],
    ['a message and a new state together, the message first', view('Working'), view('On break', 'Saved elsewhere.'), 'Saved elsewhere. On break'],
    ['the message gone', view('Working', 'Not now.'), view('Working'), ''],
    ['another screen', view('Working', 'Not now.'), null, ''],
  ])('%s', (_, told, shown, say) => {
    expect(untold(told, shown).say).toBe(say);
  });

  it('a message taken away and shown again is told again; leaving the clock view forgets the state', () => {
    let told = untold(NOTHING_TOLD, view('Working', 'Not now.')).told;
    told = forgetGone(told, view('Working'));
    expect(untold(told, view('Working', 'Not now.')).say).toBe('Not now.');
    told = forgetGone(told, null);
    expect(untold(told, view('Working')).say).toBe('Working');
  });
});
