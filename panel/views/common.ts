// Regions shared by every view: header, error box, footer, the loading view
// and the two drawn marks.
import { el, svg } from './dom';
import { FOCUS_KEY, type BuiltView } from './types';

export const BRAND = 'Vantro';
export const OPEN_IN_BROWSER = 'Open Vantro in your browser';
export const ERROR_ID = 'error-message';
export const SUBTITLE_ID = 'header-subtitle';

/** The clock mark beside the header title, drawn with CSS. */
export function headerMark(): HTMLElement {
  return el('span', { class: 'mark', 'aria-hidden': 'true' }, el('span', { class: 'mark-hand' }));
}

function footerMark(): HTMLElement {
  return el('span', { class: 'footer-mark', 'aria-hidden': 'true' }, el('span', { class: 'footer-mark-hand' }));
}

export function header(title: string, subtitle: string, extra?: HTMLElement): HTMLElement {
  return el(
    'header',
    { class: 'header' },
    headerMark(),
    el(
      'div',
      { class: 'header-text' },
      el('h1', { class: 'header-title' }, title),
      subtitle !== '' && el('p', { class: 'header-subtitle', id: SUBTITLE_ID }, subtitle),
    ),
    extra,
  );
}

export function errorBox(message: string): HTMLElement | null {
  return message === '' ? null : el('div', { class: 'error-box', role: 'alert', id: ERROR_ID }, message);
}

/**
 * The `aria-describedby` of the control that takes focus after an outcome:
 * the message, if any, then `also`. A screen reader says the description
 * with the control as focus lands on it, which is how an outcome is told
 * (the web view raises no event for text changing elsewhere).
 */
export function outcomeDescription(message: string, ...also: string[]): string | undefined {
  const ids = [...(message === '' ? [] : [ERROR_ID]), ...also];
  return ids.length === 0 ? undefined : ids.join(' ');
}

/** The footer: plain when signed out, a link to the workspace when signed in. */
export function footer(onOpen: (() => void) | null): HTMLElement {
  const content = [footerMark(), el('span', { class: 'footer-word' }, BRAND)];
  if (!onOpen) return el('footer', { class: 'footer' }, ...content);
  return el(
    'button',
    {
      type: 'button',
      class: 'footer footer-link',
      title: OPEN_IN_BROWSER,
      'aria-label': OPEN_IN_BROWSER,
      [FOCUS_KEY]: 'open-workspace',
      onclick: () => onOpen(),
    },
    ...content,
  );
}

export function loadingView(): BuiltView {
  return {
    regions: [header(BRAND, ''), el('main', { class: 'body' }, el('div', { class: 'worked-time', 'aria-label': 'Loading' }, '...'))],
    live: {},
  };
}

// A gear of eight rounded teeth on a 24-unit grid: each tooth rises from the
// root circle (radius 8) to a tip that follows the outer circle (radius 11);
// the round line joins soften every corner.
const GEAR_ROOT = 8;
const GEAR_TIP = 11;
const GEAR_PATH = (() => {
  const point = (radius: number, degrees: number) => {
    const angle = (degrees * Math.PI) / 180;
    return `${(12 + radius * Math.cos(angle)).toFixed(2)} ${(12 + radius * Math.sin(angle)).toFixed(2)}`;
  };
  const parts: string[] = [];
  for (let tooth = 0; tooth < 8; tooth += 1) {
    const centre = tooth * 45 - 90;
    parts.push(
      `${tooth === 0 ? 'M' : 'A'}${tooth === 0 ? '' : `${GEAR_ROOT} ${GEAR_ROOT} 0 0 1 `}${point(GEAR_ROOT, centre - 14)}`,
      `L${point(GEAR_TIP, centre - 8)}`,
      `A${GEAR_TIP} ${GEAR_TIP} 0 0 1 ${point(GEAR_TIP, centre + 8)}`,
      `L${point(GEAR_ROOT, centre + 14)}`,
    );
  }
  parts.push(`A${GEAR_ROOT} ${GEAR_ROOT} 0 0 1 ${point(GEAR_ROOT, -90 - 14)}Z`);
  return parts.join(' ');
})();

export function gearIcon(): SVGElement {
  return svg(
    'svg',
    {
      class: 'gear',
      width: 18,
      height: 18,
      viewBox: '0 0 24 24',
      fill: 'none',
      stroke: 'currentColor',
      'stroke-width': 1.8,
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
      'aria-hidden': 'true',
      focusable: 'false',
    },
    svg('path', { d: GEAR_PATH }),
    svg('circle', { cx: 12, cy: 12, r: 3 }),
  );
}
