"""The real app against a misbehaving service: slow answers, connections reset
mid-body, error pages, garbage, rate limits, a revoked session and the
service going away. In each case the app keeps answering bridge calls, the
panel shows a sane state, and `/admin/entries` records every punch once.

Polls fall due every 20 s while working (10 minutes while push is active, as
it is here with the development relay); to keep the tests short they move the
page's clock forward (Date.now) instead of waiting, so the panel's own
one-second tick starts the poll at once. Request time limits still run in
real time.
"""

import email.utils
import time
from datetime import datetime, timezone

import pytest

from harness import signed_in_session, wait_for

EMAIL = "fay@acme.test"
PASSWORD = "fault tolerant"
CANNOT_REACH = "Cannot reach Vantro. Check your connection."
GENERIC = "Something went wrong. Please try again."
TIME_CLOCK = "/api/v1/time-clock"
POLL_DUE_MS = 10 * 60_000 + 1000  # covers the push-active interval too


@pytest.fixture
def app():
    with signed_in_session(EMAIL, PASSWORD, name="Fay Fault") as session:
        yield session


def punches(app):
    return app.entries(EMAIL)["punches"]


def reads(app):
    return len(app.requests(TIME_CLOCK))


def assert_responsive(app):
    started = time.monotonic()
    assert "ok" in app.round_trip()
    # A hang detector, not a benchmark: the bridge is served on the UI thread.
    assert time.monotonic() - started < 5


def assert_sane(app):
    text = app.text()
    for junk in ("undefined", "NaN", "Infinity", "[object", "<html", "<body", "null"):
        assert junk not in text, text
    return text


def poll_now(app):
    """Makes the next scheduled poll due and waits until the service has seen it."""
    before = reads(app)
    app.advance_page_clock(POLL_DUE_MS)
    wait_for(lambda: reads(app) > before, timeout=10, what="a poll of the time clock")


def clock_in(app):
    app.click_button("Clock in")
    app.wait_text("Clock out")


def test_a_service_slower_than_the_limit_is_reported_after_three_polls_and_the_panel_recovers(app):
    clock_in(app)
    app.fault("delay", TIME_CLOCK, method="GET", ms=16_000)
    for attempt in range(3):
        poll_now(app)
        assert_responsive(app)  # while the request hangs
        if attempt < 2:
            # Wait past the 15 s limit; the first two failures are not shown.
            time.sleep(15.5)
            assert CANNOT_REACH not in app.text()
    app.wait_text(CANNOT_REACH, timeout=20)
    text = assert_sane(app)
    assert "Working" in text and "Clock out" in text

    app.clear_faults()
    poll_now(app)
    wait_for(lambda: CANNOT_REACH not in app.text(), what="the message to go once the service answers")
    assert "Working" in assert_sane(app)


def test_a_punch_whose_answer_is_lost_is_recorded_once_when_the_user_tries_again(app):
    # Reset mid-body: the punch never reached the service.
    app.fault("reset", TIME_CLOCK + "/in", count=1, method="POST", status=200)
    app.click_button("Clock in")
    app.wait_text(CANNOT_REACH)
    assert_responsive(app)
    assert punches(app) == []
    clock_in(app)
    assert [p["action"] for p in punches(app)] == ["in"]

    # Slower than the limit: the app gives up, the service records it later.
    app.click_button("Start break")
    app.wait_text("Start a break and pause the clock?")
    app.fault("delay", TIME_CLOCK + "/break/start", count=1, method="POST", ms=16_000)
    app.click_button("Start break")
    app.wait_text(CANNOT_REACH, timeout=20)
    wait_for(lambda: len(punches(app)) == 2, what="the late punch to be recorded")
    app.punch("Start break")
    app.wait_text("End break")

    recorded = punches(app)
    assert [p["action"] for p in recorded] == ["in", "break/start"], recorded
    attempts = app.requests(TIME_CLOCK + "/break/start")
    assert len(attempts) == 2  # both attempts reached the service, one was recorded
    entries = app.entries(EMAIL)["entries"]
    assert len(entries) == 1 and len(entries[0]["breaks"]) == 1
    assert "On break" in assert_sane(app)


@pytest.mark.parametrize("status, content_type, body, also_polls", [
    (500, "text/html", "<html><body><h1>Internal Server Error</h1></body></html>", False),
    (503, "text/html", "<html><body>Service Unavailable <script>alert(1)</script></body></html>", True),
    (200, "application/json", '{"state": "clocked_in", "open_entry": {', True),
    (200, "text/html", "<html>not json</html>", False),
])
def test_error_pages_and_garbage_give_the_generic_message_and_no_double_punch(app, status, content_type, body,
                                                                             also_polls):
    # The page's clock stands still: a scheduled poll falling due right after
    # the failed punch would take the message away before it is read. Polls
    # come only when poll_now moves the clock on.
    app.execute("const frozen = Date.now(); Date.now = () => frozen;")
    app.fault("status", TIME_CLOCK + "/in", count=1, method="POST", status=status, content_type=content_type,
              body=body)
    app.click_button("Clock in")
    app.wait_text(GENERIC)
    assert_responsive(app)
    text = assert_sane(app)
    assert "Clocked out" in text
    assert "Internal Server Error" not in text and "Service Unavailable" not in text
    assert app.execute("return document.querySelectorAll('#app script').length") == 0

    clock_in(app)
    assert [p["action"] for p in punches(app)] == ["in"]
    if not also_polls:
        return

    # The same answers to polls: reported on the third failure in a row.
    app.fault("status", TIME_CLOCK, method="GET", status=status, content_type=content_type, body=body)
    for _ in range(3):
        poll_now(app)
    app.wait_text(GENERIC)
    assert "Working" in assert_sane(app)
    # The service is back: the next successful poll takes the message away
    # (the view is rebuilt, so wait for that before clicking), and the next
    # punch is recorded once.
    app.clear_faults()
    poll_now(app)
    wait_for(lambda: GENERIC not in app.text(), what="the message to go with the successful poll")
    assert_responsive(app)
    app.punch("Clock out")
    app.wait_text("Clock in")
    assert GENERIC not in assert_sane(app)
    assert [p["action"] for p in punches(app)] == ["in", "out"]


def http_date(ms):
    return email.utils.formatdate(ms / 1000, usegmt=True)


def iso_date(ms):
    return datetime.fromtimestamp(ms / 1000, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


@pytest.mark.parametrize("form", ["seconds", "http-date", "iso-date-time"])
def test_a_rate_limit_blocks_punching_for_the_time_retry_after_gives(app, form):
    wait_ms = 40_000
    # Dates are read against the page's clock, which the tests move.
    deadline = app.page_now() + wait_ms
    retry_after = {"seconds": str(wait_ms // 1000), "http-date": http_date(deadline),
                   "iso-date-time": iso_date(deadline)}[form]
    app.fault("status", TIME_CLOCK + "/in", count=1, method="POST", status=429,
              headers={"Retry-After": retry_after},
              body='{"error":{"code":"rate_limited","message":"Too many punches. Slow down."}}')
    app.click_button("Clock in")
    app.wait_text("Too many punches. Slow down.")
    app.wait_text("You can punch again in")
    remaining = int(app.text().split("You can punch again in ")[1].split("s.")[0])
    assert 30 <= remaining <= 40, app.text()
    assert_responsive(app)

    # Blocked: pressing the button sends nothing.
    attempts = len(app.requests(TIME_CLOCK + "/in"))
    app.execute("for (const b of document.querySelectorAll('#app button')) "
                "  if (b.textContent.trim() === 'Clock in') b.click();")
    time.sleep(1)
    assert len(app.requests(TIME_CLOCK + "/in")) == attempts
    assert punches(app) == []

    app.advance_page_clock(wait_ms + 1000)
    wait_for(lambda: "You can punch again" not in app.text(), what="the wait to end")
    clock_in(app)
    assert [p["action"] for p in punches(app)] == ["in"]


def test_the_services_own_rate_limit_is_honoured(app):
    app.admin("POST", "/admin/rate-limit", {"punches_per_minute": 1})
    clock_in(app)
    app.punch("Start break")
    app.wait_text("You can punch again in")
    assert "Working" in assert_sane(app)
    assert [p["action"] for p in punches(app)] == ["in"]


def test_a_session_revoked_mid_way_signs_out_without_recording_anything(app):
    clock_in(app)
    assert app.admin("POST", "/admin/revoke", {"email": EMAIL})["revoked"] >= 1
    app.punch("Clock out")
    app.find("input[type=email]", timeout=15)
    assert_responsive(app)
    assert app.invoke("load_session") == {"ok": None}
    assert [p["action"] for p in punches(app)] == ["in"]

    # Signing in again works and shows the shift still running.
    app.sign_in(EMAIL, PASSWORD)
    app.wait_text("Clock out")
    assert "Working" in assert_sane(app)


def test_the_service_killed_and_restarted(app):
    clock_in(app)
    app.kill_devserver()
    for _ in range(3):
        app.advance_page_clock(POLL_DUE_MS)
        time.sleep(1.5)
    app.wait_text(CANNOT_REACH)
    assert_responsive(app)
    app.punch("Clock out")
    wait_for(lambda: "Clock out" in app.text() and "Clocking out" not in app.text(), what="the punch to fail")
    assert "Working" in assert_sane(app)

    app.restart_devserver()
    poll_now(app)
    wait_for(lambda: CANNOT_REACH not in app.text(), what="the panel to recover")
    app.punch("Clock out")
    app.wait_text("Clock in")
    assert [p["action"] for p in punches(app)] == ["in", "out"]
    assert "Clocked out" in assert_sane(app)
