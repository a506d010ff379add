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
  /** The element that takes focus whenever this view is shown, if the view names one. */
  focus?: HTMLElement | undefined;
}

/**
 * Buttons that survive a rebuild under another element carry the same
 * `data-focus` key, so keyboard focus stays in place when a view is replaced.
 */
export const FOCUS_KEY = 'data-focus';
