"""The app among the desktop's parts, for real: the status item's menu read
and clicked through dbusmenu as a tray host does, reminders received by a
real notification server (dunst) and answered through its own action menu,
and suspend, network and screen lock reported by stand-ins of logind and
NetworkManager on a private system bus, each answered by one refresh at the
substitute service."""

import contextlib
import os
import re
import subprocess
import time
from datetime import datetime

import pytest

from harness import BUILD_FACTS, SOURCE_DIR, AppSession, wait_for

EMAIL = "cleo@acme.test"
PASSWORD = "correct horse"
MENU_PATH = "/MenuBar"
HOUR_MS = 3_600_000
TIME_CLOCK = "/api/v1/time-clock"

# dunst's configuration: every notification recorded by a script (its
# fields come as DUNST_* variables), none expiring, and its action menu
# answered by a script that picks the line naming the action in `want`.
DUNSTRC = """
[global]
    dmenu = {folder}/pick.sh
    format = "<b>%a</b>\n%s"
[record]
    appname = "*"
    timeout = 0
    script = {folder}/record.sh
"""
RECORD = """#!/bin/sh
printf '%s\\t%s\\t%s\\n' "$DUNST_APP_NAME" "$DUNST_DESKTOP_ENTRY" "$DUNST_SUMMARY" >> {folder}/received.txt
"""
PICK = """#!/bin/sh
cat > {folder}/offered.txt
grep -F -- "$(cat {folder}/want)" {folder}/offered.txt | head -n 1
"""


class Desktop:
    """The app's session with dunst on its bus and the fake system services on a bus of their own."""

    def __init__(self, session):
        self.s = session
        self.folder = os.path.join(session.root, "desktop")
        os.makedirs(self.folder)
        for name, text, mode in [("dunstrc", DUNSTRC, 0o644), ("record.sh", RECORD, 0o755), ("pick.sh", PICK, 0o755)]:
            path = os.path.join(self.folder, name)
            with open(path, "w") as f:
                f.write(text.format(folder=self.folder))
            os.chmod(path, mode)
        system_bus = session._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        session.env["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus.stdout.readline().strip()
        self.fakes = session._spawn(["/usr/bin/python3", os.path.join(SOURCE_DIR, "tests", "support", "fake_system_services.py")],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.fakes.stdout.readline().strip() == "ready"
        session._spawn(["dunst", "-config", os.path.join(self.folder, "dunstrc")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: session.bus_has_name("org.freedesktop.Notifications"), what="dunst on the bus")

    # ---- the system --------------------------------------------------------
    def system(self, command):
        self.fakes.stdin.write(command + "\n")
        self.fakes.stdin.flush()
        assert self.fakes.stdout.readline().strip() == "ok"

    # ---- the notification server ---------------------------------------------
    def received(self):
        """(app name, desktop entry, summary) of every notification dunst was given."""
        try:
            with open(os.path.join(self.folder, "received.txt")) as f:
                return [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_received(self, summary):
        return wait_for(lambda: next((n for n in self.received() if n[2] == summary), None),
                        what=f"the notification {summary!r} at dunst")

    def pick_action(self, label):
        """Opens dunst's action menu and picks `label`; answers the actions dunst offered."""
        offered = os.path.join(self.folder, "offered.txt")
        with contextlib.suppress(FileNotFoundError):
            os.remove(offered)
        with open(os.path.join(self.folder, "want"), "w") as f:
            f.write(label)
        self.s.x11("dunstctl", "context")

        def read():
            with open(offered) as f:
                return [re.sub(r"^#(.*) \(.*\) \[\d+,.*\]$", r"\1", line.strip()) for line in f if line.strip()]
        return wait_for(read, what="dunst's action menu")

    # ---- the menu, as a tray host reads it -------------------------------------
    def menu_call(self, method, signature, *args):
        return self.s.busctl("call", self.s.tray_item_name(), MENU_PATH, "com.canonical.dbusmenu", method, signature,
                             *[str(a) for a in args])

    def menu(self):
        """The menu's revision and entries: (id, label, enabled) for items, "--" for separators."""
        revision, (_, _, children) = self.menu_call("GetLayout", "iias", 0, 1, 0)
        entries = []
        for child in children:
            item_id, props, _ = child["data"]
            if props.get("type", {}).get("data") == "separator":
                entries.append("--")
                continue
            label = props.get("label", {}).get("data", "")
            enabled = props.get("enabled", {}).get("data", True)
            entries.append((item_id, label, enabled))
        return revision, entries

    def labels(self):
        return [e if e == "--" else (e[1] if e[2] else f"({e[1]})") for e in self.menu()[1]]

    def click(self, label):
        item_id = next(e[0] for e in self.menu()[1] if e != "--" and e[1] == label)
        self.menu_call("Event", "isvu", item_id, "clicked", "s", "", 0)

    def wait_labels(self, expected):
        return wait_for(lambda: self.labels() == expected and expected, what=f"the menu to read {expected}")


def signed_in(session):
    session.add_user(EMAIL, PASSWORD, {"acme": "Acme"}, name="Cleo Example")
    session.sign_in(EMAIL, PASSWORD)
    session.wait_text("Clock in")


def clock_in_ago(app, ms):
    """Clocks in through the panel with the service's clock `ms` behind, then hides the panel."""
    app.set_service_clock(-ms)
    app.click_button("Clock in")
    app.wait_text("Start break")
    app.set_service_clock(0)
    app.facility("window", "hide")


@pytest.fixture
def desktop():
    with AppSession(devserver=True, start_app=False) as session:
        desktop = Desktop(session)
        session.launch()
        yield desktop


TAIL = ["Open Vantro", "--", "Show Time in Icon", "Open at Login", "--", "Quit Vantro"]


def test_the_menu_tells_the_state_offers_its_punches_and_punches_through_the_panel(desktop):
    app = desktop.s
    desktop.wait_labels(["Signed out", "Sign In\u2026", *TAIL])
    revision, _ = desktop.menu()
    signed_in(app)
    desktop.wait_labels(["Clocked out", "Clock In", *TAIL])
    assert desktop.menu()[0] > revision, "a new layout for a new state"

    app.facility("window", "hide")
    before = len([r for r in app.requests(TIME_CLOCK + "/in") if r["method"] == "POST"])
    desktop.click("Clock In")
    punch = app.wait_request(TIME_CLOCK + "/in", method="POST")
    assert before == 0
    working = wait_for(lambda: (labels := desktop.labels())[0].startswith("Working \u00b7 ") and labels,
                       what="the menu to show the running shift")
    assert re.fullmatch(r"Working \u00b7 \d+:\d\d:\d\d", working[0])
    assert working[1:] == ["Start Break\u2026", "Clock Out\u2026", *TAIL]
    app.wait_text("Start break")
    assert app.entries(EMAIL)["entries"][0]["clock_in_at"], punch

    # "Clock Out…" opens the panel at its confirmation; nothing is punched from the menu itself.
    desktop.click("Clock Out\u2026")
    wait_for(lambda: app.panel_window_ids(only_visible=True), what="the panel on screen")
    app.wait_text("Clock out and stop the clock?")
    assert not [r for r in app.requests(TIME_CLOCK + "/out") if r["method"] == "POST"]
    app.click_button("Clock out")
    desktop.wait_labels(["Clocked out", "Clock In", *TAIL])


def test_the_running_line_is_written_while_the_menu_is_open_and_never_while_closed(desktop):
    app = desktop.s
    signed_in(app)
    app.click_button("Clock in")
    wait_for(lambda: desktop.labels()[0].startswith("Working"), what="the working state in the menu")
    log = os.path.join(desktop.folder, "menu-signals.txt")
    monitor = app._spawn(["dbus-monitor", "--address", app.env["DBUS_SESSION_BUS_ADDRESS"],
                          "type='signal',interface='com.canonical.dbusmenu'"],
                         stdout=open(log, "w"), stderr=subprocess.DEVNULL)

    def updates():
        with open(log) as f:
            return f.read().count("member=ItemsPropertiesUpdated")

    time.sleep(3)  # three ticks of the status item's clock, with the menu closed
    assert updates() == 0
    desktop.menu_call("AboutToShow", "i", 0)
    desktop.menu_call("Event", "isvu", 0, "opened", "s", "", 0)
    wait_for(lambda: updates() >= 2, what="the running line rewritten while the menu is open")
    desktop.menu_call("Event", "isvu", 0, "closed", "s", "", 0)
    time.sleep(0.5)
    closed_at = updates()
    time.sleep(3)
    assert updates() == closed_at
    monitor.terminate()


def test_reminders_reach_the_notification_server_and_their_actions_open_the_panel_asking(desktop):
    app = desktop.s
    signed_in(app)
    # The shift began ten hours ago at the service: the reminder comes with the punch's answer.
    clock_in_ago(app, 10 * HOUR_MS)
    name, entry, _ = desktop.wait_received("You have been clocked in for 10 hours")
    assert (name, entry) == (BUILD_FACTS["productName"], BUILD_FACTS["appId"])
    assert desktop.pick_action("Clock Out") == ["Clock Out\u2026", "Keep Working"]
    wait_for(lambda: app.panel_window_ids(only_visible=True), what="the panel opened by the action")
    app.wait_text("Clock out and stop the clock?")

    # A break that began 61 minutes ago.
    app.x11("dunstctl", "close-all")
    app.click_button("Keep working")
    app.set_service_clock(-61 * 60_000)
    app.punch("Start break")
    app.wait_text("End break")
    on_break = wait_for(lambda: (labels := desktop.labels())[0].startswith("On break") and labels,
                        what="the break in the menu")
    assert re.fullmatch(r"On break \u00b7 \d+:\d\d:\d\d", on_break[0]), on_break[0]
    assert on_break[1:] == ["End Break\u2026", "Clock Out\u2026", *TAIL]
    app.set_service_clock(0)
    app.facility("window", "hide")
    desktop.system("sleep")
    desktop.system("resume")
    desktop.wait_received("Your break has lasted 60 minutes")
    assert desktop.pick_action("End Break") == ["End Break\u2026"]
    app.wait_text("End your break and clock back in?")
    # Each reminder came once, whatever the refreshes since.
    summaries = [n[2] for n in desktop.received()]
    assert summaries.count("You have been clocked in for 10 hours") == 1
    assert summaries.count("Your break has lasted 60 minutes") == 1


def test_a_punch_from_another_device_is_told(desktop):
    app = desktop.s
    signed_in(app)
    token = app.wire_sign_in("acme", EMAIL, PASSWORD, device_name="Phone")
    record = app.wire_punch("acme", token, "in")
    desktop.system("lock")
    desktop.system("unlock")
    clock_in = record["open_entry"]["clock_in_at"]
    local = datetime.fromisoformat(clock_in.replace("Z", "+00:00")).astimezone()
    desktop.wait_received(f"Clocked in on another device at {local.hour}:{local.minute:02d}")


@pytest.mark.parametrize("change", [("sleep", "resume"), ("offline", "online"), ("lock", "unlock")],
                         ids=["resume", "network", "unlock"])
def test_each_change_of_the_world_refreshes_once(desktop, change):
    app = desktop.s
    signed_in(app)
    # The page's clock stands still: no poll falls due, so every refresh here is the change's.
    app.execute("const frozen = Date.now(); Date.now = () => frozen;")
    app.wait_request(TIME_CLOCK)
    time.sleep(1)
    app.admin("DELETE", "/admin/requests")
    for command in change:
        desktop.system(command)
    app.wait_request(TIME_CLOCK)
    time.sleep(2)
    assert len([r for r in app.requests(TIME_CLOCK) if r["method"] == "GET"]) == 1


def item_position(app):
    """Where Xfce's bar draws the item (its teal), as the tray checks find it."""
    script = os.path.join(SOURCE_DIR, "tests", "support", "tray_desktops.sh")
    found = subprocess.run(["bash", "-c", 'source "$0"; tray_item_position "$1"', script, app.root],
                           env=app.env, capture_output=True, text=True, timeout=30)
    return tuple(int(v) for v in found.stdout.split()) if found.returncode == 0 else None


def changed_pixels(app, before, after, region):
    out = app.x11("compare", "-metric", "AE", "-extract", region, before, after, "null:", check=False)
    return int(float(out.stderr.split()[0]))


def test_the_menu_and_a_reminder_as_a_user_sees_them_in_xfce(tmp_path):
    """Also makes the README's pictures: tray-screenshots/tray-menu-working.png and reminder.png."""
    out = os.path.join(os.environ.get("VANTRO_BUILD_DIR", "build/test"), "tray-screenshots")
    os.makedirs(out, exist_ok=True)
    with AppSession(devserver=True, start_app=False) as app:
        desktop = Desktop(app)
        app.start_tray_host()
        app.launch()
        signed_in(app)
        clock_in_ago(app, 10 * HOUR_MS)
        desktop.wait_received("You have been clocked in for 10 hours")
        time.sleep(1)  # dunst draws its window
        app.root_screenshot(os.path.join(out, "reminder.png"))
        app.x11("dunstctl", "close-all")

        x, y = wait_for(lambda: item_position(app), what="the item in Xfce's bar")
        before = app.root_screenshot(str(tmp_path / "before.png"))
        app.x11("xdotool", "mousemove", str(x), str(y), "click", "3")
        time.sleep(1.5)
        # The pointer goes into the menu, as a user's would, taking the item's tooltip away.
        app.x11("xdotool", "mousemove", str(x + 60), str(y + 160))
        time.sleep(1)
        shot = app.root_screenshot(os.path.join(out, "tray-menu-working.png"))
        left = max(0, x - 300)
        assert changed_pixels(app, before, shot, f"300x200+{left}+30") > 1000, "no menu under the item"
        app.x11("xdotool", "key", "Escape")
