"""The signed-in panel in the real app: what the status item shows on the
session bus, the rate-limit wait, losing the session at the service, signing
out, the window's size, Escape and the tray click."""

import re
import time
from datetime import datetime

import pytest

from harness import ESCAPE, signed_in_session, wait_for

EMAIL = "bea@acme.test"
PASSWORD = "battery staple"


@pytest.fixture
def app():
    # The time as the item's label, where these tests read it.
    with signed_in_session(EMAIL, PASSWORD, name="Bea Example", time_in_icon=False) as session:
        yield session


def epoch_ms(iso_text):
    return round(datetime.fromisoformat(iso_text.replace("Z", "+00:00")).timestamp() * 1000)


def button(app, label):
    return next((b for b in app.find_all("button") if b.text.strip() == label), None)


def seconds(clock_text):
    hours, minutes, secs = (int(part) for part in clock_text.split(":"))
    return hours * 3600 + minutes * 60 + secs


def wait_tray(app, tooltip):
    """Waits until the status item shows `tooltip`; answers what the tray host reads."""
    return wait_for(lambda: (item := app.tray())["tooltip"] == tooltip and item, what=f"the tray to read {tooltip!r}")


def running_label(app, prefix, since_iso):
    """Waits for the item's label to count from `since_iso` (within a second or two); answers it."""
    def check():
        label = app.tray()["label"]
        if not label.startswith(prefix):
            return None
        expected = time.time() - epoch_ms(since_iso) / 1000
        return abs(seconds(label[len(prefix):]) - expected) <= 2 and label
    return wait_for(check, what=f"the tray's running time since {since_iso}")


def test_the_status_item_shows_the_state_and_counts_the_running_time(app):
    clocked_out = wait_tray(app, "Vantro - Clocked out")
    assert clocked_out["label"] == ""

    app.click_button("Clock in")
    app.wait_text("Start break")
    entry = app.entries(EMAIL)["entries"][0]
    working = wait_tray(app, "Vantro - Working")
    assert working["icon"] != clocked_out["icon"]
    first = running_label(app, "", entry["clock_in_at"])
    # The shell's ticker advances the label by itself, second by second.
    wait_for(lambda: seconds(app.tray()["label"]) > seconds(first), timeout=5, what="the tray's clock to tick")

    app.punch("Start break")
    app.wait_text("End break")
    started = app.entries(EMAIL)["entries"][0]["breaks"][0]["started_at"]
    on_break = wait_tray(app, "Vantro - On break")
    assert on_break["icon"] != working["icon"]
    running_label(app, "\u2615 ", started)

    app.click_button("Clock out")
    app.click_button("Clock out")  # the confirmation's button
    app.wait_text("Clock in")
    assert wait_tray(app, "Vantro - Clocked out") == clocked_out


def test_the_shown_panel_counts_every_second_and_the_page_knows_when_it_is_hidden(app):
    def visibility():
        return app.execute("return document.visibilityState")

    def worked():
        return app.execute("return document.querySelector('.worked-time').textContent")

    app.click_button("Clock in")
    app.wait_text("Start break")
    app.show_panel()
    wait_for(lambda: visibility() == "visible", timeout=5, what="the shown page to be visible")
    first = worked()
    wait_for(lambda: worked() != first, timeout=5, what="the panel's running time to tick")

    # Hidden, the page stops its per-second tick; shown again, it is up to date at once.
    assert app.facility("window", "hide") == {"ok": None}
    wait_for(lambda: visibility() == "hidden", timeout=5, what="the hidden page to be hidden")
    app.show_panel()
    wait_for(lambda: visibility() == "visible", timeout=5, what="the page to be visible again")
    entry = app.entries(EMAIL)["entries"][0]
    expected = time.time() - epoch_ms(entry["clock_in_at"]) / 1000
    shown = worked()
    assert abs(seconds(shown if shown.count(":") == 2 else "0:" + shown) - expected) <= 2, shown


def test_a_rate_limited_punch_waits_out_the_countdown_then_punches_once(app):
    app.fault(method="POST", path="/api/v1/time-clock/in", kind="status", status=429, count=1,
              headers={"Retry-After": "3"},
              body='{"error":{"code":"rate_limited","message":"Slow down a little."}}')
    app.click_button("Clock in")
    app.wait_text("Slow down a little.")
    first = app.wait_text("Too many requests. You can punch again in 3s.")
    assert first and button(app, "Clock in").attribute("aria-disabled") == "true"

    # The wait counts down once a second, then the box goes and the button comes back.
    app.wait_text("Too many requests. You can punch again in 1s.", timeout=5)
    wait_for(lambda: "Too many requests" not in app.text(), timeout=5, what="the wait to end")
    app.click_button("Clock in")
    app.wait_text("Start break")

    entries = app.entries(EMAIL)
    assert len(entries["entries"]) == 1 and len(entries["punches"]) == 1, entries
    assert len([r for r in app.requests("/api/v1/time-clock/in") if r["method"] == "POST"]) == 2


def test_the_service_rate_limit_blocks_every_punch_button(app):
    app.admin("POST", "/admin/rate-limit", {"punches_per_minute": 1})
    app.click_button("Clock in")
    app.wait_text("Start break")
    app.punch("Start break")

    pattern = re.compile(r"Too many requests\. You can punch again in (\d+)s\.")
    first = int(wait_for(lambda: pattern.search(app.text()), what="the wait box").group(1))
    assert 1 <= first <= 60
    assert all(button(app, label).attribute("aria-disabled") == "true" for label in ("Clock out", "Start break"))
    later = wait_for(lambda: (m := pattern.search(app.text())) and int(m.group(1)) < first and int(m.group(1)),
                     timeout=5, what="the countdown to move")
    assert later < first
    entries = app.entries(EMAIL)
    assert entries["entries"][0]["breaks"] == [] and len(entries["punches"]) == 1, entries


@pytest.mark.parametrize("trigger", ["punch", "restart"])
def test_a_session_revoked_at_the_service_signs_out_without_a_message(app, trigger):
    assert app.admin("POST", "/admin/revoke", {"email": EMAIL}) == {"revoked": 1}
    if trigger == "punch":
        app.click_button("Clock in")
    else:
        # Revoked while the app was closed: the restored session is refused at start.
        app.restart_app()

    app.find("input[type=email]")
    assert app.find_all("[role=alert]") == []
    assert app.invoke("load_session") == {"ok": None}
    assert wait_tray(app, "Vantro - Signed out")["label"] == ""
    # The session is gone already; signing out does not call the service to log out.
    assert app.requests("/api/v1/auth/logout") == []
    assert app.entries(EMAIL)["punches"] == []


def test_signing_out_from_the_settings_menu_deregisters_the_device_before_logging_out(app):
    token = app.invoke("get_apns_token")["ok"]
    wait_for(lambda: app.devices(EMAIL) == [token], what="the device's registration")

    app.find("button[aria-label=Settings]").click()
    app.click_button("Sign out")
    app.find("input[type=email]")

    deregistered = [r for r in app.requests("/api/v1/devices") if r["method"] == "DELETE"]
    logged_out = [r for r in app.requests("/api/v1/auth/logout") if r["method"] == "POST"]
    assert len(deregistered) == 1 and len(logged_out) == 1
    assert deregistered[0]["at_ms"] <= logged_out[0]["at_ms"]
    assert app.requests("/api/v1/*").index(deregistered[0]) < app.requests("/api/v1/*").index(logged_out[0])
    assert app.devices(EMAIL) == []
    assert app.invoke("load_session") == {"ok": None}
    assert wait_tray(app, "Vantro - Signed out")["label"] == ""


def content_height(app):
    return app.execute("return Math.ceil(document.getElementById('app').getBoundingClientRect().height)")


def window_height(app):
    return app.facility("window", "size")["ok"]["height"]


def test_the_window_follows_the_content_height_escape_hides_it_and_the_tray_brings_it_back(app):
    def follows():
        expected = min(700, max(180, content_height(app)))
        return window_height(app) == expected and expected

    closed = wait_for(follows, what="the window to take the content's height")
    app.find("button[aria-label=Settings]").click()
    app.wait_text("Sign out")
    opened = wait_for(lambda: (h := follows()) and h != closed and h, what="the window to grow with the menu")
    assert opened > closed
    app.find("button[aria-label=Settings]").click()
    wait_for(lambda: follows() == closed, what="the window to shrink back")

    app.press_key(ESCAPE)
    wait_for(lambda: app.facility("window", "isVisible") == {"ok": False}, what="the panel to hide")
    assert app.panel_window_ids(only_visible=True) == []

    # A click on the status item shows the panel again, fresh from the service.
    since = max(r["at_ms"] for r in app.requests("/api/v1/time-clock"))
    app.click_tray()
    wait_for(lambda: app.panel_window_ids(only_visible=True), what="the panel on screen")
    app.wait_request("/api/v1/time-clock", after_ms=since, timeout=5)
