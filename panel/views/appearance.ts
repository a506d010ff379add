// The page's own reading of the desktop's contrast preference. The style
// sheet keys the high-contrast palette on a class, so that the shell (which
// reads the desktop where WebKit does not) and the media query can both
// choose it.

export const MEDIA_CLASS = 'media-high-contrast';

/** Keeps `media-high-contrast` on the root element while `prefers-contrast: more` holds, live. */
export function followContrastPreference(page: Document = document): void {
  const media = page.defaultView?.matchMedia?.('(prefers-contrast: more)');
  if (!media) return;
  const apply = () => page.documentElement.classList.toggle(MEDIA_CLASS, media.matches);
  apply();
  media.addEventListener('change', apply);
}
