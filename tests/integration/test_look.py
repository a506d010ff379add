"""The panel's look in the real web view: the palette follows the desktop's
appearance live, the break animation runs as drawn, and a desktop that asks
for reduced motion gets still Zs and a still caption.

The appearance is the desktop's own: an XSETTINGS manager (xsettingsd) on the
session's display serves the GTK theme name and gtk-enable-animations, and
WebKitGTK derives `prefers-color-scheme` (a theme name ending in "-dark") and
`prefers-reduced-motion` (animations off) from them, live.

With VANTRO_SCREENSHOTS=DIR set, one more test walks through every view in
light and dark and writes a PNG of the panel window per view into DIR; with
VANTRO_CONTACT_SHEET=FILE as well, it joins them into one contact sheet;
with VANTRO_HIGH_CONTRAST=1, it photographs the high-contrast appearance
(a HighContrast GTK theme, which the shell tells the page about).
"""

import json
import math
import os
import signal
import subprocess
import sys
import time

import pytest

from harness import SOURCE_DIR, AppSession, wait_for

sys.path.insert(0, os.path.join(SOURCE_DIR, "devserver", "tests"))
from devserver_harness import totp  # noqa: E402

SCREENSHOTS = os.environ.get("VANTRO_SCREENSHOTS")
CONTACT_SHEET = os.environ.get("VANTRO_CONTACT_SHEET")
# With VANTRO_HIGH_CONTRAST=1 as well, the photographs are of the high-contrast appearance.
HIGH_CONTRAST = os.environ.get("VANTRO_HIGH_CONTRAST") == "1"
DEMO_PASSWORD = "demo-password"

LIGHT = {"bg": "#ffffff", "text": "#0e3a3a", "muted": "#6b8785", "warn": "#b1770a"}
DARK = {"bg": "#10201f", "text": "#eaf5f2", "muted": "#8fb2ac", "warn": "#f0b95c"}
# The floating Zs: delay and cycle in seconds.
Z_TIMING = [(0, 5.2), (1, 6.2), (2, 4.7), (2.8, 5.8), (3.7, 5)]


def rgb(hex_colour):
    value = hex_colour.lstrip("#")
    return "rgb({}, {}, {})".format(*(int(value[i:i + 2], 16) for i in (0, 2, 4)))


# The GTK theme for each (dark, high contrast): WebKitGTK takes dark from a
# "-dark" theme, the shell takes high contrast from a HighContrast theme.
THEMES = {(False, False): "Adwaita", (True, False): "Adwaita-dark",
          (False, True): "HighContrast", (True, True): "HighContrast-dark"}


class Appearance:
    """The desktop's appearance, served over XSETTINGS and changed live."""

    def __init__(self, app):
        self.app = app
        self.path = os.path.join(app.root, "xsettingsd.conf")
        self.dark = False
        self.reduced_motion = False
        self.high_contrast = False
        self._write()
        self.process = app._spawn(["xsettingsd", "-c", self.path],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.3)  # let it take the XSETTINGS selection before GTK starts

    def _write(self):
        with open(self.path, "w", encoding="utf-8") as f:
            f.write(f'Net/ThemeName "{THEMES[self.dark, self.high_contrast]}"\n')
            f.write(f"Gtk/EnableAnimations {0 if self.reduced_motion else 1}\n")

    def set(self, dark=None, reduced_motion=None, high_contrast=None):
        """Changes the appearance and waits until the page follows it."""
        if dark is not None:
            self.dark = dark
        if reduced_motion is not None:
            self.reduced_motion = reduced_motion
        if high_contrast is not None:
            self.high_contrast = high_contrast
        self._write()
        self.process.send_signal(signal.SIGHUP)
        expected = [self.dark, self.reduced_motion, self.high_contrast]
        wait_for(lambda: self.app.execute(
            "return [matchMedia('(prefers-color-scheme: dark)').matches,"
            " matchMedia('(prefers-reduced-motion: reduce)').matches,"
            " document.documentElement.classList.contains('desktop-high-contrast')]") == expected,
            what=f"the page to see dark={self.dark} reduced-motion={self.reduced_motion}"
                 f" high-contrast={self.high_contrast}")


def start(app):
    """Starts the substitute service with its demo accounts, the appearance and the app."""
    demo = app.start_devserver(demo=True)["demo"]
    appearance = Appearance(app)
    app.launch()
    app.show_panel()
    return appearance, demo


def style(app, selector, *properties):
    return app.execute(
        "const e = document.querySelector(arguments[0]);"
        "if (!e) return null;"
        "const s = getComputedStyle(e); return arguments[1].map(p => s.getPropertyValue(p));",
        selector, list(properties))


def wait_state(app, caption):
    wait_for(lambda: app.execute("return document.querySelector('.state-caption')?.textContent") == caption,
             what=f"the caption {caption!r}")


@pytest.fixture
def app():
    with AppSession(start_app=False) as session:
        yield session


def test_colours_follow_the_appearance_live_in_every_clock_state(app):
    appearance, _ = start(app)
    app.sign_in("ada@acme.test", DEMO_PASSWORD)

    states = [("Clocked out", "muted", "Clock in"), ("Working", "text", "Start break"), ("On break", "warn", "End break")]
    for index, (caption, caption_colour, next_button) in enumerate(states):
        wait_state(app, caption)
        for palette, dark in [(DARK, True), (LIGHT, False)]:
            appearance.set(dark=dark)
            assert style(app, "#app", "background-color", "color") == [rgb(palette["bg"]), rgb(palette["text"])]
            assert style(app, ".state-caption", "color") == [rgb(palette[caption_colour])], (caption, dark)
            # The fixed colours and the teal pair stay whatever the appearance.
            primary = ".button.primary.go" if caption == "Clocked out" else ".button.primary.stop"
            fixed = ["#06322c", "#5fcbb3"] if caption == "Clocked out" else ["#eafff9", "#163f3c"]
            assert style(app, primary, "color", "background-color") == [rgb(c) for c in fixed]
            assert style(app, ":root", "--teal", "--teal-deep") == ["#5fcbb3", "#3fae96"]
        if index == 0:
            app.click_button(next_button)
        elif index == 1:
            app.punch(next_button)


def test_the_break_floats_zs_and_breathes_and_stands_still_for_reduced_motion(app):
    appearance, _ = start(app)
    app.sign_in("ada@acme.test", DEMO_PASSWORD)
    wait_state(app, "Clocked out")
    app.click_button("Clock in")
    app.punch("Start break")
    wait_state(app, "On break")

    # Each Z's opacity at 18% and 55% of its cycle, sampled from a copy's
    # animation so that the Zs on screen are left running untouched.
    sample = """
        const [fraction] = arguments;
        return Array.from(document.querySelectorAll('.zs .z'), (z) => {
          const copy = z.cloneNode(true);
          z.after(copy);
          const animation = copy.getAnimations().find((a) => a.animationName === 'float-z');
          const timing = animation ? animation.effect.getTiming() : null;
          let opacity = null;
          if (animation) {
            animation.pause();
            animation.currentTime = timing.delay + fraction * timing.duration;
            opacity = Math.round(Number(getComputedStyle(copy).opacity) * 100) / 100;
          }
          copy.remove();
          return timing && [timing.delay / 1000, timing.duration / 1000, opacity];
        });"""
    for dark, middle, late in [(False, 0.5, 0.34), (True, 0.62, 0.44)]:
        appearance.set(dark=dark)
        assert app.execute(sample, 0.18) == [[d, c, middle] for d, c in Z_TIMING]
        assert app.execute(sample, 0.55) == [[d, c, late] for d, c in Z_TIMING]
        assert style(app, ".state-caption", "animation-name", "animation-duration") == ["breathe", "3.4s"]

    # WebKitGTK 2.50 reports a live change of gtk-enable-animations to
    # matchMedia but does not always restyle the page for it, so the
    # preference is checked the way it is normally met: set before start.
    appearance.set(reduced_motion=True)
    app.restart_app()
    app.show_panel()
    wait_state(app, "On break")
    still = app.execute("""
        return Array.from(document.querySelectorAll('.zs .z'), (z) => {
          const s = getComputedStyle(z);
          const m = new DOMMatrix(s.transform);
          return [s.animationName, s.opacity, m.a, m.b, m.f];
        });""")
    assert still == [["none", "0.26", 1, 0, 0]] * 5
    assert style(app, ".state-caption", "animation-name") == ["none"]
    assert "radial-gradient" in style(app, ".clock-body.on-break", "background-image")[0]



def test_the_root_the_drawn_marks_and_selection(app):
    start(app)
    app.find("input[type=email]")
    assert style(app, "#app", "width", "min-height", "border-top-left-radius", "overflow") == \
        ["320px", "200px", "12px", "hidden"]
    assert app.execute("return getComputedStyle(document.documentElement).backgroundColor") == "rgba(0, 0, 0, 0)"
    # The header hand leans 42 degrees clockwise, the footer hand 42 degrees anticlockwise.
    angle = "return Math.round(Math.atan2(...(({a, b}) => [b, a])(new DOMMatrix(getComputedStyle(" \
            "document.querySelector(arguments[0])).transform))) * 180 / Math.PI)"
    assert [app.execute(angle, ".mark-hand"), app.execute(angle, ".footer-mark-hand")] == [42, -42]
    assert style(app, ".mark", "width", "border-top-width") == ["22px", "3px"]
    select = "return getComputedStyle(document.querySelector(arguments[0])).getPropertyValue('-webkit-user-select')"
    assert [app.execute(select, s) for s in ("body", ".header-title", ".button", ".field")] == \
        ["none", "none", "none", "text"]


# ---- screenshots ------------------------------------------------------------------


class Camera:
    """Photographs the panel window as X shows it, once per appearance."""

    def __init__(self, app, appearance, directory, high_contrast=False):
        self.app = app
        self.appearance = appearance
        self.high_contrast = high_contrast
        self.directory = directory
        self.names = []
        os.makedirs(directory, exist_ok=True)

    def window(self):
        return wait_for(lambda: self.app.panel_window_ids(only_visible=True), what="the panel window")[0]

    def _height(self, window):
        info = self.app.x11("xwininfo", "-id", window).stdout
        return int(next(line for line in info.splitlines() if "Height:" in line).split()[-1])

    def _settled(self, window):
        root = self.app.execute("return document.getElementById('app').getBoundingClientRect().height")
        wanted = min(700, max(180, math.ceil(root)))
        return self._height(window) == wanted

    def shoot(self, name, before_dark=None):
        """Writes NAME-light.png and NAME-dark.png; `before_dark` runs between them."""
        for dark in (False, True):
            if dark and before_dark:
                before_dark()
            self.appearance.set(dark=dark, high_contrast=self.high_contrast)
            window = self.window()
            # Move the pointer off the panel so no hover look is left behind.
            self.app.x11("xdotool", "mousemove", "1270", "790")
            wait_for(lambda: self._settled(window), what="the window to follow the panel's height")
            time.sleep(0.35)  # colour and brightness transitions are 0.12 s
            variant = ("high-contrast-" if self.high_contrast else "") + ("dark" if dark else "light")
            path = os.path.join(self.directory, f"{name}-{variant}.png")
            self.app.x11("import", "-window", window, path)
            self._round_corners(path)
            self.names.append(path)
        self.appearance.set(dark=False, high_contrast=self.high_contrast)

    @staticmethod
    def _round_corners(path):
        # Xvfb has no compositor, so the transparent corners of the window come
        # out black; cut them out as a compositing desktop would show them.
        width, height = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                                       text=True, check=True, timeout=20).stdout.split()
        subprocess.run(["convert", path, "(", "+clone", "-alpha", "extract", "-fill", "black", "-colorize", "100",
                        "-fill", "white", "-draw",
                        f"roundrectangle 0,0,{int(width) - 1},{int(height) - 1},12,12", ")",
                        "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-strip", path],
                       check=True, timeout=20)


def fault(app, **body):
    app.admin("POST", "/admin/faults", body)


@pytest.mark.skipif(not SCREENSHOTS, reason="set VANTRO_SCREENSHOTS=DIR to photograph every view")
def test_screenshots_of_every_view_in_light_and_dark(app):
    appearance, demo = start(app)
    camera = Camera(app, appearance, os.path.abspath(SCREENSHOTS), high_contrast=HIGH_CONTRAST)
    tess_secret = next(u["totp_secret"] for u in demo["users"] if u["email"] == "tess@acme.test")

    # Loading: the view shown until the stored session has been read. The
    # shell answers that at once, so the page is started a second time with
    # its `load_session` call held back; the reload below starts it afresh.
    script = app.execute("return document.querySelector('script[type=module]').src")
    app.execute_async("""
        // Taken before the bridge script sees it, and never answered.
        window.addEventListener('vantro-bridge-call', (event) => {
          if (JSON.parse(event.detail).message.name !== 'load_session') return;
          event.preventDefault();
          event.stopImmediatePropagation();
        }, true);
        document.getElementById('app').replaceChildren();
        import(arguments[0] + '?held').then(() => done(null));""", script)
    app.wait_text("...")
    camera.shoot("01-loading")
    app.execute("location.reload()")
    wait_for(lambda: app.execute("return document.readyState === 'complete' && !!window.vantroShell"
                                 " && !!document.querySelector('input[type=email]')"), what="the page again")
    app.show_panel()

    camera.shoot("02-email")

    fault(app, method="POST", path="/app/workspace-lookup", kind="status", status=500,
          body=json.dumps({"message": "Server Error"}), count=1)
    app.find("input[type=email]").send_keys("sam@example.test")
    app.click_button("Continue")
    app.find(".error-box")
    camera.shoot("03-error")

    app.find("input[type=email]").send_keys("sam@example.test")
    app.click_button("Continue")
    app.wait_text("Choose workspace")
    camera.shoot("04-workspace")

    app.click_button("Globex Retail")
    app.find("input[type=password]")
    camera.shoot("05-password")

    app.click_button("Back")
    app.find("input[type=email]").send_keys("tess@acme.test")
    app.click_button("Continue")
    app.find("input[type=password]").send_keys(DEMO_PASSWORD)
    app.click_button("Sign in")
    app.find("input[inputmode=numeric]", timeout=15)
    camera.shoot("06-two-factor")

    app.find("input[type=password]").send_keys(DEMO_PASSWORD)
    app.find("input[inputmode=numeric]").send_keys(totp(tess_secret))
    app.click_button("Sign in")
    wait_state(app, "Clocked out")
    camera.shoot("07-clocked-out")

    app.click_button("Clock in")
    wait_state(app, "Working")
    time.sleep(1.2)  # a running second or two
    camera.shoot("08-working")

    app.click_button("Clock out")
    app.wait_text("Clock out and stop the clock?")
    camera.shoot("09-confirmation")
    app.click_button("Keep working")

    app.find(".settings-button").click()
    app.find(".settings-menu")
    camera.shoot("10-settings")
    app.find(".settings-button").click()

    app.find(".week-row:enabled").click()
    app.find(".day-list")
    camera.shoot("11-week")
    app.find(".week-row").click()

    app.punch("Start break")
    wait_state(app, "On break")
    time.sleep(4.2)  # every Z has started its flight
    camera.shoot("12-on-break", before_dark=lambda: time.sleep(1.3))

    fault(app, method="POST", path="/api/v1/time-clock/*", kind="status", status=429,
          body=json.dumps({"error": {"code": "rate_limited", "message": "Too many punches. Please wait."}}),
          headers={"Retry-After": "45"}, count=1)
    app.punch("End break")
    app.find(".wait-box")
    camera.shoot("13-rate-limit")

    if CONTACT_SHEET:
        make_contact_sheet(camera.names, os.path.abspath(CONTACT_SHEET), os.path.join(app.root, "sheet"))


def make_contact_sheet(paths, target, scratch):
    """Six panels a row, each under its name, top-aligned."""
    os.makedirs(scratch, exist_ok=True)
    tiles = []
    for path in paths:
        name = os.path.splitext(os.path.basename(path))[0]
        tile = os.path.join(scratch, os.path.basename(path))
        subprocess.run(["convert", path, "-background", "none", "-gravity", "north", "-splice", "0x22",
                        "-font", "DejaVu-Sans", "-pointsize", "13", "-fill", "#33504d", "-annotate", "+0+3", name,
                        tile], check=True, timeout=30)
        tiles.append(tile)
    subprocess.run(["montage", *tiles, "-tile", "6x", "-geometry", "+12+12", "-gravity", "north",
                    "-background", "#d9dedd", "-depth", "8", "-strip", target], check=True, timeout=120)
