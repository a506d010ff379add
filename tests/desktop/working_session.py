#!/usr/bin/python3
"""The substitute service with one user whose session is already in the
keyring, so that an app started afterwards comes up signed in — for the
desktop checks, which have no web driver.

    VANTRO_BUILD_DIR=... VANTRO_SOURCE_DIR=... VANTRO_SERVICE_PORT=... working_session.py

Needs the session's bus with an unlocked Secret Service. Prints "ready" once
the service runs and the session is stored, then reads one command a line
and answers "ok" (or "error: …") when it is done:

    clock-in AGO_S     punches in from the tray menu with the service's clock AGO_S seconds back
    break AGO_S        starts a break from another device AGO_S seconds back (pushed to the app, or seen at its next poll)
    clock-out          clocks out from another device
    advance S          sets the service's clock S seconds further on and has the app hear from it at once (a push)
    attach PORT        drives the app's page through WebKitWebDriver, attached to its inspector at PORT
    sign-in            signs in through the page's steps, as a user would (with VANTRO_CHECK_SIGNED_OUT=1,
                       which keeps the session out of the keyring, so that the app starts signed out)
    click LABEL        clicks the page's button LABEL
Ends with its standard input or SIGTERM, stopping the service.
"""

import json
import os
import signal
import sys

import gi

gi.require_version("Secret", "1")
from gi.repository import Gio, GLib, Secret  # noqa: E402

sys.path.insert(0, os.path.join(os.environ.get("VANTRO_SOURCE_DIR", "."), "tests", "integration"))
from harness import BUILD_FACTS, AppSession, Driver, WebDriverError, free_port, wait_for  # noqa: E402

EMAIL = "dana@acme.test"
PASSWORD = "tray picture"
SCHEMA = Secret.Schema.new(BUILD_FACTS["keyringSchema"], Secret.SchemaFlags.NONE,
                           {"service": Secret.SchemaAttributeType.STRING,
                            "account": Secret.SchemaAttributeType.STRING})


class Service:
    def __init__(self, folder):
        # The harness's service half only: this session's environment, no display or app of its own.
        self.s = AppSession.__new__(AppSession)
        self.s.root, self.s.env, self.s.processes = folder, dict(os.environ), []
        self.s.start_devserver()
        urls = self.s.add_user(EMAIL, PASSWORD, {"acme": "Acme"}, name="Dana Example")
        self.token = self.s.wire_sign_in("acme", EMAIL, PASSWORD, device_name="Desktop check")
        session = {"token": self.token, "baseUrl": urls["acme"], "subdomain": "acme", "workspaceName": "Acme",
                   "userName": "Dana Example"}
        # The keyring's in-memory collection: no unlocking, no prompt (GNOME Shell would show one).
        if os.environ.get("VANTRO_CHECK_SIGNED_OUT") != "1":
            Secret.password_store_sync(SCHEMA, {"service": BUILD_FACTS["keyringService"], "account": "session"},
                                       Secret.COLLECTION_SESSION, "Vantro session",
                                       json.dumps(session, separators=(",", ":")), None)
        # Punches "from another device" come with a session of their own: the service pushes them to the app.
        self.phone = self.s.wire_sign_in("acme", EMAIL, PASSWORD, device_name="Phone")
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.offset_ms = 0  # the service's clock against the machine's, between punches

    def set_clock(self, offset_ms):
        self.s.admin("POST", "/admin/clock", {"offset_ms": offset_ms})

    def stop(self):
        for process in self.s.processes:
            AppSession._terminate(process)

    def at_offset(self, seconds_ago, punch):
        """Punches with the service's clock set back, so the count starts that long ago; then the app
        hears the clock as it is again (the punch's own answers carried the clock set back)."""
        self.set_clock(self.offset_ms - int(seconds_ago) * 1000)
        try:
            punch()
        finally:
            self.set_clock(self.offset_ms)
        self.push()

    def push(self):
        """Has the app ask the service now. The push stream may be between connections: tries until the
        app's stream takes one."""
        wait_for(lambda: self.s.admin("POST", "/admin/push", {"email": EMAIL})["delivered"] > 0,
                 timeout=30, interval=0.5, what="a push to reach the app")

    def menu_click(self, label):
        names = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "ListNames", None, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        item = next(n for n in names if n.startswith("org.kde.StatusNotifierItem-"))
        _, (_, _, children) = self.bus.call_sync(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                                 GLib.Variant("(iias)", (0, 1, [])), None, Gio.DBusCallFlags.NONE,
                                                 5000, None).unpack()
        # Only an entry that can be picked: the menu shows its punches disabled while a refresh runs.
        entry = next(c[0] for c in children if c[1].get("label") == label and c[1].get("enabled", True))
        self.bus.call_sync(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (entry, "clicked", GLib.Variant("s", ""), 0)), None,
                           Gio.DBusCallFlags.NONE, 5000, None)

    def attach(self, inspector_port):
        import subprocess
        port = free_port()
        self.s.processes.append(subprocess.Popen(
            ["WebKitWebDriver", f"--port={port}", f"--target=127.0.0.1:{inspector_port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.s.driver = Driver(f"http://127.0.0.1:{port}")

        def started():
            try:
                self.s.driver.start()
                return True
            except (OSError, WebDriverError):
                return False
        wait_for(started, timeout=60, interval=0.5, what="the WebDriver session")
        wait_for(lambda: self.s.execute("return document.readyState === 'complete' && !!window.vantroShell"),
                 timeout=30, what="the panel page")

    def sign_in(self):
        self.s.find("input[type=email]", timeout=30).send_keys(EMAIL)
        self.s.click_button("Continue")
        self.s.find("input[type=password]", timeout=30).send_keys(PASSWORD)
        self.s.click_button("Sign in")

    def clock_in(self, seconds_ago):
        def punched():
            self.menu_click("Clock In")
            return self.s.wait_request("/api/v1/time-clock/in", method="POST", timeout=3)

        def punch():
            wait_for(punched, timeout=60, interval=0.5, what="a punch from Clock In in the tray menu")
        self.at_offset(seconds_ago, punch)

    def start_break(self, seconds_ago):
        self.at_offset(seconds_ago, lambda: self.s.wire_punch("acme", self.phone, "break/start"))

    def clock_out(self):
        self.s.wire_punch("acme", self.phone, "out")

    def advance(self, seconds):
        """The service's clock moves on; the app's next answer from it (a push has it ask now) carries the
        new time, which starts its estimate of the service's clock again."""
        self.offset_ms += int(seconds) * 1000
        self.set_clock(self.offset_ms)
        self.push()


def main():
    # Ended by the check's clean-up: the service goes with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    folder = os.path.join(os.environ.get("XDG_RUNTIME_DIR", "/tmp"), "working-session")
    os.makedirs(folder, exist_ok=True)
    service = Service(folder)
    print("ready", flush=True)
    try:
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            try:
                if words[0] == "clock-in":
                    service.clock_in(words[1])
                elif words[0] == "break":
                    service.start_break(words[1])
                elif words[0] == "clock-out":
                    service.clock_out()
                elif words[0] == "advance":
                    service.advance(words[1])
                elif words[0] == "attach":
                    service.attach(words[1])
                elif words[0] == "sign-in":
                    service.sign_in()
                elif words[0] == "click":
                    service.s.click_button(" ".join(words[1:]), timeout=30)
                else:
                    raise ValueError("unknown command " + words[0])
                print("ok", flush=True)
            except Exception as error:  # told to the check, which fails with it
                print(f"error: {error}".replace("\n", " "), flush=True)
    finally:
        service.stop()


if __name__ == "__main__":
    main()
