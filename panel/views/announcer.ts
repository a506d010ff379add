// The one polite live region of the page. It lives outside the rebuilt
// regions, so a rebuild of the view does not announce anything; its text
// changes, and is announced, only when the state it tells changes.

export const ANNOUNCER_ID = 'state-announcer';

function announcer(page: Document): HTMLElement {
  const existing = page.getElementById(ANNOUNCER_ID);
  if (existing) return existing;
  const region = page.createElement('div');
  region.id = ANNOUNCER_ID;
  region.className = 'visually-hidden';
  region.setAttribute('role', 'status');
  region.setAttribute('aria-live', 'polite');
  region.setAttribute('aria-atomic', 'true');
  page.body.append(region);
  return region;
}

/** Says `text` once; the same text again says nothing, and '' falls silent. */
export function announceState(text: string, page: Document = document): void {
  const region = announcer(page);
  if (region.textContent !== text) region.textContent = text;
}
