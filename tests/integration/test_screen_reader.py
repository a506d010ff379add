"""What a screen-reader user hears, for real: Orca runs on the session's
accessibility bus (ScreenReaderEnabled set) with its speech going to
speech-dispatcher (its dummy output, so no sound device is needed), the app
runs under Xfce's panel and window manager, and the panel is driven with
real keys (xdotool: Return, Tab, Space; the credentials are typed through the
web view's automation). What Orca says is read from its debug log's
`SPEECH OUTPUT` lines: focus lands on the next step, which says only
itself, and each outcome is told once by the panel's notification (the
shell's announcer), however the punch was started and confirmed; the ticking
time is never said by itself."""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

import pytest

from harness import SOURCE_DIR, AppSession, wait_for

sys.path.insert(0, os.path.join(SOURCE_DIR, "devserver", "tests"))
from devserver_harness import totp  # noqa: E402

EMAIL = "rosa@acme.test"
PASSWORD = "correct horse"
SECRET = "JBSWY3DPEHPK3PXP"
TIME_CLOCK = "/api/v1/time-clock"
# A running time as the panel draws it (hh:mm:ss) or the menu's line (h:mm).
RUNNING_TIME = re.compile(r"\b\d{1,2}:\d\d(:\d\d)?\b")
# The dummy output module through libao, which falls back to its null
# device: speech-dispatcher starts and answers without any sound device.
SPEECHD_CONF = """LogLevel 3
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
AudioOutputMethod "libao"
"""
UTTERANCE = re.compile(r"SPEECH OUTPUT: '(.*)'\s*(\{.*\})?\s*$")


class ScreenReader:
    """Orca and speech-dispatcher in the session; what Orca said, in order.

    Orca writes its debug log through a block buffer, which would hold back
    what it said for as long as it is quiet; handed a terminal instead, it
    writes each line as it goes. The test reads that terminal and keeps a copy
    of the log in the session folder."""

    def __init__(self, app):
        self.app = app
        self.log = os.path.join(app.root, "orca-debug.log")
        self.lines = []
        self.lock = threading.Lock()
        conf = os.path.join(app.root, "speechd")
        os.makedirs(conf)
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        # Started here, not by the client's autospawn (which refuses in a bare session).
        self.pid_file = os.path.join(app.root, "speechd.pid")
        logs = os.path.join(app.root, "speechd-log")
        os.makedirs(logs)
        started = subprocess.run(["speech-dispatcher", "--run-daemon", "--config-dir", conf, "--timeout", "0",
                                  "--pid-file", self.pid_file, "--log-dir", logs],
                                 env=app.env, timeout=30, capture_output=True, text=True)
        assert started.returncode == 0, started.stdout + started.stderr
        self.speechd_pid = int(wait_for(self._speechd_pid, what="speech-dispatcher"))
        app.x11("dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:ScreenReaderEnabled",
                "variant:boolean:true")
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # Never --replace: that kills every process named orca of this user,
        # those of other sessions on the machine too (a run beside this one).
        self.orca = app._spawn(["orca", "--debug-file", os.ttyname(self.slave)],
                               stdout=open(os.path.join(app.root, "orca.out"), "w"), stderr=subprocess.STDOUT)
        wait_for(lambda: "Screen reader on." in self.said(), timeout=60, what="Orca to start speaking")

    def _read(self):
        pending = b""
        with open(self.log, "wb") as copy:
            while True:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    return
                if not chunk:
                    return
                copy.write(chunk)
                copy.flush()
                pending += chunk
                *complete, pending = pending.split(b"\n")
                with self.lock:
                    self.lines.extend(line.decode("utf-8", "replace") for line in complete)

    def _speechd_pid(self):
        with open(self.pid_file) as f:
            return f.read().strip()

    def keep_log(self):
        """Copies Orca's log out of the session folder, which goes with the session."""
        folder = os.path.join(os.environ.get("VANTRO_BUILD_DIR") or tempfile.gettempdir(), "screen-reader-logs")
        os.makedirs(folder, exist_ok=True)
        kept = os.path.join(folder, time.strftime("orca-debug-%Y%m%d-%H%M%S.log"))
        shutil.copyfile(self.log, kept)
        return kept

    def stop(self):
        self.app._terminate(self.orca)
        with contextlib.suppress(ProcessLookupError):
            os.kill(self.speechd_pid, signal.SIGTERM)
        os.close(self.slave)
        os.close(self.master)

    def said(self):
        """Every utterance so far, key echo included."""
        with self.lock:
            lines = list(self.lines)
        return [m.group(1).strip() for m in map(UTTERANCE.search, lines) if m]

    def idle(self, quiet=1.5, timeout=120):
        """Waits until Orca has dealt with every event (its log stays still).
        A key sent while it is still asking the web view about the last change
        can stall both: the toolkit waits for the screen reader to see each key."""
        last = {"count": -1, "since": time.monotonic()}

        def still():
            with self.lock:
                count = len(self.lines)
            if count != last["count"]:
                last.update(count=count, since=time.monotonic())
            return time.monotonic() - last["since"] >= quiet
        wait_for(still, timeout=timeout, interval=0.1, what="Orca to be idle")

    def after(self, mark):
        return self.said()[mark:]

    def settle(self, mark, expected, timeout=180):
        """Waits until everything in `expected` was said after `mark` and then nothing more
        is said for a while (Orca speaks behind events); answers what was said after `mark`."""
        try:
            wait_for(lambda: all(any(text in u for u in self.after(mark)) for text in expected), timeout=timeout,
                     what=f"Orca to say {expected!r}")
        except AssertionError as error:
            with self.lock:
                tail = self.lines[-8:]
            ended = self.orca.poll()
            alive = "Orca is running" if ended is None else f"Orca ended with {ended}"
            kept = self.keep_log()
            raise AssertionError(f"{error}; said {self.after(mark)!r}; {alive}; its log (kept in {kept}) ends "
                                 f"{tail!r}") from None
        last = {"count": -1, "since": time.monotonic()}

        def quiet():
            count = len(self.said())
            if count != last["count"]:
                last.update(count=count, since=time.monotonic())
            return time.monotonic() - last["since"] >= 3
        wait_for(quiet, timeout=timeout, interval=0.2, what="Orca to fall quiet")
        return self.after(mark)


def key(app, reader, *keys):
    """Presses `keys` one by one, each once Orca is idle."""
    for name in keys:
        reader.idle()
        app.x11("xdotool", "key", "--clearmodifiers", name)


def fill(app, css, text):
    """Types into a field through the web view's automation: a stream of X key
    events while Orca is busy can stall both (each key waits on the screen
    reader), and what is typed is not what this test is about."""
    app.find(css).send_keys(text)


def told(utterances, text):
    """How many utterances say `text` (key echo is never an outcome)."""
    return sum(1 for u in utterances if text in u)


@pytest.fixture
def desktop():
    with AppSession(start_app=False, env={"NO_AT_BRIDGE": "0"}) as app:
        app.start_tray_host()
        reader = ScreenReader(app)
        try:
            app.start_devserver()
            app.add_user(EMAIL, PASSWORD, {"acme": "Acme"}, name="Rosa Diaz", totp_secret=SECRET)
            app.launch()
            yield app, reader
        finally:
            reader.stop()


def focus_panel(app):
    app.show_panel()
    window = app.panel_window_ids(only_visible=True)[0]
    app.x11("xdotool", "windowactivate", "--sync", window, check=False)
    wait_for(lambda: app.x11("xdotool", "getactivewindow", check=False).stdout.strip() == window,
             what="the panel to have the keyboard")


def error_text(app):
    return wait_for(lambda: app.execute("const e = document.querySelector('.error-box'); return e && e.textContent"),
                    what="the panel's message")


def wrong_code():
    """A code the service refuses wherever in its 30-s step this runs: none of the steps around now."""
    now = time.time()
    near = {totp(SECRET, now + step * 30) for step in range(-3, 4)}
    return next(code for code in ("000000", "111111", "222222", "333333", "444444", "555555", "666666", "777777")
                if code not in near)


def away_from_the_panel(app):
    """Activates another window, as a user switching to other work: the panel hides."""
    def other_window():
        # Asked again on failure: a window closing during the search (the
        # menu just left) fails it.
        found = app.x11("xdotool", "search", "--onlyvisible", "--class", "Xmessage", check=False).stdout.split()
        return found[0] if found else None
    window = wait_for(other_window, what="the other window")

    def activated():
        # Asked again: a window manager may drop a request that comes while a menu closes.
        app.x11("xdotool", "windowactivate", window, check=False)
        return not app.panel_window_ids(only_visible=True)
    wait_for(activated, what="the panel to hide behind the other window")


def tray_item_at(app):
    """Where the status item is drawn in Xfce's bar (the centre of its clocked-out picture)."""
    script = os.path.join(SOURCE_DIR, "tests", "support", "tray_desktops.sh")
    found = app.x11("bash", "-c", 'source "$0"; tray_item_position "$1"', script, app.root, check=False)
    return found.stdout.split() if found.returncode == 0 else None


def test_each_outcome_is_told_once_where_focus_lands_and_the_time_never(desktop):
    app, reader = desktop
    # Another window to switch to; what Orca says of it is set-up, before any row.
    app._spawn(["xmessage", "-geometry", "+700+400", "Notes"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    item = wait_for(lambda: tray_item_at(app), what="the status item in the bar")
    focus_panel(app)
    wait_for(lambda: app.execute("return document.activeElement.type") == "email", what="the address field")

    email, password, code = "input[type=email]", "input[type=password]", "input[inputmode=numeric]"

    def typed(css, text):
        return lambda: fill(app, css, text() if callable(text) else text)

    def with_code(text):
        # The second-factor step asks for the password again, with the code.
        def arm():
            fill(app, password, PASSWORD)
            fill(app, code, text())
        return arm

    def press(*keys):
        return lambda: key(app, reader, *keys)

    def another_device(action, shown):
        def punch():
            token = app.wire_sign_in("acme", EMAIL, PASSWORD, code=totp(SECRET), device_name="Phone")
            app.wire_punch("acme", token, action)
            app.emit("refresh-now", {"reason": "test"})
            app.wait_text(shown)
        return punch

    def failing(kind, keys=("space", "Tab"), **details):
        def arm():
            app.fault(kind, TIME_CLOCK + "/*", count=1, method="POST", **details)
            # Into the confirmation and on to its punch, ready for Space.
            key(app, reader, *keys)
        return arm

    def tray_menu_status_line():
        # The menu opens with nothing selected; Down reaches its first entry.
        app.x11("xdotool", "mousemove", *item, "click", "3")
        key(app, reader, "Down")

    def tray_menu_entry_below_the_state_line():
        # The menu's first punch, "Start Break…" or "End Break…", which asks in the panel.
        # The state line is read on the way, with its time, as asked for.
        mark = len(reader.said())
        tray_menu_status_line()
        key(app, reader, "Down")
        reader.idle()
        asked.extend(u for u in reader.after(mark) if RUNNING_TIME.search(u))

    def leave_the_menu_for_another_window():
        key(app, reader, "Escape")
        away_from_the_panel(app)

    def settings_sign_out():
        app.execute("document.querySelector('.settings-button').focus()")
        key(app, reader, "space")
        app.execute("[...document.querySelectorAll('.menu-item')].find((b) => b.textContent === 'Sign out').focus()")

    # The running times a row asked for (the menu's state line), which the user may hear.
    asked = []
    state_words = ["Working", "On break", "Clocked out", "push button"]
    # Each row: what is set up first (a field filled, a fault armed), what
    # the user does, what Orca must say once each after it (the control
    # focus lands on, and the outcome the panel's notification tells) and
    # what it must not say at all; a last, optional list
    # is what it may say once or not at all. The message of a failure is
    # read from the panel (the service words it).
    #
    # A refused field keeps the focus, so Orca does not say the field again;
    # the message is the panel's notification. A new password field is the
    # one place where Orca may or may not say the focused field (the web view
    # can report its caret first, and Orca then takes it silently), so the
    # step is told by a notification too.
    rows = [
        ("an unknown address", typed(email, "nobody@acme.test"), press("Return"), [], "message", ["Work email"]),
        ("the address", typed(email, EMAIL), press("Return"), ["Enter your password"], None, [], ["Password"]),
        ("a wrong password", typed(password, "not the password"), press("Return"), [], "message", ["Password"]),
        ("the password", typed(password, PASSWORD), press("Return"), ["2FA code entry", "Enter your 2FA code"], None, []),
        ("a wrong code", with_code(wrong_code), press("Return"), [], "message", ["2FA code entry"]),
        ("the code", with_code(lambda: totp(SECRET)), press("Return"), ["Clock in push button", "Clocked out"],
         None, []),
        ("Space on Clock in", None, press("space"), ["Clock out push button", "Working"], None, []),
        # The user's path: the first question of the session, answered on its own button.
        ("Tab to Start break, Space", None, press("Tab", "space"), ["Keep going push button"], None, []),
        ("Tab to the question's Start break", None, press("Tab"), ["Start break push button"], None, ["Working"]),
        ("Space on the first question's Start break", None, press("space"), ["End break push button", "On break"],
         None, []),
        ("Enter on the question's End break", press("space", "Tab"), press("Return"),
         ["Start break push button", "Working"], None, []),
        ("Space on Start break", None, press("space"), ["Keep going push button"], None, []),
        ("Space on Keep going", None, press("space"), ["Start break push button"], None, ["Working"]),
        ("Space on the question's Start break", press("space", "Tab"), press("space"),
         ["End break push button", "On break"], None, []),
        ("the break ended on another device", None, another_device("break/end", "Start break"),
         ["Start break push button", "Working"], None, []),
        # The status item's menu: its state line is read once, with the time
        # it had then; the line ticks on while the menu stays open, unsaid.
        ("the menu's state line", None, tray_menu_status_line, ["Working, "], None, ["On break"]),
        # Focus in another window: the panel says nothing there, and tells the
        # change where the user comes back to it.
        ("a break started on another device while away", leave_the_menu_for_another_window,
         another_device("break/start", "End break"), [], None, state_words),
        ("back in the panel", None, lambda: focus_panel(app), ["End break push button", "On break"], None, []),
        ("the service cannot be reached", failing("reset", status=200), press("space"),
         ["End break push button"], "message", ["On break"]),
        # A question opened from the menu asks with focus on its safe answer;
        # the punch confirmed there is told as in the panel.
        ("the menu's End Break…", tray_menu_entry_below_the_state_line, press("Return"), ["Keep going push button"],
         None, []),
        ("Space on the menu's question's End break", press("Tab"), press("space"),
         ["Start break push button", "Working"], None, []),
        ("Space on the question's Clock out", press("shift+Tab", "space", "Tab"), press("space"),
         ["Clock in push button", "Clocked out"], None, []),
        ("a rate-limit wait", failing("status", keys=(), status=429, headers={"Retry-After": "30"},
                                      body='{"error":{"code":"rate_limited","message":"Slow down a little."}}'),
         press("space"), ["Clock in push button", "Slow down a little."], None, ["Working"]),
        ("signing out", settings_sign_out, press("space"), ["Work email"], None, ["Clocked out"]),
    ]
    for name, arm, act, expected, message, never, *maybe in rows:
        if arm:
            arm()
        reader.idle()
        mark = len(reader.said())
        act()
        if message:
            expected = expected + [error_text(app)]
        said = reader.settle(mark, expected)
        if act == tray_menu_status_line:
            timed = [u for u in said if RUNNING_TIME.search(u)]
            assert len(timed) == 1, f"{name}: the running time said {len(timed)} times in {said!r}"
            asked += timed
        for text in expected:
            assert told(said, text) == 1, f"{name}: {text!r} said {told(said, text)} times in {said!r}"
        for text in never:
            assert told(said, text) == 0, f"{name}: {text!r} said in {said!r}"
        for text in (maybe[0] if maybe else []):
            assert told(said, text) <= 1, f"{name}: {text!r} said {told(said, text)} times in {said!r}"

    # Nothing ever read a running time or the wait's countdown out by
    # itself, though both ticked all along.
    # Only the menu's state line, asked for, says one.
    everything = [u for u in reader.said() if u not in asked]
    assert not [u for u in everything if RUNNING_TIME.search(u) or "punch again in" in u], everything
