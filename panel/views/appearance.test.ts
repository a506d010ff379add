// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { followContrastPreference, MEDIA_CLASS } from './appearance';

// A media query list whose answer the test changes, as the desktop would.
function fakeMedia(matches: boolean) {
  const listeners: Array<() => void> = [];
  const media = {
    matches,
    addEventListener: (_type: string, listener: () => void) => listeners.push(listener),
    set(value: boolean) {
      media.matches = value;
      for (const listener of listeners) listener();
    },
  };
  return media;
}

describe('the contrast preference', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    document.documentElement.className = '';
  });

  it.each([true, false])('starting at %s, the root class follows prefers-contrast live and leaves the shell\'s class alone', (initial) => {
    const media = fakeMedia(initial);
    const query = vi.spyOn(window, 'matchMedia').mockReturnValue(media as unknown as MediaQueryList);
    document.documentElement.classList.add('desktop-high-contrast');
    followContrastPreference(document);
    expect(query).toHaveBeenCalledWith('(prefers-contrast: more)');
    const root = document.documentElement.classList;
    expect(root.contains(MEDIA_CLASS)).toBe(initial);
    media.set(!initial);
    expect(root.contains(MEDIA_CLASS)).toBe(!initial);
    media.set(initial);
    expect(root.contains(MEDIA_CLASS)).toBe(initial);
    expect(root.contains('desktop-high-contrast')).toBe(true);
  });
});
