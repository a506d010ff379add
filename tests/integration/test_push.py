"""Push in the real app with the development build's relay: the device token
from the relay stream, its registration after sign-in, pushes that refresh the
panel at once, and the slow poll while push is active.

The tests share one signed-in app; each sets up the clock state it needs."""

import re
import time

import pytest

from harness import signed_in_session, wait_for

EMAIL = "cai@acme.test"
PASSWORD = "tulip meadow"


@pytest.fixture(scope="module")
def app():
    with signed_in_session(EMAIL, PASSWORD, name="Cai Example") as session:
        yield session


@pytest.fixture
def registered(app):
    """The device token, once the panel has registered it (push active)."""
    token = app.invoke("get_apns_token")["ok"]
    wait_for(lambda: app.devices(EMAIL) == [token], what="the device's registration")
    return token


def last_refresh_ms(app):
    return max((r["at_ms"] for r in app.requests("/api/v1/time-clock") if r["method"] == "GET"), default=0)


def test_the_relay_token_is_answered_by_the_shell_and_registered_after_sign_in(app):
    streams = app.requests("/push/v1/stream")
    assert [r["method"] for r in streams] == ["GET"]
    assert app.admin("GET", "/admin/status")["streams"] == 1

    token = app.invoke("get_apns_token")["ok"]
    assert re.fullmatch(r"[0-9a-f]{64}", token), token
    wait_for(lambda: app.devices(EMAIL) == [token], what="the device's registration")
    registrations = [r for r in app.requests("/api/v1/devices") if r["method"] == "POST"]
    assert len(registrations) == 1 and registrations[0]["authorization"]
    login = app.requests("/api/v1/auth/login")[0]
    assert registrations[0]["at_ms"] >= login["at_ms"]
    assert "APNs registration failed" not in app.stderr()


def test_a_push_from_the_service_refreshes_the_panel_at_once(app, registered):
    since = last_refresh_ms(app)
    assert app.admin("POST", "/admin/push", {"email": EMAIL}) == {"devices": 1, "delivered": 1}
    # Well before any scheduled poll (ten minutes while push is active).
    app.wait_request("/api/v1/time-clock", after_ms=since, timeout=5)


def test_punches_by_another_session_of_the_user_show_in_the_panel(app, registered):
    other = app.wire_sign_in("acme", EMAIL, PASSWORD)
    app.wire_punch("acme", other, "in")
    app.wait_text("Start break", timeout=10)
    assert "Working" in app.text()
    app.wire_punch("acme", other, "out")
    app.wait_text("Clock in", timeout=10)
    assert "Clocked out" in app.text()
    # The other session registered no device of its own: only the panel's is there.
    assert app.devices(EMAIL) == [registered]


def test_while_push_is_active_the_panel_does_not_poll_every_twenty_seconds(app, registered):
    other = app.wire_sign_in("acme", EMAIL, PASSWORD)
    app.wire_punch("acme", other, "in")
    app.wait_text("Start break", timeout=10)
    since = last_refresh_ms(app)
    # Working without push, a poll would come 20 s after that refresh.
    time.sleep(max(0.0, since / 1000 + 25 - time.time()))
    assert last_refresh_ms(app) == since
    app.wire_punch("acme", other, "out")
    app.wait_text("Clock in", timeout=10)
