// The panel controller: owns the screen state and every controller field,
// keeps the time clock fresh (refreshes and the scheduled poll), turns
// failures into the one message shown, tells the status item what to show,
// renders the view of the current state and sizes the window to it.
import {
  breakElapsedMs,
  formatClock,
  formatMinutes,
  runningTotals,
  tickOnOrAfter,
  timerMs,
  trayClockParams,
  trayTitle,
  trayTitleChangeMs,
  trayTooltip,
} from '../clock/timer';
import { loadTimerBasis, saveTimerBasis, type KeyValueStorage } from '../clock/timer_basis';
import { buildViewModel, emptyViewModel, hasDaysWithWork, type ClockState, type ClockViewModel } from '../clock/view_model';
import { PunchIdHolder } from '../clock/punch_id';
import { ApiFailure, GENERIC_FAILURE_MESSAGE, type ApiClient } from '../service/api_client';
import { DEVICE_NAME, deregisterDevice, registerDevice, timeClock, type PunchAction, type WorkspaceRecord } from '../service/endpoints';
import { clockView, rateLimitText, type ClockActions } from '../views/clock_view';
import { footer, loadingView } from '../views/common';
import { emailView, passwordView, workspaceView, type SignInActions } from '../views/sign_in_views';
import { FOCUS_KEY, type BuiltView, type LiveRefs } from '../views/types';
import { DEFAULT_SERVICE_ORIGIN } from './config';
import { Reminders, syncTrayMenu } from './desktop';
import { chooseTimerBasis, confirmFromTray, punchFromTray, sendPunch } from './punching';
import type { BreakReminderMinutes, ShiftReminderHours } from './reminders';
import { createPush, type Push, type PushHandlers } from './push';
import type { Shell, Unlisten } from './shell';
import { lookupWorkspaces, signIn, signOut } from './sign_in';
import { readStoredSession, type BreakConfirmation, type PanelState, type Screen, type StoredSession, type TimerBasis } from './state';

export const POLL_WORKING_MS = 20_000;
export const POLL_CLOCKED_OUT_MS = 60_000;
export const POLL_PUSH_MS = 10 * 60_000;
/** How long past its next scheduled poll the status item's count stays believable. */
export const FRESHNESS_WINDOW_MS = 5 * 60_000;
export const STALE_POLL_MS = 60_000;
export const POLL_FAILURE_THRESHOLD = 3;
export const PRESS_WINDOW_MS = 1000;
export const TICK_MS = 1000;
/** The longest a hidden page sleeps, even with nothing due. */
export const MAX_IDLE_MS = 60 * 60_000;
export const PANEL_WIDTH = 320;
export const MIN_PANEL_HEIGHT = 180;
export const MAX_PANEL_HEIGHT = 700;
export const SIGNED_OUT_TOOLTIP = 'Vantro - Signed out';

export interface ControllerOptions {
  shell: Shell;
  api: ApiClient;
  /** The page element that holds the views. */
  root: HTMLElement;
  /** Where the timer basis is kept; `localStorage` in the page. */
  storage?: KeyValueStorage | null;
  serviceOrigin?: string;
  now?: () => number;
  push?: Push;
  punchIds?: PunchIdHolder;
}

export class Controller implements PanelState, SignInActions, ClockActions {
  readonly shell: Shell;
  readonly api: ApiClient;
  readonly root: HTMLElement;
  readonly storage: KeyValueStorage | null;
  readonly serviceOrigin: string;
  readonly now: () => number;
  readonly push: Push;
  readonly punchIds: PunchIdHolder;

  screen: Screen = { name: 'loading' };
  busy = false;
  errorMessage = '';
  lastRefreshStartMs = 0;
  lastFetchMs = 0;
  pollInFlight = false;
  pollStartedMs = 0;
  pollFailures = 0;
  rateLimitUntilMs = 0;
  menuOpen = false;
  weekOpen = false;
  confirmClockOut = false;
  confirmBreak: BreakConfirmation | null = null;
  pendingAction: PunchAction | null = null;
  activeBasis: TimerBasis;
  basisSaving = false;
  lastTrayStateKey = '';
  lastTrayClockKey = '';
  lastTrayMenuKey = '';
  lastHeight = 0;
  lastRenderKey = '';
  renderDeferred = false;
  pointerDownMs = 0;
  liveRefs: LiveRefs = {};
  /** The pending run of the tick; null before the tick starts and after `dispose`. */
  tickTimer: ReturnType<typeof setTimeout> | null = null;
  /** Ticks fall on this instant plus whole seconds, shown or hidden. */
  tickOriginMs = 0;
  /** When the pending run of the tick is due. */
  nextTickMs = 0;
  /** When the tick last ran (the grid moment); the tick's origin before its first run. */
  lastTickMs = 0;
  /** A sign-out is under way; a second one (say, two 401s) waits for nothing and does nothing. */
  signingOut = false;
  /** When the shown view model was built (its totals are the service's as of then). */
  vmAtMs = 0;
  /**
   * The poll interval in force when the last fetch arrived: the count stays
   * fresh for the longer of it and the current interval, so losing push
   * never cuts short the freshness a fetch was given.
   */
  fetchIntervalMs = 0;
  /** The message of the rate-limit wait that runs, so it can go when the wait ends. */
  waitMessage = '';
  /** Numbers every request that can store an answer, in the order they began. */
  requestSeq = 0;
  /** The number of the shown answer; an answer numbered lower is older and is dropped. */
  storedSeq = 0;

  private readonly unlisteners: Unlisten[] = [];
  private readonly domListeners: Array<[EventTarget, string, EventListener, boolean]> = [];

  constructor(options: ControllerOptions) {
    this.shell = options.shell;
    this.api = options.api;
    this.root = options.root;
    this.storage = options.storage ?? null;
    this.serviceOrigin = options.serviceOrigin ?? DEFAULT_SERVICE_ORIGIN;
    this.now = options.now ?? (() => Date.now());
    this.push = options.push ?? createPush(options.shell);
    this.punchIds = options.punchIds ?? new PunchIdHolder(globalThis.crypto ?? {});
    this.activeBasis = loadTimerBasis(this.storage);
    this.reminders = new Reminders(this);
  }

  readonly reminders: Reminders;

  get reminderChoices() {
    return this.reminders.choices;
  }

  // ---- start-up ----------------------------------------------------------

  async startUp(): Promise<void> {
    this.installPageListeners();
    this.render();
    try {
      await this.push.startPush(this.pushHandlers());
    } catch {
      // Without push the panel polls at its normal pace.
    }
    await this.restoreSession();
    this.startTicking();
    await this.subscribe(() =>
      this.shell.onFocusChanged((focused) => {
        if (focused) this.refreshAndRender();
        else this.endPress();
      }),
    );
    await this.subscribe(() => this.shell.listen('panel-shown', () => this.refreshAndRender()));
    await this.subscribe(() => this.shell.listen('refresh-now', () => this.refreshAndRender()));
    await this.subscribe(() => this.shell.listen('tray-punch', (payload) => void punchFromTray(this, payload)));
    await this.subscribe(() => this.shell.listen('tray-confirm', (payload) => confirmFromTray(this, payload)));
    await this.subscribe(() =>
      this.shell.listen('wake-poll', () => {
        if (this.screen.name === 'signedin') void this.pollIfDue(this.now());
        this.planTick();
      }),
    );
    // A lost push channel shortens the poll interval without a refresh.
    await this.subscribe(() => this.shell.listen('apns://lost', () => this.planTick()));
  }

  /** Removes every listener and stops the tick (the page never needs it; tests do). */
  dispose(): void {
    for (const [target, type, listener, capture] of this.domListeners.splice(0)) {
      target.removeEventListener(type, listener, capture);
    }
    for (const unlisten of this.unlisteners.splice(0)) unlisten();
    if (this.tickTimer !== null) clearTimeout(this.tickTimer);
    this.tickTimer = null;
    this.reminders.dispose();
  }

  private async subscribe(start: () => Promise<Unlisten>): Promise<void> {
    try {
      this.unlisteners.push(await start());
    } catch {
      // A subscription the shell refuses only costs that trigger.
    }
  }

  private listenOn(target: EventTarget, type: string, listener: EventListener, capture: boolean): void {
    target.addEventListener(type, listener, capture);
    this.domListeners.push([target, type, listener, capture]);
  }

  private installPageListeners(): void {
    const page = this.root.ownerDocument;
    // Capture phase: the press is seen before the element under it reacts.
    this.listenOn(page, 'pointerdown', () => (this.pointerDownMs = this.now()), true);
    for (const type of ['pointerup', 'pointercancel']) this.listenOn(page, type, () => this.endPress(), true);
    this.listenOn(page, 'visibilitychange', () => this.visibilityChanged(), false);
    this.listenOn(
      page,
      'keydown',
      (event) => {
        if ((event as KeyboardEvent).key === 'Escape') void this.shell.hideWindow().catch(() => undefined);
      },
      false,
    );
  }

  private endPress(): void {
    if (this.pointerDownMs === 0) return;
    this.pointerDownMs = 0;
    if (this.renderDeferred) {
      this.renderDeferred = false;
      setTimeout(() => this.render(), 0);
    }
  }

  pushHandlers(): PushHandlers {
    return {
      isSignedIn: () => this.screen.name === 'signedin',
      register: async (token) => {
        if (this.screen.name !== 'signedin') throw new Error('signed out');
        const session = this.screen.session;
        await registerDevice(this.api, session.baseUrl, token, DEVICE_NAME).catch((error: unknown) => {
          this.signOutIfRefused(session, error);
          throw error;
        });
      },
      deregister: async (token) => {
        if (this.screen.name !== 'signedin') return;
        const session = this.screen.session;
        await deregisterDevice(this.api, session.baseUrl, token).catch((error: unknown) => {
          this.signOutIfRefused(session, error);
          throw error;
        });
      },
      onPush: () => this.refreshAndRender(),
      onActive: () => this.refreshAndRender(),
    };
  }

  /** The refresh of focus, "panel-shown" and push: failures are ignored entirely. */
  private refreshAndRender(): void {
    if (this.screen.name !== 'signedin') return;
    this.refresh().then(
      () => this.render(),
      () => undefined,
    );
  }

  async restoreSession(): Promise<void> {
    let stored: unknown = null;
    try {
      stored = await this.shell.invoke('load_session');
    } catch {
      // An unreadable keyring item leaves the user to sign in again.
      stored = null;
    }
    const session = readStoredSession(stored);
    if (!session) {
      this.screen = { name: 'email' };
      this.render();
      return;
    }
    this.api.setToken(session.token);
    this.screen = { name: 'signedin', session, vm: emptyViewModel() };
    void this.push.tryRegister();
    try {
      await this.refresh();
    } catch (error) {
      this.reportError(error);
    }
    this.render();
  }

  /** Whether `session` is still the one signed in; answers for any other are dropped. */
  isCurrent(session: StoredSession): boolean {
    return this.screen.name === 'signedin' && this.screen.session === session;
  }

  /** A 401 to any call of the signed-in session ends it, as one to a refresh does. */
  private signOutIfRefused(session: StoredSession, error: unknown): void {
    if (!this.isCurrent(session) || !(error instanceof ApiFailure) || error.api.status !== 401) return;
    this.reportError(error);
    this.render();
  }

  // ---- stored answers ----------------------------------------------------

  /** The number a request takes when it begins. */
  beginRequest(): number {
    this.requestSeq += 1;
    return this.requestSeq;
  }

  /**
   * Marks what is shown now as newer than every request begun so far: a punch
   * or basis answer is the service's word after the change, and an answer to
   * anything that began before it may predate the change.
   */
  supersedeEarlierRequests(): void {
    this.storedSeq = this.beginRequest();
  }

  /**
   * Shows the answer of refresh `seq` for `session`, unless the session is
   * gone or a newer answer is shown already; moves the last fetch and takes
   * the basis stored at the service. Answers whether it was stored.
   */
  storeRefreshAnswer(session: StoredSession, record: unknown, seq: number): boolean {
    if (!this.isCurrent(session) || seq < this.storedSeq) return false;
    const now = this.now();
    const vm = buildViewModel(record, now);
    const before = this.screen.name === 'signedin' && this.lastFetchMs !== 0 ? this.screen.vm : null;
    this.storedSeq = seq;
    this.lastFetchMs = now;
    this.fetchIntervalMs = this.pollIntervalMs(vm.state);
    if (vm.timerBasis !== null && !this.basisSaving && vm.timerBasis !== this.activeBasis) {
      this.activeBasis = vm.timerBasis;
      saveTimerBasis(this.storage, vm.timerBasis);
    }
    this.show(session, vm, now);
    this.reminders.afterRefresh(before, vm);
    return true;
  }

  /** Shows the answer to a punch for `session`, unless the session is gone; nothing older replaces it. */
  storePunchAnswer(session: StoredSession, record: unknown): void {
    if (!this.isCurrent(session)) return;
    const now = this.now();
    this.supersedeEarlierRequests();
    this.show(session, buildViewModel(record, now), now);
    this.reminders.check();
  }

  private show(session: StoredSession, vm: ClockViewModel, now: number): void {
    this.vmAtMs = now;
    this.screen = { name: 'signedin', session, vm };
    this.clearErrorAfterSuccess();
    this.syncTray();
  }

  /** A successful call takes any message away, except that of a wait still running. */
  clearErrorAfterSuccess(): void {
    if (this.errorMessage === this.waitMessage && this.now() < this.rateLimitUntilMs) return;
    this.errorMessage = '';
  }

  /** The view model as of now: while a shift runs, its totals grow with the running time. */
  currentViewModel(vm: ClockViewModel, now: number): ClockViewModel {
    return { ...vm, week: runningTotals(vm, this.vmAtMs, now) };
  }

  /**
   * Puts every field of the signed-in session and of any attempt back to how
   * a new controller has it, on the email step. Calls still in flight find
   * their session gone and change nothing.
   */
  resetToSignedOut(): void {
    this.screen = { name: 'email' };
    this.busy = false;
    this.errorMessage = '';
    this.lastRefreshStartMs = 0;
    this.lastFetchMs = 0;
    this.fetchIntervalMs = 0;
    this.vmAtMs = 0;
    this.pollInFlight = false;
    this.pollStartedMs = 0;
    this.pollFailures = 0;
    this.rateLimitUntilMs = 0;
    this.waitMessage = '';
    this.menuOpen = false;
    this.weekOpen = false;
    this.confirmClockOut = false;
    this.confirmBreak = null;
    this.pendingAction = null;
    this.punchIds.settle();
    this.basisSaving = false;
    this.activeBasis = loadTimerBasis(this.storage);
    this.supersedeEarlierRequests();
  }

  // ---- refresh and poll --------------------------------------------------

  /**
   * Fetches the time clock and shows it. Answers false when the session ended
   * while the request was out (nothing changed); an answer older than the one
   * shown is dropped but still counts as a success.
   */
  async refresh(): Promise<boolean> {
    if (this.screen.name !== 'signedin') return false;
    const session = this.screen.session;
    this.lastRefreshStartMs = this.now();
    const seq = this.beginRequest();
    let record: unknown;
    try {
      record = await timeClock(this.api, session.baseUrl);
    } catch (error) {
      if (!this.isCurrent(session)) return false;
      throw error;
    }
    // Signed out (and maybe in again) while the answer was on its way.
    if (!this.isCurrent(session)) return false;
    if (!this.storeRefreshAnswer(session, record, seq)) this.clearErrorAfterSuccess();
    return true;
  }

  /**
   * Starts the tick anew, on a grid of whole seconds from now. While the page
   * is shown the tick runs every second; while it is hidden nothing on the
   * page changes that anyone sees, so it runs only at the ticks where
   * something is due (see `idleDueMs`): the same ticks, with the same
   * effects, as if it had run every second.
   */
  startTicking(): void {
    if (this.tickTimer !== null) clearTimeout(this.tickTimer);
    this.tickTimer = null;
    this.tickOriginMs = this.now();
    this.lastTickMs = this.tickOriginMs;
    this.planTick(true);
  }

  /** Whether the page is hidden (the panel window is not shown). */
  pageHidden(): boolean {
    return this.root.ownerDocument.visibilityState === 'hidden';
  }

  /**
   * (Re)schedules the next run of the tick after anything that may move what
   * is due; does nothing before the tick starts or when the moment stands.
   */
  planTick(start = false): void {
    if (this.tickTimer === null && !start) return;
    const now = this.now();
    const dueMs = this.pageHidden() ? Math.min(this.idleDueMs(now), now + MAX_IDLE_MS) : now;
    // Never a moment already passed, nor one whose tick has run.
    const at = tickOnOrAfter(this.tickOriginMs, this.lastTickMs, Math.max(dueMs, now), TICK_MS);
    if (this.tickTimer !== null && at === this.nextTickMs) return;
    if (this.tickTimer !== null) clearTimeout(this.tickTimer);
    this.nextTickMs = at;
    this.tickTimer = setTimeout(() => this.runTick(), at - now);
  }

  private runTick(): void {
    // A timer may fire a little early by the wall clock: wait for the rest.
    if (this.now() < this.nextTickMs) {
      this.tickTimer = setTimeout(() => this.runTick(), this.nextTickMs - this.now());
      return;
    }
    this.lastTickMs = this.nextTickMs;
    this.secondTick();
    this.planTick();
  }

  /**
   * The next moment at which a hidden page has something to do: the
   * scheduled poll (or the end of a poll's 60-s hold), the end of a
   * rate-limit wait, the next change of the status item's title. Infinity
   * when nothing is due.
   */
  idleDueMs(now: number): number {
    let due = this.rateLimitUntilMs === 0 ? Infinity : this.rateLimitUntilMs;
    if (this.screen.name !== 'signedin') return due;
    const vm = this.screen.vm;
    let pollMs = this.lastRefreshStartMs + this.pollIntervalMs(vm.state);
    if (this.pollInFlight) pollMs = Math.max(pollMs, this.pollStartedMs + STALE_POLL_MS + 1);
    due = Math.min(due, pollMs);
    if (trayClockParams(vm, this.activeBasis) === null) {
      due = Math.min(due, trayTitleChangeMs(vm, this.activeBasis, now) ?? Infinity);
    }
    return due;
  }

  /** Shown: the running texts catch up at once and the tick runs every second; hidden: only when due. */
  private visibilityChanged(): void {
    if (!this.pageHidden() && this.screen.name === 'signedin') this.updateRunningTexts(this.now());
    this.planTick();
  }

  secondTick(): void {
    const now = this.now();
    this.endWaitIfOver(now);
    if (this.screen.name !== 'signedin') return;
    this.syncTray();
    this.updateRunningTexts(now);
    void this.pollIfDue(now);
  }

  /** Rewrites the running times in place (and ends the wait box when its time is up). */
  private updateRunningTexts(now: number): void {
    if (this.screen.name !== 'signedin') return;
    const vm = this.screen.vm;
    const { worked, brk, wait, weekTotal, openDay } = this.liveRefs;
    if (worked) worked.textContent = formatClock(timerMs(vm, this.activeBasis, now));
    if (brk && vm.openEntry) brk.textContent = formatClock(breakElapsedMs(vm.openEntry, now));
    if (weekTotal || openDay) {
      const week = runningTotals(vm, this.vmAtMs, now);
      if (weekTotal) weekTotal.textContent = formatMinutes(week.workedMinutes);
      const day = week.days.find((d) => d.date === openDay?.dataset['date']);
      if (openDay && day) openDay.textContent = formatMinutes(day.workedMinutes);
    }
    if (wait) {
      const remainingMs = this.rateLimitUntilMs - now;
      if (remainingMs > 0) wait.textContent = rateLimitText(remainingMs);
      else this.render();
    }
  }

  /** Once a rate-limit wait is over, its message goes with it, on any screen. */
  private endWaitIfOver(now: number): void {
    if (this.rateLimitUntilMs === 0 || now < this.rateLimitUntilMs) return;
    this.rateLimitUntilMs = 0;
    if (this.waitMessage !== '' && this.errorMessage === this.waitMessage) this.errorMessage = '';
    this.waitMessage = '';
    this.render();
  }

  pollIntervalMs(state: ClockState): number {
    if (this.push.isPushActive()) return POLL_PUSH_MS;
    return state === 'clocked_out' ? POLL_CLOCKED_OUT_MS : POLL_WORKING_MS;
  }

  async pollIfDue(now: number): Promise<void> {
    if (this.pollInFlight && now - this.pollStartedMs > STALE_POLL_MS) this.pollInFlight = false;
    if (this.screen.name !== 'signedin' || this.pollInFlight) return;
    if (now - this.lastRefreshStartMs < this.pollIntervalMs(this.screen.vm.state)) return;
    const session = this.screen.session;
    this.pollInFlight = true;
    this.pollStartedMs = now;
    try {
      if (await this.refresh()) {
        this.pollFailures = 0;
        this.render();
      }
    } catch (error) {
      if (this.isCurrent(session)) {
        this.pollFailures += 1;
        const unauthenticated = error instanceof ApiFailure && error.api.status === 401;
        if (unauthenticated || this.pollFailures >= POLL_FAILURE_THRESHOLD) this.reportError(error);
        this.render();
      }
    } finally {
      // A poll given up as stale (or ended by a sign-out) must not release the one that replaced it.
      if (this.isCurrent(session) && this.pollStartedMs === now) this.pollInFlight = false;
      this.planTick();
    }
  }

  reportError(error: unknown): void {
    if (!(error instanceof ApiFailure)) {
      this.errorMessage = GENERIC_FAILURE_MESSAGE;
      return;
    }
    const { code, message, status, retryAfterMs } = error.api;
    this.errorMessage = message;
    if (code === 'rate_limited' && retryAfterMs !== undefined && retryAfterMs !== 0) {
      this.rateLimitUntilMs = this.now() + retryAfterMs;
      this.waitMessage = message;
    }
    if (status === 401 && this.screen.name === 'signedin') void this.signOut(false);
  }

  // ---- status item -------------------------------------------------------

  /**
   * Tells the shell what the status item shows. The running time is the
   * shell's to write, from the clock parameters; the state command carries a
   * title only when there is no count to anchor, so the two never take turns
   * on one text.
   */
  syncTray(): void {
    let state: ClockState = 'clocked_out';
    let tooltip = SIGNED_OUT_TOOLTIP;
    let title: string | null = null;
    let params = null;
    if (this.screen.name === 'signedin') {
      const vm = this.screen.vm;
      state = vm.state;
      tooltip = trayTooltip(vm);
      params = trayClockParams(vm, this.activeBasis);
      if (params === null) title = trayTitle(vm, this.activeBasis, this.now());
    }
    const freshUntilMs = params && this.lastFetchMs !== 0 ? this.freshUntilMs(state) : 0;

    const clock = params
      ? { running: true, onBreak: params.onBreak, anchorMs: Math.round(params.anchorMs), earlierMs: Math.round(params.earlierMs), freshUntilMs }
      : { running: false, onBreak: false, anchorMs: 0, earlierMs: 0, freshUntilMs };
    const clockKey = params ? [clock.onBreak, clock.anchorMs, clock.earlierMs, freshUntilMs].join('|') : 'off';
    if (clockKey !== this.lastTrayClockKey) {
      this.lastTrayClockKey = clockKey;
      this.shell.invoke('set_tray_clock', clock).catch(() => (this.lastTrayClockKey = ''));
    }

    syncTrayMenu(this);
    const stateKey = [state, tooltip, title ?? ''].join('|');
    if (stateKey !== this.lastTrayStateKey) {
      this.lastTrayStateKey = stateKey;
      this.shell.invoke('set_tray_state', { state, tooltip, title }).catch(() => (this.lastTrayStateKey = ''));
    }
    // What is due may have moved with what was sent.
    this.planTick();
  }

  /**
   * The last fetch vouches for the count until the next scheduled poll is due
   * and a grace window more, so a count is renewed before it goes stale
   * whatever the poll pace (10 minutes with push), yet dies when polls stop
   * answering.
   */
  freshUntilMs(state: ClockState): number {
    return this.lastFetchMs + Math.max(this.fetchIntervalMs, this.pollIntervalMs(state)) + FRESHNESS_WINDOW_MS;
  }

  // ---- rendering ---------------------------------------------------------

  renderKey(now: number): string {
    const screen = this.screen;
    const parts: unknown[] = [screen.name, this.busy, this.errorMessage];
    switch (screen.name) {
      case 'workspace':
        parts.push(screen.email, screen.workspaces.length);
        break;
      case 'password':
        parts.push(screen.email, screen.workspace.name, screen.workspace.baseUrl, screen.twoFactor);
        break;
      case 'signedin': {
        const { session, vm } = screen;
        const entry = vm.openEntry;
        parts.push(
          session.workspaceName,
          session.userName,
          vm.state,
          entry ? entry.id : '-',
          entry ? entry.clockInAt : '-',
          entry?.breakStartedAt ?? '-',
          entry ? entry.breakBankedMs : 0,
          vm.locationName ?? '-',
          vm.week.workedMinutes,
          vm.week.days.map((day) => [day.date, day.workedMinutes, day.entriesCount].join(':')).join(','),
          this.pendingAction ?? '-',
          this.menuOpen,
          this.weekOpen,
          this.confirmClockOut,
          this.confirmBreak ?? '-',
          this.activeBasis,
          this.basisSaving,
          this.reminders.choices.shiftHours,
          this.reminders.choices.breakMinutes,
          vm.todayWorkedSeconds,
          now < this.rateLimitUntilMs,
        );
        break;
      }
      default:
        break;
    }
    return parts.map(String).join('|');
  }

  render(): void {
    syncTrayMenu(this);
    this.planTick();
    const now = this.now();
    if (this.pointerDownMs !== 0) {
      if (now - this.pointerDownMs <= PRESS_WINDOW_MS) {
        this.renderDeferred = true;
        return;
      }
      this.pointerDownMs = 0;
    }
    const key = this.renderKey(now);
    if (key === this.lastRenderKey && this.root.firstChild !== null) return;
    this.lastRenderKey = key;
    this.renderDeferred = false;
    this.mount(this.buildView(now));
  }

  private buildView(now: number): BuiltView {
    const screen = this.screen;
    switch (screen.name) {
      case 'loading':
        return loadingView();
      case 'email':
        return emailView(this.busy, this.errorMessage, this);
      case 'workspace':
        return workspaceView(screen.email, screen.workspaces, this.errorMessage, this);
      case 'password':
        return passwordView(screen.email, screen.workspace, screen.twoFactor, this.busy, this.errorMessage, this);
      case 'signedin':
        return clockView(this, screen.session, this.currentViewModel(screen.vm, now), now, this);
    }
  }

  mount(view: BuiltView): void {
    const page = this.root.ownerDocument;
    const active = page.activeElement;
    const focusKey = active && this.root.contains(active) ? active.getAttribute(FOCUS_KEY) : null;
    const signedIn = this.screen.name === 'signedin';
    this.root.replaceChildren(
      ...view.regions.filter((region): region is HTMLElement => region !== null),
      footer(signedIn ? () => this.openWorkspace() : null),
    );
    this.liveRefs = view.live;
    // The view is rebuilt whole; keep keyboard focus on the matching control.
    const target =
      view.focus ??
      (focusKey === null
        ? undefined
        : Array.from(this.root.querySelectorAll<HTMLElement>(`[${FOCUS_KEY}]`)).find(
            (element) => element.getAttribute(FOCUS_KEY) === focusKey,
          ));
    target?.focus();
    this.syncHeight();
  }

  syncHeight(): void {
    const height = this.root.getBoundingClientRect().height;
    if (height === 0 || height === this.lastHeight) return;
    this.lastHeight = height;
    const clamped = Math.min(MAX_PANEL_HEIGHT, Math.max(MIN_PANEL_HEIGHT, Math.ceil(height)));
    this.shell.setWindowSize(PANEL_WIDTH, clamped).catch(() => undefined);
  }

  openWorkspace(): void {
    if (this.screen.name !== 'signedin') return;
    this.shell.openUrl(this.screen.session.baseUrl).catch(() => undefined);
  }

  // ---- sign-in actions ---------------------------------------------------

  continueWithEmail(text: string): void {
    const email = text.trim();
    if (email === '' || this.busy) return;
    void this.lookupWorkspaces(email);
  }

  lookupWorkspaces(email: string): Promise<void> {
    return lookupWorkspaces(this, email);
  }

  chooseWorkspace(workspace: WorkspaceRecord): void {
    if (this.screen.name !== 'workspace') return;
    this.screen = { name: 'password', email: this.screen.email, workspace, twoFactor: false };
    this.render();
  }

  submitPassword(password: string, code: string): void {
    if (this.busy || this.screen.name !== 'password') return;
    void this.signIn(this.screen.email, this.screen.workspace, password, code);
  }

  signIn(email: string, workspace: WorkspaceRecord, password: string, code: string): Promise<void> {
    return signIn(this, email, workspace, password, code);
  }

  back(): void {
    this.screen = { name: 'email' };
    this.errorMessage = '';
    this.render();
  }

  signOut(withLogout = true): Promise<void> {
    return signOut(this, withLogout);
  }

  // ---- clock actions -----------------------------------------------------

  toggleMenu(): void {
    this.menuOpen = !this.menuOpen;
    this.render();
  }

  chooseBasis(basis: TimerBasis): void {
    void this.chooseTimerBasis(basis);
  }

  chooseShiftReminder(hours: ShiftReminderHours): void {
    this.reminders.choose('shift', hours);
    this.render();
  }

  chooseBreakReminder(minutes: BreakReminderMinutes): void {
    this.reminders.choose('break', minutes);
    this.render();
  }

  chooseTimerBasis(basis: TimerBasis): Promise<void> {
    return chooseTimerBasis(this, basis);
  }

  pressPrimary(): void {
    if (this.screen.name !== 'signedin') return;
    if (this.screen.vm.state === 'clocked_out') {
      void this.sendPunch('in');
      return;
    }
    this.confirmBreak = null;
    this.confirmClockOut = true;
    this.render();
  }

  keepWorking(): void {
    this.confirmClockOut = false;
    this.render();
  }

  pressBreak(action: BreakConfirmation): void {
    this.confirmClockOut = false;
    this.confirmBreak = action;
    this.render();
  }

  keepGoing(): void {
    this.confirmBreak = null;
    this.render();
  }

  punch(action: PunchAction): void {
    void this.sendPunch(action);
  }

  sendPunch(action: PunchAction): Promise<void> {
    return sendPunch(this, action);
  }

  toggleWeek(): void {
    if (this.screen.name !== 'signedin' || !hasDaysWithWork(this.screen.vm.week)) return;
    this.weekOpen = !this.weekOpen;
    this.render();
  }
}
