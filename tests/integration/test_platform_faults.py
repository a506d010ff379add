"""The desktop failing under the app: no Secret Service on the bus, a locked
keyring, the web process killed, the display going away, the tray host
absent at start and restarting. The app answers the user sanely, never keeps
the token anywhere but the keyring, and when it cannot go on it exits with a
status and a message."""

import json
import os
import signal
import subprocess
import threading
import time

import pytest


from harness import BIN, AppSession, files_holding, wait_for

EMAIL = "pia@acme.test"
PASSWORD = "platform faults"
GENERIC = "Something went wrong. Please try again."


def add_user(app):
    app.add_user(EMAIL, PASSWORD, {"acme": "Acme"}, name="Pia Platform")


def record_http_bodies(app):
    """Keeps every response body the page reads, so a test can learn the token the service issued."""
    app.execute(
        "window.__bodies = []; const shell = window.vantroShell; const read = shell.httpBody;"
        "shell.httpBody = (id) => read(id).then((body) => { window.__bodies.push(body); return body; });")


def issued_tokens(app):
    return [json.loads(body)["token"] for body in app.execute("return window.__bodies") if '"token"' in body]


def files_holding_text(root, text):
    """Files of the session holding `text` as UTF-8 or UTF-16 (WebKit's storage)."""
    return files_holding(root, [text.encode(), text.encode("utf-16-le")])


def sign_in_expecting_failure(app):
    record_http_bodies(app)
    app.sign_in(EMAIL, PASSWORD)
    app.wait_text(GENERIC)
    assert "ok" in app.invoke("get_apns_token")
    tokens = issued_tokens(app)
    assert len(tokens) == 1, "the service issued a token the app could not keep"
    assert app.find_all("input[type=password]"), "the panel left the password step"
    return tokens[0]


@pytest.mark.parametrize("activatable", [False, True], ids=["nothing-provides-it", "started-on-demand"])
def test_without_a_secret_service_sign_in_fails_and_the_token_is_kept_nowhere(activatable):
    # Without a running keyring daemon the bus either has nothing to offer or
    # starts gnome-keyring on demand, which then has no login keyring to
    # store into; both must fail the same way.
    with AppSession(keyring=False, devserver=True, activatable_services=activatable) as app:
        add_user(app)
        if not activatable:
            assert not app.bus_has_name("org.freedesktop.secrets")
        assert app.find("input[type=email]")  # nothing to restore, no crash
        token = sign_in_expecting_failure(app)
        assert app.invoke("load_session").get("ok") is None
        app.stop_app()
        assert files_holding_text(app.root, token) == []


def lock_login_collection(app):
    out = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
         "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"],
        env=app.env, capture_output=True, text=True, timeout=10, check=True).stdout
    assert "/org/freedesktop/secrets/collection/login" in out
    locked = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
         "/org/freedesktop/secrets/collection/login", "org.freedesktop.DBus.Properties.Get",
         "string:org.freedesktop.Secret.Collection", "string:Locked"],
        env=app.env, capture_output=True, text=True, timeout=10, check=True).stdout
    assert "boolean true" in locked


def test_a_locked_keyring_means_signing_in_again_and_nothing_stored_elsewhere():
    with AppSession(devserver=True) as app:
        add_user(app)
        app.sign_in(EMAIL, PASSWORD)
        app.wait_text("Clock in")
        first_token = app.invoke("load_session")["ok"]["token"]

        lock_login_collection(app)
        # The stored session cannot be read: the app starts at the email step.
        app.restart_app()
        app.find("input[type=email]", timeout=15)
        assert "error" in app.invoke("load_session")
        # Signing in works at the service, but the session cannot be kept.
        token = sign_in_expecting_failure(app)
        app.stop_app()
        for secret in (first_token, token):
            assert files_holding_text(app.root, secret) == []


def web_processes(app):
    out = subprocess.run(["ps", "-eo", "pid=,ppid=,args="], capture_output=True, text=True, timeout=10).stdout
    found = []
    for line in out.splitlines():
        pid, ppid, args = line.strip().split(None, 2)
        if int(ppid) == app.app.pid and "WebKitWebProcess" in args:
            found.append(int(pid))
    return found


def test_a_killed_web_process_is_replaced_and_the_panel_restores_the_session():
    with AppSession(devserver=True) as app:
        add_user(app)
        app.sign_in(EMAIL, PASSWORD)
        app.click_button("Clock in")
        app.wait_text("Clock out")

        victims = wait_for(lambda: web_processes(app), what="the app's web process")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: web_processes(app) and not set(web_processes(app)) & set(victims),
                 timeout=20, what="a new web process")
        assert app.app.poll() is None

        # The automation session belonged to the old page: attach again.
        app.driver.stop()
        app.driver.start()
        wait_for(lambda: app.execute("return document.readyState === 'complete' && !!window.vantroShell"),
                 timeout=20, what="the reloaded panel")
        app.show_panel()
        app.wait_text("Clock out", timeout=20)
        assert "Working" in app.text()
        assert len(app.entries(EMAIL)["punches"]) == 1
        app.punch("Clock out")
        app.wait_text("Clock in")
        assert [p["action"] for p in app.entries(EMAIL)["punches"]] == ["in", "out"]


def test_the_display_going_away_ends_the_app_with_a_status_and_a_message():
    with AppSession(devserver=True) as app:
        add_user(app)
        app.sign_in(EMAIL, PASSWORD)
        app.wait_text("Clock in")
        process = app.app
        app.driver.stop()
        app.xvfb.kill()
        app.xvfb.wait(10)
        status = process.wait(20)
        app.app = None
        stderr = app.stderr()
        assert status > 0, f"exit status {status} (a negative status is a signal): {stderr[-500:]}"
        assert "connection" in stderr.lower() or "display" in stderr.lower(), stderr[-500:]
        assert not any(name.startswith("core") for name in os.listdir(app.root))


# A minimal tray host: owns the watcher's name and prints each item that
# registers, one line each, until it is ended.
FAKE_WATCHER = r'''
import sys
import dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"

class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.items = []
        super().__init__(bus, "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        item = (sender + service) if service.startswith("/") else service
        self.items.append(item)
        print("registered", item, sender, flush=True)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        return self.GetAll(iface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True), "ProtocolVersion": dbus.Int32(0)}

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
watcher = Watcher(bus)
name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
print("ready", flush=True)
GLib.MainLoop().run()
'''


def start_watcher(app):
    process = subprocess.Popen(["/usr/bin/python3", "-c", FAKE_WATCHER], env=app.env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    app.processes.append(process)
    assert process.stdout.readline().strip() == "ready"
    return process


def next_registration(process, timeout=15):
    lines = []
    reader = threading.Thread(target=lambda: lines.append(process.stdout.readline()), daemon=True)
    reader.start()
    reader.join(timeout)
    assert lines and lines[0].startswith("registered"), f"no registration within {timeout}s"
    return lines[0].split()


def stop_watcher(app, process):
    process.kill()
    process.wait(10)
    app.processes.remove(process)
    wait_for(lambda: not app.bus_has_name("org.kde.StatusNotifierWatcher"), what="the watcher to go")


def window_attributes(app, window):
    """What the window manager was asked for and did: the window's type and state atoms, and whether it
    drew a frame around it (frame extents that are not all zero)."""
    props = app.x11("xprop", "-id", window, "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_FRAME_EXTENTS",
                    check=False).stdout
    extents = next((line.split("=", 1)[1] for line in props.splitlines() if line.startswith("_NET_FRAME_EXTENTS")), "")
    framed = any(int(n) > 0 for n in extents.replace(",", " ").split() if n.isdigit())
    return props, framed


def client_rect(app, window):
    """Where the window's own content is on the screen: x, y, width, height."""
    info = app.x11("xwininfo", "-id", window).stdout
    field = lambda name: int(next(l for l in info.splitlines() if l.strip().startswith(name)).split(":")[1])
    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")


def screen_colours(app, points):
    """The colours (r, g, b) the screen shows at the points, from one screenshot."""
    raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=app.env, capture_output=True,
                         check=True, timeout=20).stdout
    return [tuple(raw[(y * 1280 + x) * 3:(y * 1280 + x) * 3 + 3]) for x, y in points]


def corners_and_ground(app, window):
    """The colours at the content's top and bottom corners, a pixel of the page inside its left edge, and
    just left of the content ("outside": the window's frame, or the desktop where there is none)."""
    x, y, w, h = client_rect(app, window)
    names = ["top left", "top right", "bottom left", "bottom right", "page", "outside"]
    points = [(x + 1, y + 1), (x + w - 2, y + 1), (x + 1, y + h - 2), (x + w - 2, y + h - 2), (x + 1, y + h - 40),
              (x - 3, y + h - 2)]
    return dict(zip(names, screen_colours(app, points)))


def test_without_a_tray_host_a_users_start_shows_a_window_and_a_host_turns_it_into_the_pop_over():
    # Xfce's window manager without its panel: nothing owns the tray's watcher. Compositing, so that
    # what the window leaves clear shows the desktop.
    with AppSession(keyring=False, tray=False, window_manager=["xfwm4", "--compositor=on"]) as app:
        # At once, not after the grace time: an ordinary, framed window, not kept above, in the task lists.
        windows = wait_for(lambda: app.panel_window_ids(only_visible=True), timeout=20, what="the window")
        assert "no system tray" not in app.stderr()
        props, framed = wait_for(lambda: (lambda p: p if p[1] else None)(window_attributes(app, windows[0])),
                                 timeout=10, what="the window framed by xfwm4")
        assert "_NET_WM_WINDOW_TYPE_NORMAL" in props, props
        assert "ABOVE" not in props and "SKIP_TASKBAR" not in props and "SKIP_PAGER" not in props, props
        # Opaque with square corners: the page's colour at its bottom corners (the note is above it).
        seen = {}

        def square():
            seen.update(corners_and_ground(app, windows[0]))
            return seen["page"] != seen["outside"] and seen["bottom left"] == seen["bottom right"] == seen["page"]
        try:
            wait_for(square, timeout=20, what="square corners in the page's colour")
        except AssertionError:
            raise AssertionError(f"not square in the page's colour: {seen}") from None
        # The note about the missing tray sits above the page until its close button is clicked; the
        # dismissal is kept beside the tray's other pick.
        def note_height():
            geometry = app.x11("xdotool", "getwindowgeometry", "--shell", windows[0]).stdout
            height = int(next(l for l in geometry.splitlines() if l.startswith("HEIGHT=")).split("=")[1])
            return height - app.execute("return window.innerHeight")
        note = wait_for(lambda: note_height() if note_height() > 40 else None, what="the note above the page")
        app.x11("xdotool", "mousemove", "--window", windows[0], "295", str(note // 2), "click", "1")
        wait_for(lambda: note_height() <= 1, what="the note to go when dismissed")
        with open(os.path.join(app.env["XDG_CONFIG_HOME"], "vantro-desktop", "tray.ini")) as f:
            assert "NoTrayNoteDismissed=true" in f.read()
        # Another window taking the focus leaves it; Escape hides it.
        other = app._spawn(["xmessage", "-geometry", "+60+600", "another application"])
        other_id = wait_for(lambda: app.x11("xdotool", "search", "--onlyvisible", "--class", "Xmessage",
                                            check=False).stdout.split(), what="another window")[0]
        app.x11("xdotool", "windowactivate", "--sync", other_id, check=False)
        assert app.panel_window_ids(only_visible=True)
        app.find("body").send_keys("\ue00c")
        wait_for(lambda: not app.panel_window_ids(only_visible=True), what="Escape to hide the window")
        line = wait_for(lambda: next((l for l in app.stderr().splitlines() if "no system tray" in l), None),
                        timeout=40, what="the line about the missing tray")
        assert "org.kde.StatusNotifierWatcher" in line and "AppIndicator extension" in line
        assert app.app.poll() is None and "ok" in app.round_trip()
        # A second launch hands over to the running app, which shows the window again, and ends with 0.
        second = subprocess.run([BIN], env=app.env, capture_output=True, text=True, timeout=30)
        assert second.returncode == 0, second.stderr
        wait_for(lambda: app.panel_window_ids(only_visible=True), timeout=15, what="the window after a second launch")
        # A host appears: the item registers, and the shown window is the pop-over again.
        watcher = start_watcher(app)
        next_registration(watcher)
        seen = []

        def pop_over():
            shown = app.panel_window_ids(only_visible=True)
            props, framed = window_attributes(app, shown[0]) if shown else ("", True)
            seen[:] = [shown, props, framed]
            return shown and not framed and "_NET_WM_WINDOW_TYPE_UTILITY" in props and "ABOVE" in props
        try:
            wait_for(pop_over, timeout=15, what="the pop-over under the item")
        except AssertionError:
            raise AssertionError(f"not the pop-over: {seen}") from None
        # Its corners clear again, as a pop-over's that never was a window: the desktop shows at all four
        # once the page is drawn.
        colours = {}

        def rounded():
            colours.update(corners_and_ground(app, app.panel_window_ids(only_visible=True)[0]))
            corners = [colours[c] for c in ("top left", "top right", "bottom left", "bottom right")]
            return colours["page"] != colours["outside"] and all(c == colours["outside"] for c in corners)
        try:
            wait_for(rounded, timeout=20, what="the pop-over's corners showing the desktop")
        except AssertionError:
            raise AssertionError(f"the pop-over's corners do not show the desktop: {colours}") from None
        app.x11("xdotool", "windowactivate", "--sync", other_id, check=False)
        wait_for(lambda: not app.panel_window_ids(only_visible=True), what="the pop-over to hide on focus loss")
        assert app.stderr().count("no system tray") == 1
        stop_watcher(app, watcher)


def test_the_tray_item_registers_with_a_watcher_that_appears_later_and_again_when_it_restarts():
    with AppSession(tray=False) as app:
        assert not app.bus_has_name("org.kde.StatusNotifierWatcher")
        assert "ok" in app.round_trip()  # running fine without a tray host
        first = start_watcher(app)
        _, item, _ = next_registration(first)
        assert item.startswith("org.kde.StatusNotifierItem-") or item.startswith(":")
        stop_watcher(app, first)

        second = start_watcher(app)
        _, again, _ = next_registration(second)
        assert again == item
        assert "ok" in app.round_trip()
        assert app.app.poll() is None
        stop_watcher(app, second)


def test_a_window_on_a_dark_desktop_has_the_dark_pages_colour_at_its_corners():
    with AppSession(keyring=False, tray=False, start_app=False, window_manager=["xfwm4", "--compositor=on"]) as app:
        # The desktop's theme over XSETTINGS, from which the page takes its dark colours.
        settings = os.path.join(app.root, "xsettingsd.conf")
        with open(settings, "w") as f:
            f.write('Net/ThemeName "Adwaita-dark"\n')
        app._spawn(["xsettingsd", "-c", settings], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.3)  # let it take the XSETTINGS selection before GTK starts
        app.launch()
        assert app.execute("return matchMedia('(prefers-color-scheme: dark)').matches")
        windows = wait_for(lambda: app.panel_window_ids(only_visible=True), timeout=20, what="the window")
        seen = {}

        def square_and_dark():
            seen.update(corners_and_ground(app, windows[0]))
            return (seen["page"] != seen["outside"] and max(seen["page"]) < 100 and
                    seen["bottom left"] == seen["bottom right"] == seen["page"])
        try:
            wait_for(square_and_dark, timeout=20, what="square corners in the dark page's colour")
        except AssertionError:
            raise AssertionError(f"not square in the dark page's colour: {seen}") from None
