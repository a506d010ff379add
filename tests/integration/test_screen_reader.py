"""What a screen-reader user hears, for real: Orca runs on the session's
accessibility bus (ScreenReaderEnabled set) with its speech going to
speech-dispatcher (its dummy output, so no sound device is needed), the app
runs under Xfce's panel and window manager, and the panel is driven with
real keys (xdotool: Return, Tab, Space; the credentials are typed through the
web view's automation). What Orca says is read from its debug log's
`SPEECH OUTPUT` lines: each action must be told once, and the ticking time
is never said by itself."""

import contextlib
import os
import re
import signal
import subprocess
import threading
import time
import tty

import pytest

from harness import AppSession, wait_for

EMAIL = "rosa@acme.test"
PASSWORD = "correct horse"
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
        self.orca = app._spawn(["orca", "--replace", "--debug-file", os.ttyname(self.slave)],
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
            raise AssertionError(f"{error}; said {self.after(mark)!r}; its log ends {tail!r}") from None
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
            app.add_user(EMAIL, PASSWORD, {"acme": "Acme"}, name="Rosa Diaz")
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


def test_each_outcome_is_told_once_where_focus_lands_and_the_time_never(desktop):
    app, reader = desktop
    focus_panel(app)
    fill(app, "input[type=email]", EMAIL)
    key(app, reader, "Return")
    app.wait_text("Sign in")
    wait_for(lambda: app.execute("return document.activeElement.type") == "password", what="the password field")

    def password(text):
        return lambda: fill(app, "input[type=password]", text)

    def press(*keys):
        return lambda: key(app, reader, *keys)

    def another_device(action):
        token = app.wire_sign_in("acme", EMAIL, PASSWORD, device_name="Phone")
        app.wire_punch("acme", token, action)
        app.emit("refresh-now", {"reason": "test"})

    def failing(kind, **details):
        def arm():
            app.fault(kind, TIME_CLOCK + "/*", count=1, method="POST", **details)
            # Into the confirmation and on to its punch, ready for Space.
            key(app, reader, "space", "Tab")
        return arm

    # Each row: what is set up first (a field filled, a fault armed), the
    # keys the user presses, then what Orca must say once each after them (the
    # focused control and the outcome its description tells). The message of
    # a failure is read from the panel (the service words it).
    rows = [
        ("a wrong password", password("not the password"), press("Return"), ["Password"], "message"),
        ("signing in", password(PASSWORD), press("Return"), ["Clock in push button", "Clocked out"], None),
        ("Space on Clock in", None, press("space"), ["Clock out push button", "Working"], None),
        ("Tab to Start break, Space", None, press("Tab", "space"), ["Keep going push button"], None),
        ("Space on Keep going", None, press("space"), ["Start break push button", "Working"], None),
        ("Space on the question's Start break", press("space", "Tab"), press("space"),
         ["End break push button", "On break"], None),
        ("the break ended on another device", None, lambda: another_device("break/end"),
         ["Start break push button", "Working"], None),
        ("the service cannot be reached", failing("reset", status=200), press("space"),
         ["Start break push button"], "message"),
        ("a rate-limit wait", failing("status", status=429, headers={"Retry-After": "30"},
                                      body='{"error":{"code":"rate_limited","message":"Slow down a little."}}'),
         press("space"), ["Start break push button", "Slow down a little."], None),
    ]
    for name, arm, act, expected, message in rows:
        if arm:
            arm()
        reader.idle()
        mark = len(reader.said())
        act()
        if message:
            expected = expected + [error_text(app)]
        said = reader.settle(mark, expected)
        for text in expected:
            assert told(said, text) == 1, f"{name}: {text!r} said {told(said, text)} times in {said!r}"

    # Nothing ever read a running time or the wait's countdown out by
    # itself, though both ticked all along.
    everything = reader.said()
    assert not [u for u in everything if RUNNING_TIME.search(u) or "punch again in" in u], everything
