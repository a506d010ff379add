// Draws the page from the controller's state: rebuilds the view whenever the view
// state changed (compared member by member with the one drawn), keeps
// keyboard focus where the user is (see focus.ts), has the shell tell what
// changed once focus is in place (see telling.ts), sizes the window to the
// content, holds a rebuild back while a press is under way, and rewrites the
// running times in place each second.
import { breakElapsedMs, formatClock, formatMinutes, runningTotals, timerMs } from '../clock/timer';
import { viewState, type PanelState, type ViewState } from '../store/state';
import { sameValue } from '../store/store';
import { rateLimitText, stateLabels } from '../views/clock_view';
import { panelView, type PanelActions } from '../views/panel_view';
import { FOCUS_KEY, type BuiltView, type LiveRefs } from '../views/types';
import { canTakeFocus, counterpart, findFocusTarget, replaceKeepingFocused } from './focus';
import { currentViewModel, type Controller } from './controller';
import { forgetGone, NOTHING_TOLD, untold, type Tellable } from './telling';

export const PRESS_WINDOW_MS = 1000;
export const PANEL_WIDTH = 320;
export const MIN_PANEL_HEIGHT = 180;
export const MAX_PANEL_HEIGHT = 700;
/** How long after focus lands what changed is told (see `land`). */
export const TELL_AFTER_FOCUS_MS = 150;

export class Renderer {
  /** The view state last drawn; null before the first drawing. */
  private drawn: ViewState | null = null;
  private liveRefs: LiveRefs = {};
  private lastHeight = 0;
  /** When the press under way began; 0 when none is. */
  pressedAtMs = 0;
  /** A rebuild waits for the press to end. */
  deferred = false;
  /**
   * The focus key of a control whose successor could not take focus yet (a
   * punch under way disables it): the next rebuild gives focus to it.
   */
  private focusKeyWaiting: string | null = null;
  /** The control focus is about to land on, if any, and the frame and timer it waits for. */
  private landingOn: HTMLElement | null = null;
  private landingFrame = 0;
  private landingTimer = 0;
  /** What the shell has told of the clock view, and what the view shows now (null: another screen). */
  private told: Tellable = NOTHING_TOLD;
  private shown: Tellable | null = null;
  /** A telling that waits for the page to draw, when no landing is due. */
  private tellingFrame = 0;
  private tellingTimer = 0;

  constructor(
    private readonly m: Controller,
    private readonly root: HTMLElement,
    private readonly actions: PanelActions,
  ) {}

  /** Draws `state` unless a press holds it back or the view state is the one drawn. */
  render(state: PanelState): void {
    const now = this.m.now();
    if (this.pressedAtMs !== 0) {
      if (now - this.pressedAtMs <= PRESS_WINDOW_MS) {
        this.deferred = true;
        return;
      }
      this.pressedAtMs = 0;
    }
    const view = viewState(state, now);
    if (this.drawn !== null && sameValue(view, this.drawn) && this.root.firstChild !== null) return;
    const screenChanged = this.drawn === null || this.drawn.screen.name !== view.screen.name;
    this.drawn = view;
    this.deferred = false;
    const running = state.screen.name === 'signedin' ? currentViewModel(this.m, state.screen.vm, now) : null;
    this.shown = state.screen.name === 'signedin' ? { state: stateLabels[state.screen.vm.state], message: state.errorMessage } : null;
    this.told = forgetGone(this.told, this.shown);
    this.mount(panelView(view, now, running, this.actions), screenChanged);
    // Told once focus is in place, so that a screen reader says the control
    // and then what changed (or a landing's focus change would cut it short).
    if (this.landingOn === null) this.tellSoon();
  }

  /**
   * Puts focus on the control keyed `key` (a confirmation opened from the
   * status item's menu asks with focus on its safe answer), wherever focus
   * was.
   */
  focusOn(key: string): void {
    const target = Array.from(this.root.querySelectorAll<HTMLElement>(`[${FOCUS_KEY}]`)).find((e) => e.getAttribute(FOCUS_KEY) === key);
    if (!target || !canTakeFocus(target)) return;
    this.focusKeyWaiting = null;
    this.land(target, '', true);
  }

  /** The panel window gained the focus: what it could not tell while hidden is told now. */
  windowFocused(): void {
    if (this.landingOn === null) this.tellSoon();
  }

  pressStarted(): void {
    this.pressedAtMs = this.m.now();
  }

  /** A press ended (or the window lost focus): a rebuild it held back follows at once. */
  pressEnded(): void {
    if (this.pressedAtMs === 0) return;
    this.pressedAtMs = 0;
    if (this.deferred) {
      this.deferred = false;
      setTimeout(() => this.m.store.publish(), 0);
    }
  }

  /** Rewrites the running times in place (and redraws without the wait box when its time is up). */
  updateRunningTexts(now: number): void {
    const s = this.m.store.state;
    if (s.screen.name !== 'signedin') return;
    const vm = s.screen.vm;
    const { worked, brk, wait, weekTotal, openDay } = this.liveRefs;
    if (worked) worked.textContent = formatClock(timerMs(vm, s.activeBasis, now));
    if (brk && vm.openEntry) brk.textContent = formatClock(breakElapsedMs(vm.openEntry, now));
    if (weekTotal || openDay) {
      const week = runningTotals(vm, s.vmAtMs, now);
      if (weekTotal) weekTotal.textContent = formatMinutes(week.workedMinutes);
      const day = week.days.find((d) => d.date === openDay?.dataset['date']);
      if (openDay && day) openDay.textContent = formatMinutes(day.workedMinutes);
    }
    if (wait) {
      const remainingMs = s.rateLimitUntilMs - now;
      if (remainingMs > 0) wait.textContent = rateLimitText(remainingMs);
      else this.m.store.publish();
    }
  }

  private mount(view: BuiltView, screenChanged: boolean): void {
    const page = this.root.ownerDocument;
    const active = page.activeElement;
    const focusNowhere = active === null || active === page.body;
    // Focus about to land counts as where the user is.
    const landing = focusNowhere ? this.landingOn : null;
    const focusInView = (active !== null && this.root.contains(active)) || landing !== null;
    const key = focusInView ? (landing ?? active)!.getAttribute(FOCUS_KEY) : focusNowhere ? this.focusKeyWaiting : null;
    const next = page.createDocumentFragment();
    next.append(...view.regions.filter((region): region is HTMLElement => region !== null));
    this.liveRefs = view.live;
    const successor = key === null ? null : findFocusTarget(next, key);
    const kept =
      landing === null && focusInView && active !== null && successor !== null
        ? replaceKeepingFocused(this.root, next, active, successor)
        : null;
    if (kept !== null && active !== null && successor !== null) {
      this.focusKeyWaiting = null;
      if (kept.tell !== '') void this.announce(kept.tell);
      // A running time inside the kept control is the kept one's.
      for (const [name, element] of Object.entries(this.liveRefs) as Array<[keyof LiveRefs, HTMLElement]>) {
        if (successor.contains(element)) {
          const inKept = counterpart(successor, active, element);
          if (inKept instanceof HTMLElement) this.liveRefs[name] = inKept;
          else delete this.liveRefs[name];
        }
      }
    } else {
      this.root.replaceChildren(next);
      this.keepFocus(view, key, focusInView, screenChanged);
    }
    this.syncHeight();
  }

  /**
   * The rebuilt view has new elements: focus goes to the control that takes
   * over from the focused one; to the view's own first control when the
   * screen changed or the focused control has no successor; and to nothing
   * when it was elsewhere (the user's choice stays).
   */
  private keepFocus(view: BuiltView, key: string | null, focusInView: boolean, screenChanged: boolean): void {
    let target = key === null ? null : findFocusTarget(this.root, key);
    if (target === null && (screenChanged || focusInView || key !== null)) target = view.focus ?? null;
    this.focusKeyWaiting = null;
    this.cancelLanding();
    if (target === null) return;
    if (!canTakeFocus(target)) {
      this.focusKeyWaiting = key ?? target.getAttribute(FOCUS_KEY);
      return;
    }
    this.land(target, screenChanged ? (view.announce ?? '') : '');
  }

  /**
   * Focus lands once the page has drawn the rebuilt view: the web view adds
   * the new elements to its accessibility tree as it draws, and a screen
   * reader asks for the focused control's description (the message, made a
   * moment ago) as soon as focus arrives. Landing is dropped when another
   * rebuild or the user moved focus in between. An `announcement` (the
   * view's, for a new screen) is told once focus is in place.
   */
  private land(target: HTMLElement, announcement: string, anywhere = false): void {
    this.cancelLanding();
    // What is to be told waits for focus to be in place.
    this.cancelTelling();
    this.landingOn = target;
    const page = this.root.ownerDocument;
    const view = page.defaultView;
    const go = () => {
      this.cancelLanding();
      const active = page.activeElement;
      const elsewhere = !anywhere && active !== null && active !== page.body && active !== target;
      if (target.isConnected && !elsewhere) {
        target.focus();
        if (announcement !== '') void this.announce(announcement);
      }
      // The web view tells a screen reader of the focus as it draws, and on
      // a loaded machine a little later: what changed is told after that, so
      // that it follows the control.
      this.tellSoon(TELL_AFTER_FOCUS_MS);
    };
    if (view === null) {
      go();
      return;
    }
    this.landingFrame = view.requestAnimationFrame(() => {
      this.landingFrame = 0;
      this.landingTimer = view.setTimeout(go, 0);
    });
  }

  /** Has the shell tell a screen reader `text`; a shell that cannot (the panel hidden) leaves it unsaid. */
  private announce(text: string): Promise<boolean> {
    return this.m.shell.announce(text).then(
      () => true,
      () => false,
    );
  }

  /** Tells what the clock view shows and was not told yet, once the page has drawn and `delayMs` more. */
  private tellSoon(delayMs = 0): void {
    const view = this.root.ownerDocument.defaultView;
    this.cancelTelling();
    if (untold(this.told, this.shown).say === '') return;
    if (view === null) {
      this.tell();
      return;
    }
    this.tellingFrame = view.requestAnimationFrame(() => {
      this.tellingFrame = 0;
      this.tellingTimer = view.setTimeout(() => {
        this.tellingTimer = 0;
        this.tell();
      }, delayMs);
    });
  }

  /**
   * Tells what the clock view shows and was not told yet. What the shell
   * could not tell (the panel hidden) stays untold, and is told when the
   * panel is back.
   */
  private tell(): void {
    this.cancelTelling();
    // Not before the window has the focus: a screen reader moving into it
    // would cut the telling short. The window's gaining it tells then.
    if (!this.root.ownerDocument.hasFocus()) return;
    const { say, told } = untold(this.told, this.shown);
    if (say === '') return;
    const before = this.told;
    this.told = told;
    void this.announce(say).then((said) => {
      if (!said && this.told === told) this.told = before;
    });
  }

  private cancelTelling(): void {
    const view = this.root.ownerDocument.defaultView;
    if (this.tellingFrame !== 0) view?.cancelAnimationFrame(this.tellingFrame);
    if (this.tellingTimer !== 0) view?.clearTimeout(this.tellingTimer);
    this.tellingFrame = 0;
    this.tellingTimer = 0;
  }

  private cancelLanding(): void {
    const view = this.root.ownerDocument.defaultView;
    if (this.landingFrame !== 0) view?.cancelAnimationFrame(this.landingFrame);
    if (this.landingTimer !== 0) view?.clearTimeout(this.landingTimer);
    this.landingFrame = 0;
    this.landingTimer = 0;
    this.landingOn = null;
  }

  private syncHeight(): void {
    const height = this.root.getBoundingClientRect().height;
    if (height === 0 || height === this.lastHeight) return;
    this.lastHeight = height;
    const clamped = Math.min(MAX_PANEL_HEIGHT, Math.max(MIN_PANEL_HEIGHT, Math.ceil(height)));
    // Content that fits is never scrolled: no scroll bar shows while the
    // window is still being resized to it, nor for a fraction of a pixel.
    // Taller content keeps its scroll bar.
    const page = this.root.ownerDocument.documentElement;
    page.style.overflowY = Math.ceil(height) <= MAX_PANEL_HEIGHT ? 'hidden' : 'auto';
    this.m.shell.setWindowSize(PANEL_WIDTH, clamped).catch(() => undefined);
  }
}
