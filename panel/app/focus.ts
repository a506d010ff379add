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

/** The texts a screen reader reads as `element`'s description, one per element its `aria-describedby` names, in `scope`. */
function describedTexts(element: Element, scope: ParentNode): string[] {
  return (element.getAttribute('aria-describedby') ?? '')
    .split(/\s+/)
    .filter(Boolean)
    .map((id) => scope.querySelector(`[id="${id}"]`)?.textContent ?? '');
}

/** What a screen reader reads as `element`'s description: the texts its `aria-describedby` names, in `scope`. */
export function describedText(element: Element, scope: ParentNode): string {
  return describedTexts(element, scope).join(' ');
}

function pathFrom(top: Node, element: Element): Element[] {
  const path: Element[] = [];
  for (let node: Element | null = element; node !== null && node !== top; node = node.parentElement) path.unshift(node);
  return path;
}

/**
 * How the focused `focused` would read as `successor`: null when it reads
 * otherwise than by its description; "same" when it reads exactly the same;
 * "cleared" when its description only lost what it said (a message cleared
 * as the user sends again); "told" when a text field's description gained
 * something (the answer's message).
 *
 * A field that stays focused keeps what the user typed while the answer is
 * awaited; moving focus to a field of a view that is about to go would leave
 * a screen reader talking about a control that no longer exists when the
 * next step's field arrives. And a text field that takes focus anew can be
 * reported by the web view with its caret before its focus, which a screen
 * reader takes as focus it need not speak; so a text field that is refused
 * stays focused too, and its message is told through the shell.
 */
function changeOf(focused: Element, page: ParentNode, successor: Element, next: ParentNode): 'same' | 'cleared' | 'told' | null {
  const before = describedText(focused, page);
  const after = describedText(successor, next);
  const bare = (element: Element) => {
    const copy = element.cloneNode(true) as Element;
    copy.removeAttribute('aria-describedby');
    return copy;
  };
  if (!bare(focused).isEqualNode(bare(successor))) return null;
  if (before === after) return 'same';
  if (before.includes(after)) return 'cleared';
  return focused instanceof HTMLInputElement ? 'told' : null;
}

/** What the successor's description says that the focused control's did not. */
function newlyDescribed(focused: Element, page: ParentNode, successor: Element, next: ParentNode): string {
  const before = describedTexts(focused, page);
  return describedTexts(successor, next)
    .filter((text) => text !== '' && !before.includes(text))
    .join(' ');
}

/**
 * Replaces the children of `root` with those of `next`, but keeps the focused
 * element `focused` (and the elements it sits in) in the page when `next` has
 * a control in its place that tells nothing new about it, or only a message
 * that goes to the shell (`successor`, see `changeOf`): focus then neither
 * moves nor makes a screen reader say the control again. Answers null when
 * nothing was kept; otherwise what is to be told (empty for nothing). A
 * refused field takes its successor's value, so it starts empty as a rebuilt
 * field does.
 */
export function replaceKeepingFocused(
  root: Element,
  next: DocumentFragment,
  focused: Element,
  successor: Element,
): { tell: string } | null {
  const page = root.ownerDocument;
  const change = changeOf(focused, page, successor, next);
  if (change === null) return null;
  const oldPath = pathFrom(root, focused);
  const newPath = pathFrom(next, successor);
  const sameShape =
    oldPath.length === newPath.length && oldPath.every((element, depth) => element.tagName === newPath[depth]!.tagName);
  if (!sameShape) return null;
  const tell = change === 'told' ? newlyDescribed(focused, page, successor, next) : '';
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
      if (change === 'told') (kept as HTMLInputElement).value = (replacing as HTMLInputElement).value;
    }
    current = kept;
    incoming = replacing;
  });
  return { tell };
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
