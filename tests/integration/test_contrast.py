"""Contrast of the panel as the real web view draws it, in the default and the
high-contrast appearance, light and dark.

Every pair is read from computed styles: each visible text against what lies
behind it (translucent layers and gradients composited, opacity applied), the
boundaries of text fields, radio rings and outlined buttons against their
surroundings, and the focus ring of every focusable control, focused from the
keyboard. The ratio is WCAG 2.2's. The high-contrast appearance must reach
4.5:1 for text, 3:1 for large text, glyphs hidden from assistive technology
(graphics), boundaries and focus rings; focus rings reach 3:1 in every
appearance. The default appearance's table is printed for the record.

The high-contrast appearance is the desktop's: a HighContrast GTK theme served
over XSETTINGS, which the shell reads and tells the page about, live. GNOME's
accessibility switch, which WebKitGTK does not report to the page, is
followed through the shell too.
"""

import json

import pytest

from harness import AppSession, wait_for
from test_look import DEMO_PASSWORD, Appearance, fault, wait_state

# Colour arithmetic and what lies behind an element, shared by both scripts.
HELPERS = r"""
const parse = (text) => {
  const m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(text.trim());
  if (!m) throw new Error('unexpected colour ' + text);
  return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
};
const over = (top, base, alpha) => top.slice(0, 3).map((c, i) => c * alpha + base[i] * (1 - alpha));
const linear = (c) => { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
const ratio = (a, b) => { const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
const hex = (c) => '#' + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
const gradientColours = (image) => (image.match(/rgba?\([^)]*\)|transparent/g) || [])
  .map((t) => t === 'transparent' ? [0, 0, 0, 0] : parse(t));

// What lies behind a drawing of `element` (over its own background when
// `own`): every colour it can be where a gradient runs, and the opacity
// applied to the drawing on the way down.
function behind(element, own) {
  const layers = [];
  let opacity = own ? 1 : Number(getComputedStyle(element).opacity);
  for (let node = own ? element : element.parentElement; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    const colour = parse(style.backgroundColor);
    const gradient = style.backgroundImage.includes('gradient') ? gradientColours(style.backgroundImage) : [];
    if (colour[3] === 1 && gradient.length === 0) {
      let bases = [colour.slice(0, 3)];
      for (const layer of layers.reverse()) bases = bases.flatMap((base) => layer.map((c) => over(c, base, c[3])));
      return { bases, opacity };
    }
    if (gradient.length) layers.push(gradient);
    if (colour[3] > 0) layers.push([colour]);
    opacity *= Number(style.opacity);
  }
  throw new Error('no opaque background behind ' + element.className);
}

// The worst ratio of `colour` drawn on `place`, over every colour behind it.
function pair(what, kind, colour, place, own) {
  const { bases, opacity } = behind(place, own);
  const worst = bases.map((base) => {
    const fg = over(colour, base, colour[3] * opacity);
    return { fg, bg: base, ratio: ratio(fg, base) };
  }).sort((a, b) => a.ratio - b.ratio)[0];
  return { what, kind, ratio: Math.round(worst.ratio * 100) / 100, fg: hex(worst.fg), bg: hex(worst.bg) };
}

const app = document.getElementById('app');
"""

# Every visible text, placeholder and control boundary: [{what, kind, ratio, fg, bg}].
MEASURE = HELPERS + r"""
const name = (e) => e.tagName.toLowerCase() + (typeof e.className === 'string' && e.className.trim()
  ? '.' + e.className.trim().split(/\s+/).join('.') : '');
// The web view computes no style for ::placeholder; the colour the style
// sheet gives it is resolved on a stand-in beside the field instead.
function placeholderColour(input) {
  for (const sheet of document.styleSheets) {
    for (const rule of sheet.cssRules) {
      if (!rule.selectorText || !rule.selectorText.includes('::placeholder')) continue;
      const base = rule.selectorText.split(',').map((s) => s.trim()).find((s) => s.endsWith('::placeholder'));
      if (!base || !input.matches(base.replace('::placeholder', '') || '*')) continue;
      const probe = document.createElement('span');
      probe.style.color = rule.style.getPropertyValue('color');
      input.after(probe);
      const colour = parse(getComputedStyle(probe).color);
      probe.remove();
      return colour;
    }
  }
  return parse(getComputedStyle(input).color);
}
const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible';
const pairs = [];
for (const e of app.querySelectorAll('*')) {
  // The floating Zs are decoration, and disabled controls carry no contrast requirement.
  if (!shown(e) || e.closest(".zs, :disabled, .disabled, [aria-disabled='true']")) continue;
  const text = Array.from(e.childNodes).some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
  const style = getComputedStyle(e);
  const size = parseFloat(style.fontSize);
  const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
  if (text) {
    // A glyph hidden from assistive technology (the chevron) is a graphic: 3:1.
    const kind = e.closest('[aria-hidden=true]') ? 'graphic' : large ? 'large' : 'text';
    pairs.push(pair(name(e) + ' "' + e.textContent.trim().slice(0, 24) + '"', kind, parse(style.color), e, true));
  }
  if (e.matches('input') && e.value === '' && e.placeholder) {
    pairs.push(pair(name(e) + ' placeholder', 'text', placeholderColour(e), e, true));
  }
  if (e.matches('.field, .option-indicator, .button.secondary, .workspace-choice')) {
    pairs.push(pair(name(e) + ' boundary', 'boundary', parse(style.borderTopColor), e, false));
  }
}
return pairs;
"""

# Focuses every enabled control in turn and reads its ring: a ring drawn
# outside sits on what surrounds the control; one drawn inside sits on the
# control's own fill, with the surroundings just beyond it.
FOCUS_RINGS = HELPERS + r"""
const rings = [];
for (const control of app.querySelectorAll('button, input')) {
  if (control.disabled || control.getClientRects().length === 0) continue;
  control.focus();
  for (const a of document.getAnimations()) if (a instanceof CSSTransition) a.finish();
  const ring = control.matches('input[type=radio]') ? control.nextElementSibling : control;
  const style = getComputedStyle(ring);
  const label = control.getAttribute('aria-label') || control.textContent.trim().slice(0, 24) || control.value;
  const what = 'focus ring of "' + label + '"';
  if (!control.matches(':focus-visible') || style.outlineStyle === 'none' || parseFloat(style.outlineWidth) < 2) {
    rings.push({ what, kind: 'focus', ratio: 1, fg: 'none', bg: 'none' });
  } else {
    const colour = parse(style.outlineColor);
    const places = parseFloat(style.outlineOffset) < 0 ? [true, false] : [false];
    rings.push(places.map((own) => pair(what, 'focus', colour, ring, own)).sort((a, b) => a.ratio - b.ratio)[0]);
  }
  control.blur();
}
return rings;
"""

APPEARANCES = [("default", False, False), ("default", True, False), ("high contrast", False, True),
               ("high contrast", True, True)]
TAB = "\ue004"


def settled(app):
    wait_for(lambda: app.execute("return document.getAnimations().every((a) => !(a instanceof CSSTransition))"),
             what="the colour transitions to end")


def minimum(kind):
    return 4.5 if kind == "text" else 3.0


def table(app, appearance):
    """Every pair of the view in front, in each appearance: {appearance name: [pair]}."""
    found = {}
    for label, dark, high_contrast in APPEARANCES:
        appearance.set(dark=dark, high_contrast=high_contrast)
        # Boundaries at rest (focus is measured on its own), once the colour transitions have run.
        app.execute("document.activeElement && document.activeElement.blur()")
        settled(app)
        pairs = app.execute(MEASURE)
        app.press_key(TAB)  # keyboard modality, so that focus shows as it does from the keyboard
        pairs += app.execute(FOCUS_RINGS)
        found[f"{label} {'dark' if dark else 'light'}"] = pairs
    appearance.set(dark=False, high_contrast=False)
    return found


class Record:
    """Collects every view's pairs; failures are those below the minimum where it applies."""

    def __init__(self, out):
        self.out = out
        self.failures = []
        self.printed = set()

    def add(self, view, found):
        for name, pairs in found.items():
            for p in pairs:
                low = p["ratio"] < minimum(p["kind"])
                if name.startswith("default") and (p["kind"] != "focus"):
                    key = (name, p["what"], p["fg"], p["bg"])
                    if key not in self.printed:
                        self.printed.add(key)
                        self.out(f"{name:14} {view:14} {p['what'][:60]:60} {p['fg']} on {p['bg']}  "
                              f"{p['ratio']:5.2f}{'  below' if low else ''}")
                if low and (not name.startswith("default") or p["kind"] == "focus"):
                    self.failures.append(f"{name}, {view}: {p['what']} {p['fg']} on {p['bg']} "
                                         f"= {p['ratio']} < {minimum(p['kind'])}")


@pytest.fixture
def app():
    with AppSession(start_app=False) as session:
        yield session


def test_high_contrast_reaches_aa_and_focus_shows_in_every_appearance(app, capsys):
    app.start_devserver(demo=True)
    appearance = Appearance(app)
    app.launch()
    app.show_panel()
    def out(line):
        with capsys.disabled():
            print(line)

    record = Record(out)

    fault(app, method="POST", path="/app/workspace-lookup", kind="status", status=500,
          body=json.dumps({"message": "Server Error"}), count=1)
    app.find("input[type=email]").send_keys("sam@example.test")
    app.click_button("Continue")
    app.find(".error-box")
    app.execute("document.querySelector('input[type=email]').value = ''")  # its placeholder shown
    record.add("email+error", table(app, appearance))

    app.find("input[type=email]").send_keys("sam@example.test")
    app.click_button("Continue")
    app.wait_text("Choose workspace")
    record.add("workspace", table(app, appearance))

    app.click_button("Globex Retail")
    app.find("input[type=password]")
    record.add("password", table(app, appearance))

    app.click_button("Back")
    app.sign_in("ada@acme.test", DEMO_PASSWORD)
    wait_state(app, "Clocked out")
    record.add("clocked out", table(app, appearance))

    app.click_button("Clock in")
    wait_state(app, "Working")
    app.find(".settings-button").click()
    app.find(".settings-menu")
    app.find(".week-row:enabled").click()
    app.find(".day-list")
    record.add("working+menu", table(app, appearance))
    app.find(".settings-button").click()
    app.find(".week-row").click()

    app.click_button("Clock out")
    app.wait_text("Clock out and stop the clock?")
    record.add("confirmation", table(app, appearance))
    app.click_button("Keep working")

    app.punch("Start break")
    wait_state(app, "On break")
    fault(app, method="POST", path="/api/v1/time-clock/*", kind="status", status=429,
          body=json.dumps({"error": {"code": "rate_limited", "message": "Too many punches. Please wait."}}),
          headers={"Retry-After": "120"}, count=1)
    app.punch("End break")
    app.find(".wait-box")
    record.add("break+wait", table(app, appearance))

    assert not record.failures, "\n".join(record.failures)


def test_high_contrast_follows_the_theme_and_the_gnome_switch_live_and_survives_a_reload(app):
    app.start_devserver(demo=True)
    appearance = Appearance(app)
    app.launch()
    app.show_panel()
    app.find("input[type=email]")
    muted = "return getComputedStyle(document.documentElement).getPropertyValue('--muted').trim()"
    default_muted = app.execute(muted)
    appearance.set(high_contrast=True)
    assert app.execute(muted) not in ("", default_muted)
    app.execute("location.reload()")
    wait_for(lambda: app.execute("return document.readyState === 'complete' && !!document.querySelector('input')"),
             what="the page again")
    assert app.execute("return document.documentElement.classList.contains('desktop-high-contrast')")
    appearance.set(high_contrast=False)
    assert app.execute(muted) == default_muted

    # GNOME's switch, in the session's settings store (dconf over the session bus).
    classes = "return document.documentElement.className"
    for on in (True, False):
        app.x11("gsettings", "set", "org.gnome.desktop.a11y.interface", "high-contrast", str(on).lower())
        wait_for(lambda: ("desktop-high-contrast" in app.execute(classes)) == on,
                 what=f"the page to follow the high-contrast switch set to {on}")
        assert (app.execute(muted) != default_muted) == on
