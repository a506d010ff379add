// What the status item shows, told to the shell only when it changed: the
// running count's parameters, the state with its tooltip (and a title when
// there is no count), and the menu's state.
import { trayClockParams, trayTitle, trayTooltip } from '../clock/timer';
import type { ClockState } from '../clock/view_model';
import { COMMAND } from '@generated/bridge';
import { freshUntilMs, type Controller } from './controller';

export const SIGNED_OUT_TOOLTIP = 'Vantro - Signed out';

export class TraySync {
  /** What was last sent of each; emptied when sending failed, so the next sync sends again. */
  lastStateKey = '';
  lastClockKey = '';
  lastMenuKey = '';

  constructor(private readonly m: Controller) {}

  /**
   * Tells the shell what the status item shows. The running time is the
   * shell's to write, from the clock parameters; the state command carries a
   * title only when there is no count to anchor, so the two never take turns
   * on one text.
   */
  sync(): void {
    const m = this.m;
    const s = m.store.state;
    let state: ClockState = 'clocked_out';
    let tooltip = SIGNED_OUT_TOOLTIP;
    let title: string | null = null;
    let params = null;
    if (s.screen.name === 'signedin') {
      const vm = s.screen.vm;
      state = vm.state;
      tooltip = trayTooltip(vm);
      params = trayClockParams(vm, s.activeBasis);
      if (params === null) title = trayTitle(vm, s.activeBasis, m.now());
    }
    const fresh = params && s.lastFetchMs !== 0 ? freshUntilMs(m, state) : 0;

    // The shell counts on from the service's time sent here, so a new
    // estimate of that time is sent as soon as there is one.
    const serviceNowMs = Math.round(m.now());
    const clock = params
      ? { running: true, onBreak: params.onBreak, anchorMs: Math.round(params.anchorMs), earlierMs: Math.round(params.earlierMs), freshUntilMs: fresh, serviceNowMs }
      : { running: false, onBreak: false, anchorMs: 0, earlierMs: 0, freshUntilMs: fresh, serviceNowMs };
    const clockKey = params ? [clock.onBreak, clock.anchorMs, clock.earlierMs, fresh, m.api.serviceTime.revision].join('|') : 'off';
    if (clockKey !== this.lastClockKey) {
      this.lastClockKey = clockKey;
      m.shell.invoke(COMMAND.set_tray_clock, clock).catch(() => (this.lastClockKey = ''));
    }

    this.syncMenu();
    const stateKey = [state, tooltip, title ?? ''].join('|');
    if (stateKey !== this.lastStateKey) {
      this.lastStateKey = stateKey;
      m.shell.invoke(COMMAND.set_tray_state, { state, tooltip, title }).catch(() => (this.lastStateKey = ''));
    }
    // What is due may have moved with what was sent.
    m.effects.planTick();
  }

  /** Tells the shell the menu's state when it changed: the four states, and whether a punch can go now. */
  syncMenu(): void {
    const s = this.m.store.state;
    const state = s.screen.name === 'signedin' ? s.screen.vm.state : 'signed_out';
    const punchable = !s.busy && this.m.now() >= s.rateLimitUntilMs;
    const key = `${state}|${punchable}`;
    if (key === this.lastMenuKey) return;
    this.lastMenuKey = key;
    this.m.shell.invoke(COMMAND.set_tray_menu, { state, punchable }).catch(() => (this.lastMenuKey = ''));
  }
}
