// A small element builder. Every string child becomes a text node and every
// attribute is set with setAttribute, so text from the service can never turn
// into markup.

type Listener = (event: Event) => void;

export type Child = Node | string | number | null | undefined | false;

export interface Props {
  class?: string | undefined;
  /** Only set when true; false leaves the element enabled. */
  disabled?: boolean | undefined;
  /** Collects the element for the caller (live text, focus target). */
  ref?: ((element: HTMLElement) => void) | undefined;
  [attribute: string]: string | number | boolean | Listener | ((element: HTMLElement) => void) | undefined;
}

function apply(element: Element, props: Props): void {
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === false || key === 'ref') continue;
    if (key.startsWith('on') && typeof value === 'function') {
      element.addEventListener(key.slice(2), value as Listener);
    } else if (value === true) {
      element.setAttribute(key, '');
    } else if (typeof value !== 'function') {
      element.setAttribute(key, String(value));
    }
  }
}

function append(parent: Node, children: Child[]): void {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    parent.appendChild(typeof child === 'object' ? child : document.createTextNode(String(child)));
  }
}

/** Builds an HTML element: `el('button', { class: 'primary', onclick }, 'Clock in')`. */
export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  props: Props = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  apply(element, props);
  append(element, children);
  props.ref?.(element);
  return element;
}

const SVG_NS = 'http://www.w3.org/2000/svg';

/** Builds an SVG element (only for the drawn icons; never carries service text). */
export function svg(tag: string, attributes: Record<string, string | number> = {}, ...children: Element[]): SVGElement {
  const element = document.createElementNS(SVG_NS, tag) as SVGElement;
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  for (const child of children) element.appendChild(child);
  return element;
}
