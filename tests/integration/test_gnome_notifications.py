"""Reminders on GNOME: GNOME Shell (headless, on the session's private bus)
is the notification server, as in a GNOME session. What the shell was
given is read back from its own message tray, and a reminder's button is
pressed there, as a click on the banner's button does."""

import datetime
import json
import os
import subprocess
import time

import pytest

from harness import AppSession, wait_for
from test_tray_desktop import EMAIL, HOUR_MS, PASSWORD, clock_in_ago, signed_in

SHIFT_REMINDER = "You have been clocked in for 10 hours"


class GnomeShell:
    """GNOME Shell on the app's session bus, with a private system bus and a display of its own."""

    def __init__(self, session):
        self.s = session
        folder = os.path.join(session.root, "gnome")
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        system_bus = session._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # Its Wayland socket in a runtime folder of its own: the app stays on
        # the session's X display and meets the shell only on the bus.
        env = dict(session.env, GSETTINGS_BACKEND="keyfile", XDG_RUNTIME_DIR=runtime,
                   DBUS_SYSTEM_BUS_ADDRESS=system_bus.stdout.readline().strip())
        env.pop("DISPLAY", None)
        self.log = open(os.path.join(folder, "gnome-shell.log"), "w")
        session._spawn(["gnome-shell", "--headless", "--wayland", "--unsafe-mode", "--virtual-monitor", "1280x800"],
                       env=env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_for(lambda: self.eval("Main.layoutManager._startingUp") is False, timeout=90,
                 what="GNOME Shell to start")
        wait_for(lambda: session.bus_has_name("org.freedesktop.Notifications"), what="the shell's notification server")

    def eval(self, script):
        """Runs `script` in the shell; answers its value (JSON), or None when the call fails."""
        try:
            ok, value = self.s.busctl("call", "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval", "s",
                                      script)
        except subprocess.CalledProcessError:
            return None
        return json.loads(value) if ok and value else None

    def notifications(self):
        """[source title, summary, [button labels]] of every notification in the message tray."""
        return self.eval("Main.messageTray.getSources().flatMap(s => s.notifications.map("
                         "n => [s.title, n.title, n.actions.map(a => a.label)]))") or []

    def wait_notification(self, summary):
        return wait_for(lambda: next((n for n in self.notifications() if n[1] == summary), None),
                        what=f"the notification {summary!r} in GNOME Shell's message tray")

    def clear(self):
        """Takes every notification out of the message tray."""
        self.eval("Main.messageTray.getSources().forEach(s => s.destroy()); true")
        wait_for(lambda: self.notifications() == [], what="an empty message tray")

    def press(self, summary, label):
        """Presses the button `label` of the notification `summary`, as a click on it does."""
        pressed = self.eval("(() => { const n = Main.messageTray.getSources().flatMap(s => s.notifications)"
                            f".find(n => n.title === {json.dumps(summary)});"
                            f" const a = n?.actions.find(a => a.label === {json.dumps(label)});"
                            " if (!a) return false; a.callback(); return true; })()")
        assert pressed, f"no {label!r} on {summary!r}"


@pytest.fixture
def gnome():
    with AppSession(devserver=True, start_app=False) as session:
        shell = GnomeShell(session)
        session.launch()
        yield shell


def test_a_reminder_reaches_gnome_shell_with_its_buttons_and_a_button_opens_the_panel_asking(gnome):
    app = gnome.s
    signed_in(app)
    clock_in_ago(app, 10 * HOUR_MS)
    source, _, buttons = gnome.wait_notification(SHIFT_REMINDER)
    assert source == "Vantro"
    assert buttons == ["Clock Out\u2026", "Keep Working"]
    gnome.press(SHIFT_REMINDER, "Clock Out\u2026")
    wait_for(lambda: app.panel_window_ids(only_visible=True), what="the panel opened by the button")
    app.wait_text("Clock out and stop the clock?")


def since_text(epoch_s):
    """The local weekday and time of day the app names a shift's start by: "Tue 17:02", "Mon 9:05"."""
    at = time.localtime(epoch_s)
    return f"{time.strftime('%a', at)} {at.tm_hour}:{at.tm_min:02d}"


def test_a_shift_reminder_missed_while_the_app_was_not_running_comes_once_at_the_next_start(gnome):
    app = gnome.s
    signed_in(app)
    app.stop_app()
    # Clocked in 14 hours ago on another device; the reminder (10 hours) fell due while the app was away.
    app.set_service_clock(-14 * HOUR_MS)
    record = app.wire_punch("acme", app.wire_sign_in("acme", EMAIL, PASSWORD), "in")
    app.set_service_clock(0)
    clock_in_s = datetime.datetime.fromisoformat(record["open_entry"]["clock_in_at"].replace("Z", "+00:00")).timestamp()
    missed = f"Still clocked in since {since_text(clock_in_s)}"

    app.launch()
    source, _, buttons = gnome.wait_notification(missed)
    assert source == "Vantro"
    assert buttons == ["Clock Out\u2026", "Keep Working"]
    shift_notes = [n for n in gnome.notifications() if n[1].startswith(("Still clocked in", "You have been clocked in"))]
    assert shift_notes == [[source, missed, buttons]]
    gnome.press(missed, "Clock Out\u2026")
    wait_for(lambda: app.panel_window_ids(only_visible=True), what="the panel opened by the button")
    app.wait_text("Clock out and stop the clock?")

    # Started again, still clocked in: nothing more about this shift.
    gnome.clear()
    refreshed_after = app.requests("/api/v1/time-clock")[-1]["at_ms"]
    app.restart_app()
    app.wait_request("/api/v1/time-clock", after_ms=refreshed_after)
    app.show_panel()
    app.wait_text("Start break")
    app.round_trip()
    assert [n for n in gnome.notifications() if n[1].startswith(("Still clocked in", "You have been clocked in"))] == []
