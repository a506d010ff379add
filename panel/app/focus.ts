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

/** What a screen reader reads as `element`'s description: the texts its `aria-describedby` names, in `scope`. */
export function describedText(element: Element, scope: ParentNode): string {
  return (element.getAttribute('aria-describedby') ?? '')
    .split(/\s+/)
    .filter(Boolean)
    .map((id) => scope.querySelector(`[id="${id}"]`)?.textContent ?? '')
    .join(' ');
}

function pathFrom(top: Node, element: Element): Element[] {
  const path: Element[] = [];
  for (let node: Element | null = element; node !== null && node !== top; node = node.parentElement) path.unshift(node);
  return path;
}

/**
 * Whether `successor` can stand in for the focused `focused` without anything
 * new to tell: it reads exactly the same, or only its description lost what
 * it said (a message cleared as the user sends again). Focus then stays, and
 * with it what the user typed, while the answer is awaited; moving focus to
 * a field of a view that is about to go would leave a screen reader talking
 * about a control that no longer exists when the next step's field arrives.
 */
function readsTheSame(focused: Element, page: ParentNode, successor: Element, next: ParentNode): boolean {
  const before = describedText(focused, page);
  const after = describedText(successor, next);
  if (focused.isEqualNode(successor)) return before === after;
  if (!before.includes(after)) return false;
  const bare = (element: Element) => {
    const copy = element.cloneNode(true) as Element;
    copy.removeAttribute('aria-describedby');
    return copy;
  };
  return bare(focused).isEqualNode(bare(successor));
}

/**
 * Replaces the children of `root` with those of `next`, but keeps the focused
 * element `focused` (and the elements it sits in) in the page when `next` has
 * a control that reads the same in its place (`successor`, see
 * `readsTheSame`): a rebuild that tells nothing new about the focused control
 * then neither moves focus nor makes a screen reader say it again. Answers
 * whether it kept it.
 */
export function replaceKeepingFocused(root: Element, next: DocumentFragment, focused: Element, successor: Element): boolean {
  const page = root.ownerDocument;
  if (!readsTheSame(focused, page, successor, next)) return false;
  const oldPath = pathFrom(root, focused);
  const newPath = pathFrom(next, successor);
  const sameShape =
    oldPath.length === newPath.length && oldPath.every((element, depth) => element.tagName === newPath[depth]!.tagName);
  if (!sameShape) return false;
  let current: ParentNode = root;
  let incoming: ParentNode = next;
  oldPath.forEach((kept, depth) => {
    const replacing = newPath[depth]!;
    const children = Array.from(incoming.childNodes);
    const at = children.indexOf(replacing);
    for (const child of Array.from(current.childNodes)) if (child !== kept) child.remove();
    kept.before(...children.slice(0, at));
    kept.after(...children.slice(at + 1));
    if (kept !== focused) {
      for (const name of kept.getAttributeNames()) if (!replacing.hasAttribute(name)) kept.removeAttribute(name);
      for (const name of replacing.getAttributeNames()) kept.setAttribute(name, replacing.getAttribute(name)!);
    } else {
      const description = replacing.getAttribute('aria-describedby');
      if (description === null) kept.removeAttribute('aria-describedby');
      else kept.setAttribute('aria-describedby', description);
    }
    current = kept;
    incoming = replacing;
  });
  return true;
}

/** The node of `to` at the place `node` has in `from` (two trees of the same shape). */
export function counterpart<T extends Node>(from: Node, to: Node, node: T): T | null {
  const steps: number[] = [];
  for (let at: Node | null = node; at !== null && at !== from; at = at.parentNode) {
    if (at.parentNode === null) return null;
    steps.unshift(Array.prototype.indexOf.call(at.parentNode.childNodes, at) as number);
  }
  let found: Node | undefined = to;
  for (const step of steps) found = found?.childNodes[step];
  return (found as T | undefined) ?? null;
}
