// Where keyboard focus goes when the view is rebuilt. Controls carry a focus
// key naming their place ("primary", "break"); a confirmation that opens in a
// control's place gives its buttons keys under it ("break/keep",
// "break/act"). The rebuilt view has new elements, so focus follows the key:
// the same place, else the first control inside it (a confirmation opened),
// else the place it is inside (a confirmation closed, or its punch went
// through and the place now holds the next step).
import { FOCUS_KEY } from '../views/types';

/** The keys to look for, in order, for a control that had `key`. */
export function focusKeyOrder(key: string): Array<{ key: string; inside: boolean }> {
  const order = [
    { key, inside: false },
    { key, inside: true },
  ];
  for (let cut = key.lastIndexOf('/'); cut > 0; cut = key.lastIndexOf('/', cut - 1)) {
    order.push({ key: key.slice(0, cut), inside: false });
  }
  return order;
}

/** The control in `root` that takes over from the one keyed `key`, if any. */
export function findFocusTarget(root: ParentNode, key: string): HTMLElement | null {
  const keyed = Array.from(root.querySelectorAll<HTMLElement>(`[${FOCUS_KEY}]`));
  for (const want of focusKeyOrder(key)) {
    const found = keyed.find((element) => {
      const candidate = element.getAttribute(FOCUS_KEY) ?? '';
      return want.inside ? candidate.startsWith(`${want.key}/`) : candidate === want.key;
    });
    if (found) return found;
  }
  return null;
}

/** Whether `element` can hold focus now (a disabled control cannot). */
export function canTakeFocus(element: HTMLElement): boolean {
  return !(element as HTMLButtonElement).disabled && !element.closest('[inert]');
}
