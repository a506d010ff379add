// The panel's controller without its views, for the hidden-app measurement
// (bench/hidden_route): the same state store, service client, refresh loop, push
// handling, reminders, tick and tray updates as app/panel.ts wires them,
// minus the renderer and the page's own listeners. It runs where there is
// no document: the host (controller_host.cpp) provides the transport and the
// timers, and the page is taken as hidden throughout.
import './shims';
import { PunchIdHolder } from '../../panel/clock/punch_id';
import { loadReminderChoices } from '../../panel/clock/reminders';
import { loadTimerBasis } from '../../panel/clock/timer_basis';
import { EVENT } from '@generated/bridge';
import { initialState, type PanelState } from '../../panel/store/state';
import { Store } from '../../panel/store/store';
import { ApiClient } from '../../panel/service/api_client';
import { shellFetch } from '../../panel/service/shell_fetch';
import { deregisterDevice, registerDevice } from '../../panel/service/endpoints';
import { connectShell, type Unlisten } from '../../panel/shell/shell';
import { DEFAULT_SERVICE_ORIGIN, DEVICE } from '../../panel/base/build_settings';
import { Reminders } from '../../panel/app/desktop';
import { change, followClockStep, signOutIfRefused, type Effects, type Controller } from '../../panel/app/controller';
import { runDesktopCommand } from '../../panel/app/desktop_commands';
import { confirmFromTray, punchFromTray } from '../../panel/app/punching';
import { createPush } from '../../panel/app/push';
import { pollIfDue, refreshAndShow } from '../../panel/app/refresh';
import { restoreSession, signOut } from '../../panel/app/sign_in';
import { Ticker } from '../../panel/app/ticker';
import { TraySync } from '../../panel/app/tray';

class HeadlessController {
  readonly store: Store<PanelState>;
  readonly controller: Controller;
  readonly tray: TraySync;
  readonly ticker: Ticker;
  readonly reminders: Reminders;
  private desktopCommands: Promise<void> = Promise.resolve();
  private readonly unlisteners: Unlisten[] = [];

  constructor() {
    const shell = connectShell(globalThis as unknown as Window);
    const api = new ApiClient(shellFetch(shell));
    this.store = new Store(initialState(loadTimerBasis(null), loadReminderChoices(null)));
    const effects: Effects = {
      syncTray: () => this.tray.sync(),
      startTicking: () => this.ticker.start(),
      planTick: () => this.ticker.plan(),
      afterRefresh: (before, after) => this.reminders.afterRefresh(before, after),
      checkReminders: () => this.reminders.check(),
      endRefusedSession: () => void signOut(this.controller, false),
      focusOn: () => undefined, // no views to focus
    };
    this.controller = {
      store: this.store,
      shell,
      api,
      storage: null,
      serviceOrigin: DEFAULT_SERVICE_ORIGIN,
      now: () => api.serviceTime.now(),
      push: createPush(shell),
      punchIds: new PunchIdHolder(globalThis.crypto ?? {}),
      effects,
    };
    this.tray = new TraySync(this.controller);
    this.ticker = new Ticker(this.controller, () => this.secondTick());
    this.reminders = new Reminders(this.controller);
    this.store.subscribe(() => this.tray.syncMenu());
    this.store.subscribe(() => this.ticker.plan());
    api.serviceTime.onStep((stepMs) => {
      followClockStep(this.controller, stepMs);
      this.ticker.restart();
      this.reminders.check();
      this.tray.sync();
    });
  }

  async startUp(): Promise<void> {
    const m = this.controller;
    this.store.update({ pageHidden: true });
    this.store.publish();
    try {
      await m.push.startPush({
        isSignedIn: () => this.store.state.screen.name === 'signedin',
        register: async (token) => {
          const screen = this.store.state.screen;
          if (screen.name !== 'signedin') throw new Error('signed out');
          const session = screen.session;
          await registerDevice(m.api, session.baseUrl, token, DEVICE.name).catch((error: unknown) => {
            signOutIfRefused(m, session, error);
            throw error;
          });
        },
        deregister: async (token) => {
          const screen = this.store.state.screen;
          if (screen.name !== 'signedin') return;
          const session = screen.session;
          await deregisterDevice(m.api, session.baseUrl, token).catch((error: unknown) => {
            signOutIfRefused(m, session, error);
            throw error;
          });
        },
        onPush: () => refreshAndShow(m),
        onActive: () => refreshAndShow(m),
      });
    } catch {
      // Without push the controller polls at its normal pace.
    }
    await restoreSession(m);
    this.ticker.start();
    const listen = async (start: () => Promise<Unlisten>) => {
      try {
        this.unlisteners.push(await start());
      } catch {
        // A refused subscription only costs that trigger.
      }
    };
    await listen(() => m.shell.listen(EVENT.panel_shown, () => refreshAndShow(m)));
    await listen(() =>
      m.shell.listen(EVENT.refresh_now, ({ reason }) => {
        if (reason === 'resume') m.api.serviceTime.resumed();
        refreshAndShow(m);
      }),
    );
    await listen(() => m.shell.listen(EVENT.tray_punch, (payload) => void punchFromTray(m, payload)));
    await listen(() => m.shell.listen(EVENT.tray_confirm, (payload) => confirmFromTray(m, payload)));
    await listen(() =>
      m.shell.listen(EVENT.desktop_command, (payload) => {
        this.desktopCommands = this.desktopCommands.then(() => runDesktopCommand(m, payload));
      }),
    );
    await listen(() =>
      m.shell.listen(EVENT.wake_poll, () => {
        if (this.store.state.screen.name === 'signedin') void pollIfDue(m, m.now());
        this.ticker.plan();
      }),
    );
    await listen(() => m.shell.listen(EVENT.push_lost, () => this.ticker.plan()));
  }

  private secondTick(): void {
    const m = this.controller;
    const now = m.now();
    const s = this.store.state;
    if (s.rateLimitUntilMs !== 0 && now >= s.rateLimitUntilMs) {
      const messageGoes = s.waitMessage !== '' && s.errorMessage === s.waitMessage;
      change(m, { rateLimitUntilMs: 0, waitMessage: '', ...(messageGoes ? { errorMessage: '' } : {}) });
    }
    if (this.store.state.screen.name !== 'signedin') return;
    this.tray.sync();
    void pollIfDue(m, now);
  }
}

const controller = new HeadlessController();
// The host reads this to tell when the session is restored and working.
(globalThis as unknown as { hiddenState: () => string }).hiddenState = () => {
  const screen = controller.store.state.screen;
  return screen.name === 'signedin' ? `signedin ${screen.vm.state}` : screen.name;
};
controller.startUp().catch((error: unknown) => console.error(String(error)));
