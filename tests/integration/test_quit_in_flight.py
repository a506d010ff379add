"""Quitting while work is in flight: an HTTP answer the service still holds,
pushes arriving as the app quits, a wake-poll just delivered. Each time the app
must end with status 0 and nothing on standard error about a crash.

scripts/sanitize runs this file against AddressSanitizer and ThreadSanitizer
builds of the app, where touching a destroyed object, or the app's own state
from two threads without a lock, also ends in a report and a non-zero status.
(GTK and GLib are not instrumented: a widget touched from a worker thread is
not seen there.)"""

import threading

import pytest

from harness import signed_in_session, wait_for

EMAIL = "quinn@acme.test"
PASSWORD = "harbour lights"
TIME_CLOCK = "/api/v1/time-clock"


def http_answer_held_open(app):
    app.fault("delay", TIME_CLOCK, count=1, method="GET", ms=5000)
    since = app.page_now()
    app.emit("apns://push")  # the panel refreshes at once
    app.wait_request(TIME_CLOCK, after_ms=since)


def pushes_arriving(app):
    token = app.invoke("get_apns_token")["ok"]
    wait_for(lambda: app.devices(EMAIL) == [token], what="the device's registration")
    app.listen_in_page("apns://push")
    stop = threading.Event()

    def push_until_stopped():
        for _ in range(400):  # bounded: the app is gone well before
            if stop.is_set():
                return
            try:
                app.admin("POST", "/admin/push", {"email": EMAIL})
            except OSError:
                return

    pusher = threading.Thread(target=push_until_stopped, daemon=True)
    pusher.start()
    wait_for(lambda: len(app.heard("apns://push")) >= 3, what="pushes reaching the page")
    return stop, pusher


def wake_poll_delivered(app):
    # A running clock, so the ticker also posts a redraw every second.
    now = app.page_now()
    app.invoke("set_tray_clock", {"running": True, "onBreak": False, "anchorMs": now - 60_000, "earlierMs": 0,
                                  "freshUntilMs": now + 300_000, "serviceNowMs": now})
    app.listen_in_page("wake-poll")
    wait_for(lambda: app.heard("wake-poll"), timeout=25, what="a wake-poll from the ticker")


@pytest.mark.parametrize("in_flight", [http_answer_held_open, pushes_arriving, wake_poll_delivered],
                         ids=["http answer held open", "push arriving", "wake-poll"])
def test_quitting_while_work_is_in_flight_ends_with_status_zero(in_flight):
    with signed_in_session(EMAIL, PASSWORD, name="Quinn Example") as app:
        running = in_flight(app)
        status = app.stop_app(timeout=30)
        if running:
            stop, pusher = running
            stop.set()
            pusher.join(30)
        stderr = app.stderr()
        assert status == 0, stderr[-4000:]
        assert "Sanitizer" not in stderr, stderr[-4000:]
