// The panel: builds the controller, wires what follows its state (the status
// item, the tick, the reminders, the page), starts up, listens to the shell
// and the page, and hands the views their actions.
import { PunchIdHolder } from '../clock/punch_id';
import type { BreakReminderMinutes, ShiftReminderHours } from '../clock/reminders';
import { loadReminderChoices } from '../clock/reminders';
import { loadTimerBasis, type KeyValueStorage, type TimerBasis } from '../clock/timer_basis';
import { hasDaysWithWork } from '../clock/view_model';
import { EVENT } from '@generated/bridge';
import { initialState, type BreakConfirmation, type PanelState } from '../store/state';
import { Store } from '../store/store';
import type { ApiClient } from '../service/api_client';
import { deregisterDevice, registerDevice, type PunchAction, type WorkspaceRecord } from '../service/endpoints';
import type { Shell, Unlisten } from '../shell/shell';
import type { PanelActions } from '../views/panel_view';
import { DEFAULT_SERVICE_ORIGIN, DEVICE } from '../base/build_settings';
import { Reminders } from './desktop';
import { change, followClockStep, signOutIfRefused, type Effects, type Controller } from './controller';
import { runDesktopCommand } from './desktop_commands';
import { chooseTimerBasis, confirmFromTray, punchFromTray, sendPunch } from './punching';
import { createPush, type Push, type PushHandlers } from './push';
import { pollIfDue, refreshAndShow } from './refresh';
import { Renderer } from './renderer';
import { lookupWorkspaces, restoreSession, signIn, signOut } from './sign_in';
import { Ticker } from './ticker';
import { TraySync } from './tray';

export interface PanelOptions {
  shell: Shell;
  api: ApiClient;
  /** The page element that holds the views. */
  root: HTMLElement;
  /** Where the timer basis and the reminder choices are kept; `localStorage` in the page. */
  storage?: KeyValueStorage | null;
  serviceOrigin?: string;
  now?: () => number;
  push?: Push;
  punchIds?: PunchIdHolder;
}

export class Panel implements PanelActions {
  readonly controller: Controller;
  readonly store: Store<PanelState>;
  readonly root: HTMLElement;
  readonly tray: TraySync;
  readonly ticker: Ticker;
  readonly reminders: Reminders;
  readonly renderer: Renderer;

  private readonly unlisteners: Unlisten[] = [];
  /** The desktop's commands, one after the other: a second waits until the first is answered. */
  private desktopCommands: Promise<void> = Promise.resolve();
  private readonly domListeners: Array<[EventTarget, string, EventListener, boolean]> = [];

  constructor(options: PanelOptions) {
    const storage = options.storage ?? null;
    this.root = options.root;
    this.store = new Store(initialState(loadTimerBasis(storage), loadReminderChoices(storage)));
    const effects: Effects = {
      syncTray: () => this.tray.sync(),
      startTicking: () => this.ticker.start(),
      planTick: () => this.ticker.plan(),
      afterRefresh: (before, after) => this.reminders.afterRefresh(before, after),
      checkReminders: () => this.reminders.check(),
      endRefusedSession: () => void signOut(this.controller, false),
      focusOn: (key) => this.renderer.focusOn(key),
    };
    this.controller = {
      store: this.store,
      shell: options.shell,
      api: options.api,
      storage,
      serviceOrigin: options.serviceOrigin ?? DEFAULT_SERVICE_ORIGIN,
      now: options.now ?? (() => options.api.serviceTime.now()),
      push: options.push ?? createPush(options.shell),
      punchIds: options.punchIds ?? new PunchIdHolder(globalThis.crypto ?? {}),
      effects,
    };
    this.tray = new TraySync(this.controller);
    this.ticker = new Ticker(this.controller, () => this.secondTick());
    this.reminders = new Reminders(this.controller);
    this.renderer = new Renderer(this.controller, this.root, this);
    // What each change shows, in this order: the menu's state, the tick's next moment, the page.
    this.store.subscribe(() => this.tray.syncMenu());
    this.store.subscribe(() => this.ticker.plan());
    this.store.subscribe((state) => this.renderer.render(state));
    this.unlisteners.push(options.api.serviceTime.onStep((stepMs) => this.clockStepped(stepMs)));
  }

  get state(): PanelState {
    return this.store.state;
  }

  // ---- start-up ----------------------------------------------------------

  async startUp(): Promise<void> {
    const m = this.controller;
    this.installPageListeners();
    this.store.publish();
    try {
      await m.push.startPush(this.pushHandlers());
    } catch {
      // Without push the panel polls at its normal pace.
    }
    await restoreSession(m);
    this.ticker.start();
    await this.subscribe(() =>
      m.shell.onFocusChanged((focused) => {
        if (focused) {
          this.renderer.windowFocused();
          refreshAndShow(m);
        } else this.renderer.pressEnded();
      }),
    );
    await this.subscribe(() => m.shell.listen(EVENT.panel_shown, () => refreshAndShow(m)));
    await this.subscribe(() =>
      m.shell.listen(EVENT.refresh_now, ({ reason }) => {
        if (reason === 'resume') m.api.serviceTime.resumed();
        refreshAndShow(m);
      }),
    );
    await this.subscribe(() => m.shell.listen(EVENT.tray_punch, (payload) => void punchFromTray(m, payload)));
    await this.subscribe(() => m.shell.listen(EVENT.tray_confirm, (payload) => confirmFromTray(m, payload)));
    // Listened to once the session is restored: the shell holds the commands until then.
    await this.subscribe(() =>
      m.shell.listen(EVENT.desktop_command, (payload) => {
        this.desktopCommands = this.desktopCommands.then(() => runDesktopCommand(m, payload));
      }),
    );
    await this.subscribe(() =>
      m.shell.listen(EVENT.wake_poll, () => {
        if (this.state.screen.name === 'signedin') void pollIfDue(m, m.now());
        this.ticker.plan();
      }),
    );
    // A lost push channel shortens the poll interval without a refresh.
    await this.subscribe(() => m.shell.listen(EVENT.push_lost, () => this.ticker.plan()));
  }

  /** Removes every listener and stops the tick (the page never needs it; tests do). */
  dispose(): void {
    for (const [target, type, listener, capture] of this.domListeners.splice(0)) {
      target.removeEventListener(type, listener, capture);
    }
    for (const unlisten of this.unlisteners.splice(0)) unlisten();
    this.ticker.stop();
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
    this.store.update({ pageHidden: page.visibilityState === 'hidden' });
    // Capture phase: the press is seen before the element under it reacts.
    this.listenOn(page, 'pointerdown', () => this.renderer.pressStarted(), true);
    for (const type of ['pointerup', 'pointercancel']) this.listenOn(page, type, () => this.renderer.pressEnded(), true);
    this.listenOn(page, 'visibilitychange', () => this.visibilityChanged(page.visibilityState === 'hidden'), false);
    // The page itself taking the focus, which may come after the window's.
    if (page.defaultView) this.listenOn(page.defaultView, 'focus', () => this.renderer.windowFocused(), false);
    this.listenOn(
      page,
      'keydown',
      (event) => {
        if ((event as KeyboardEvent).key === 'Escape') void this.controller.shell.hideWindow().catch(() => undefined);
      },
      false,
    );
  }

  /** Shown: the running texts catch up at once and the tick runs every second; hidden: only when due. */
  private visibilityChanged(hidden: boolean): void {
    this.store.update({ pageHidden: hidden });
    if (!hidden && this.state.screen.name === 'signedin') this.renderer.updateRunningTexts(this.controller.now());
    this.ticker.plan();
  }

  private pushHandlers(): PushHandlers {
    const m = this.controller;
    return {
      isSignedIn: () => this.state.screen.name === 'signedin',
      register: async (token) => {
        const screen = this.state.screen;
        if (screen.name !== 'signedin') throw new Error('signed out');
        const session = screen.session;
        await registerDevice(m.api, session.baseUrl, token, DEVICE.name).catch((error: unknown) => {
          signOutIfRefused(m, session, error);
          throw error;
        });
      },
      deregister: async (token) => {
        const screen = this.state.screen;
        if (screen.name !== 'signedin') return;
        const session = screen.session;
        await deregisterDevice(m.api, session.baseUrl, token).catch((error: unknown) => {
          signOutIfRefused(m, session, error);
          throw error;
        });
      },
      onPush: () => refreshAndShow(m),
      onActive: () => refreshAndShow(m),
    };
  }

  // ---- the tick ----------------------------------------------------------

  /** The service's time was estimated anew: what counts from it starts from the new estimate. */
  private clockStepped(stepMs: number): void {
    followClockStep(this.controller, stepMs);
    this.ticker.restart();
    this.reminders.check();
    this.tray.sync();
  }

  secondTick(): void {
    const m = this.controller;
    const now = m.now();
    this.endWaitIfOver(now);
    if (this.state.screen.name !== 'signedin') return;
    this.tray.sync();
    this.renderer.updateRunningTexts(now);
    void pollIfDue(m, now);
  }

  /** Once a rate-limit wait is over, its message goes with it, on any screen. */
  private endWaitIfOver(now: number): void {
    const s = this.state;
    if (s.rateLimitUntilMs === 0 || now < s.rateLimitUntilMs) return;
    const messageGoes = s.waitMessage !== '' && s.errorMessage === s.waitMessage;
    change(this.controller, { rateLimitUntilMs: 0, waitMessage: '', ...(messageGoes ? { errorMessage: '' } : {}) });
  }

  // ---- actions of the views ----------------------------------------------

  openWorkspace(): void {
    const screen = this.state.screen;
    if (screen.name !== 'signedin') return;
    this.controller.shell.openUrl(screen.session.baseUrl).catch(() => undefined);
  }

  continueWithEmail(text: string): void {
    const email = text.trim();
    if (email === '' || this.state.busy) return;
    void this.lookupWorkspaces(email);
  }

  lookupWorkspaces(email: string): Promise<void> {
    return lookupWorkspaces(this.controller, email);
  }

  chooseWorkspace(workspace: WorkspaceRecord): void {
    const screen = this.state.screen;
    if (screen.name !== 'workspace') return;
    change(this.controller, { screen: { name: 'password', email: screen.email, workspace, twoFactor: false } });
  }

  submitPassword(password: string, code: string): void {
    const screen = this.state.screen;
    if (this.state.busy || screen.name !== 'password') return;
    void this.signIn(screen.email, screen.workspace, password, code);
  }

  signIn(email: string, workspace: WorkspaceRecord, password: string, code: string): Promise<void> {
    return signIn(this.controller, email, workspace, password, code);
  }

  back(): void {
    change(this.controller, { screen: { name: 'email' }, errorMessage: '' });
  }

  signOut(withLogout = true): Promise<void> {
    return signOut(this.controller, withLogout);
  }

  toggleMenu(): void {
    change(this.controller, { menuOpen: !this.state.menuOpen });
  }

  chooseBasis(basis: TimerBasis): void {
    void this.chooseTimerBasis(basis);
  }

  chooseTimerBasis(basis: TimerBasis): Promise<void> {
    return chooseTimerBasis(this.controller, basis);
  }

  chooseShiftReminder(hours: ShiftReminderHours): void {
    this.reminders.choose('shift', hours);
    this.store.publish();
  }

  chooseBreakReminder(minutes: BreakReminderMinutes): void {
    this.reminders.choose('break', minutes);
    this.store.publish();
  }

  pressPrimary(): void {
    const screen = this.state.screen;
    if (screen.name !== 'signedin') return;
    if (screen.vm.state === 'clocked_out') {
      void this.sendPunch('in');
      return;
    }
    change(this.controller, { confirmBreak: null, confirmClockOut: true });
  }

  keepWorking(): void {
    change(this.controller, { confirmClockOut: false });
  }

  pressBreak(action: BreakConfirmation): void {
    change(this.controller, { confirmClockOut: false, confirmBreak: action });
  }

  keepGoing(): void {
    change(this.controller, { confirmBreak: null });
  }

  punch(action: PunchAction): void {
    void this.sendPunch(action);
  }

  async sendPunch(action: PunchAction): Promise<void> {
    await sendPunch(this.controller, action);
  }

  toggleWeek(): void {
    const screen = this.state.screen;
    if (screen.name !== 'signedin' || !hasDaysWithWork(screen.vm.week)) return;
    change(this.controller, { weekOpen: !this.state.weekOpen });
  }
}
