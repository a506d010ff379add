// What every view hands back to the renderer.

/** Elements whose text the one-second tick rewrites in place. */
export interface LiveRefs {
  worked?: HTMLElement;
  brk?: HTMLElement;
  wait?: HTMLElement;
  /** The week's total, which grows while a shift runs. */
  weekTotal?: HTMLElement;
  /** The minutes of the running entry's day in the open day list; its `data-date` names the day. */
  openDay?: HTMLElement;
}

export interface BuiltView {
  /** Regions top to bottom, the footer last. */
  regions: Array<HTMLElement | null>;
  live: LiveRefs;
  /**
   * The control that takes focus when this view replaces another screen, or
   * when the focused control has no successor in it (see app/focus.ts).
   */
  focus?: HTMLElement | undefined;
  /**
   * What a screen reader is told, through the shell, once focus has landed
   * when this view replaces another screen: for a screen whose first field
   * the web view may report in an order that a reader takes silently.
   */
  announce?: string | undefined;
}

/**
 * Controls that survive a rebuild under another element carry the same
 * `data-focus` key, so keyboard focus stays in place when a view is replaced.
 * A key names a place; the buttons of a confirmation opened in that place
 * have keys under it (`break/keep`, `break/act`), so focus moves into the
 * confirmation and back to the place when it closes.
 */
export const FOCUS_KEY = 'data-focus';
