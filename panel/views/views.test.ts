// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { buildViewModel } from '../clock/view_model';
import type { ViewState } from '../store/state';
import { timerBasisTexts } from '../clock/timer_basis';
import { breakLabel, clockView, primaryLabel, type ClockActions } from './clock_view';
import { errorBox, footer, gearIcon, header } from './common';
import { el } from './dom';

const MARKUP = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
const NOW = Date.parse('2025-01-06T12:00:00Z');

const state = (overrides: Partial<ViewState> = {}): ViewState => ({
  screen: { name: 'loading' },
  busy: false,
  errorMessage: '',
  rateLimitUntilMs: 0,
  rateLimited: false,
  menuOpen: false,
  weekOpen: false,
  confirmClockOut: false,
  confirmBreak: null,
  pendingAction: null,
  activeBasis: 'entry',
  basisSaving: false,
  reminderChoices: { shiftHours: 10, breakMinutes: 60 },
  ...overrides,
});

const actions = (): ClockActions => ({
  toggleMenu: vi.fn(),
  chooseBasis: vi.fn(),
  signOut: vi.fn(),
  pressPrimary: vi.fn(),
  keepWorking: vi.fn(),
  pressBreak: vi.fn(),
  keepGoing: vi.fn(),
  punch: vi.fn(),
  toggleWeek: vi.fn(),
  chooseShiftReminder: vi.fn(),
  chooseBreakReminder: vi.fn(),
});

function mounted(...regions: Array<HTMLElement | null>): HTMLElement {
  const root = document.createElement('div');
  root.append(...regions.filter((r): r is HTMLElement => r !== null));
  return root;
}

describe('el', () => {
  it('puts text children in as text, never as markup', () => {
    const node = el('p', { class: 'x' }, MARKUP, 42, null, false, undefined);
    expect(node.textContent).toBe(`${MARKUP}42`);
    expect(node.children).toHaveLength(0);
  });

  it('sets attributes as values, wires on* handlers, and leaves false flags off', () => {
    const onclick = vi.fn();
    const node = el('button', { type: 'button', title: MARKUP, disabled: false, 'aria-expanded': 'true', onclick });
    expect(node.getAttribute('title')).toBe(MARKUP);
    expect(node.hasAttribute('disabled')).toBe(false);
    expect(node.getAttribute('onclick')).toBeNull();
    node.click();
    expect(onclick).toHaveBeenCalledTimes(1);
    expect(el('button', { disabled: true }).disabled).toBe(true);
  });
});

describe('shared regions', () => {
  it('the header leaves out an empty subtitle', () => {
    expect(header('Vantro', '').querySelector('.header-subtitle')).toBeNull();
    expect(header('Acme', 'Ada').querySelector('.header-subtitle')?.textContent).toBe('Ada');
  });

  it('the error box exists only for a message, and shows it as text', () => {
    expect(errorBox('')).toBeNull();
    const box = errorBox(MARKUP)!;
    expect(box.textContent).toBe(MARKUP);
    expect(box.querySelector('img')).toBeNull();
    expect(box.getAttribute('role')).toBe('alert');
  });

  it('the signed-in footer is a labelled button', () => {
    const open = vi.fn();
    const link = footer(open);
    expect(link.tagName).toBe('BUTTON');
    expect(link.getAttribute('aria-label')).toBe('Open Vantro in your browser');
    expect(link.getAttribute('title')).toBe('Open Vantro in your browser');
    link.click();
    expect(open).toHaveBeenCalled();
    expect(footer(null).tagName).toBe('FOOTER');
  });
});

describe('button labels', () => {
  it.each([
    ['clocked_out', null, 'Clock in', 'Start break'],
    ['clocked_in', null, 'Clock out', 'Start break'],
    ['on_break', null, 'Clock out', 'End break'],
    ['clocked_out', 'in', 'Clocking in...', 'Start break'],
    ['on_break', 'out', 'Clocking out...', 'End break'],
    ['clocked_in', 'break/start', 'Clock out', 'Starting break...'],
    ['on_break', 'break/end', 'Clock out', 'Ending break...'],
  ] as const)('state %s with %s in flight: primary "%s", break "%s"', (vmState, inFlight, primary, brk) => {
    expect(primaryLabel(vmState, inFlight)).toBe(primary);
    expect(breakLabel(vmState, inFlight)).toBe(brk);
  });
});

describe('clock view', () => {
  const session = { token: 't', baseUrl: 'https://acme.vantro.test', subdomain: 'acme', workspaceName: MARKUP, userName: MARKUP };

  it('shows every service text literally', () => {
    const vm = buildViewModel(
      { state: 'clocked_in', open_entry: { id: 1, clock_in_at: '2025-01-06T09:00:00Z', location_name: MARKUP }, week_summary: { worked_minutes: 5, days: [] } },
      NOW,
    );
    const view = clockView(state({ errorMessage: MARKUP }), session, vm, NOW, actions());
    const root = mounted(...view.regions);
    expect(root.querySelector('.header-title')!.textContent).toBe(MARKUP);
    expect(root.querySelector('.header-subtitle')!.textContent).toBe(MARKUP);
    expect(root.querySelector('.location')!.textContent).toBe(MARKUP);
    expect(root.querySelector('.error-box')!.textContent).toBe(MARKUP);
    expect(root.querySelector('img, b')).toBeNull();
  });

  it('registers the running-time elements for the tick', () => {
    const vm = buildViewModel(
      { state: 'on_break', open_entry: { clock_in_at: '2025-01-06T09:00:00Z', break_started_at: '2025-01-06T11:59:00Z' } },
      NOW,
    );
    const view = clockView(state({ rateLimitUntilMs: NOW + 5000 }), session, vm, NOW, actions());
    expect(view.live.worked?.className).toContain('worked-time');
    expect(view.live.brk?.textContent).toBe('01:00');
    expect(view.live.wait?.textContent).toBe('Too many requests. You can punch again in 5s.');
  });

  it('every control is a real button or a radio, and the icon button carries a label', () => {
    const vm = buildViewModel({ state: 'clocked_in', open_entry: { clock_in_at: '2025-01-06T09:00:00Z' } }, NOW);
    const root = mounted(...clockView(state({ menuOpen: true }), session, vm, NOW, actions()).regions);
    for (const b of Array.from(root.querySelectorAll('button'))) {
      expect(b.getAttribute('type')).toBe('button');
      expect((b.textContent ?? '').trim() !== '' || b.hasAttribute('aria-label')).toBe(true);
    }
    expect(root.querySelectorAll('[role=radiogroup] input[type=radio]')).toHaveLength(2);
    const settings = root.querySelector('.settings-button')!;
    expect(settings.getAttribute('aria-label')).toBe('Settings');
    expect(root.querySelector(`#${settings.getAttribute('aria-controls')}`)).not.toBeNull();
  });

  it('both options are disabled while a basis is being saved', () => {
    const vm = buildViewModel({}, NOW);
    const root = mounted(...clockView(state({ menuOpen: true, basisSaving: true }), session, vm, NOW, actions()).regions);
    expect(Array.from(root.querySelectorAll<HTMLInputElement>('input[type=radio]'), (r) => r.disabled)).toEqual([true, true]);
  });
});

describe('settings gear', () => {
  // Every point the outline passes through, with the radius of the arc that reaches it (0 for a line).
  function outline(d: string): Array<{ x: number; y: number; arc: number }> {
    const points: Array<{ x: number; y: number; arc: number }> = [];
    for (const [, command, args] of d.matchAll(/([MLAZ])([^MLAZ]*)/g)) {
      const numbers = args!.trim().split(/[\s,]+/).filter(Boolean).map(Number);
      if (command === 'Z') continue;
      const [x, y] = numbers.slice(-2) as [number, number];
      points.push({ x, y, arc: command === 'A' ? numbers[0]! : 0 });
    }
    return points;
  }

  it('is eight rounded teeth between radius 8 and 11 around a circle of radius 3, drawn in the text colour', () => {
    const icon = gearIcon();
    expect([icon.getAttribute('width'), icon.getAttribute('height'), icon.getAttribute('viewBox')]).toEqual(['18', '18', '0 0 24 24']);
    expect([icon.getAttribute('fill'), icon.getAttribute('stroke'), icon.getAttribute('stroke-width')]).toEqual(['none', 'currentColor', '1.8']);
    expect([icon.getAttribute('stroke-linecap'), icon.getAttribute('stroke-linejoin')]).toEqual(['round', 'round']);
    expect(icon.getAttribute('aria-hidden')).toBe('true');
    const circle = icon.querySelector('circle')!;
    expect(['cx', 'cy', 'r'].map((a) => circle.getAttribute(a))).toEqual(['12', '12', '3']);

    const points = outline(icon.querySelector('path')!.getAttribute('d')!);
    const radius = (p: { x: number; y: number }) => Math.hypot(p.x - 12, p.y - 12);
    for (const point of points) {
      expect([8, 11].some((r) => Math.abs(radius(point) - r) < 0.02)).toBe(true);
      // An arc runs along the circle it ends on: the tips along 11, the gaps along 8.
      if (point.arc !== 0) expect(Math.abs(radius(point) - point.arc)).toBeLessThan(0.02);
    }
    expect(points.filter((p) => p.arc === 11)).toHaveLength(8);
    expect(points.filter((p) => p.arc === 8)).toHaveLength(8);
  });
});

describe('accessible names', () => {
  const session = { token: 't', baseUrl: 'https://acme.vantro.test', subdomain: 'acme', workspaceName: 'Acme', userName: 'Ada' };
  const working = { state: 'clocked_in', open_entry: { clock_in_at: '2025-01-06T09:00:00Z' } };
  const onBreak = { state: 'on_break', open_entry: { clock_in_at: '2025-01-06T09:00:00Z', break_started_at: '2025-01-06T11:59:00Z' } };

  // The text of the elements an id list points at, as a reader resolves it.
  function referenced(root: ParentNode, ids: string | null): string {
    return (ids ?? '')
      .split(/\s+/)
      .filter(Boolean)
      .map((id) => root.querySelector(`#${id}`)?.textContent ?? `(missing #${id})`)
      .join(' ');
  }

  const LIVE_ROLES = ['status', 'alert', 'log', 'marquee'];
  function inLiveRegion(element: Element): boolean {
    for (let node: Element | null = element; node; node = node.parentElement) {
      const live = node.getAttribute('aria-live');
      if ((live !== null && live !== 'off') || LIVE_ROLES.includes(node.getAttribute('role') ?? '')) return true;
    }
    return false;
  }

  function show(view: { regions: Array<HTMLElement | null> }): HTMLElement {
    const app = document.getElementById('app') ?? document.body.appendChild(el('div', { id: 'app' }));
    app.replaceChildren(...view.regions.filter((r): r is HTMLElement => r !== null));
    return app;
  }

  it.each([
    ['entry', 'Since you clocked in', 'Starts from zero each time you clock in.'],
    ['today', 'Everything worked today', timerBasisTexts.today.help],
  ])('the %s radio is named "%s" and described by its explanation', (basis, name, description) => {
    const vm = buildViewModel(working, NOW);
    const app = show(clockView(state({ menuOpen: true }), session, vm, NOW, actions()));
    const radio = app.querySelector<HTMLInputElement>(`input[type=radio][value=${basis}]`)!;
    expect(referenced(app, radio.getAttribute('aria-labelledby'))).toBe(name);
    expect(referenced(app, radio.getAttribute('aria-describedby'))).toBe(description);
    expect(radio.hasAttribute('aria-label')).toBe(false);
  });

  it('the caption and the ticking times sit in no live region', () => {
    const view = clockView(state({ rateLimitUntilMs: NOW + 5000 }), session, buildViewModel(onBreak, NOW), NOW, actions());
    const app = show(view);
    const ticking = [view.live.worked, view.live.brk, view.live.wait, app.querySelector('.state-caption')];
    expect(ticking.every((element) => element instanceof HTMLElement)).toBe(true);
    for (const element of ticking) expect(inLiveRegion(element!)).toBe(false);
  });
});
