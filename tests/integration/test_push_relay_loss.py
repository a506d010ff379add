"""The push relay going away in the real app: refused from the start (the panel
polls at its normal pace, one failure line), or lost for a while once connected
(the app reopens the stream and registers the new token). While the stream is
gone push does not count: an outage and a revoked session are seen within a
minute, as without push."""

import time

import pytest

from harness import AppSession, wait_for

EMAIL = "dov@acme.test"
PASSWORD = "quiet harbour"
FAILURE_LINE = "APNs registration failed: "
CANNOT_REACH = "Cannot reach Vantro. Check your connection."


@pytest.fixture
def session():
    with AppSession(devserver=True, start_app=False) as session:
        session.add_user(EMAIL, PASSWORD, {"acme": "Acme"}, name="Dov Example")
        yield session


def sign_in(app):
    app.sign_in(EMAIL, PASSWORD)
    app.wait_text("Clock in")


def test_a_refused_relay_is_reported_once_and_the_panel_polls_every_twenty_seconds(session):
    session.fault(path="/push/v1/stream", kind="status", status=503, body='{"error":"down"}')
    session.launch()
    sign_in(session)
    session.click_button("Clock in")
    session.wait_text("Start break")
    signed_in_refresh = max(r["at_ms"] for r in session.requests("/api/v1/time-clock"))

    poll = session.wait_request("/api/v1/time-clock", after_ms=signed_in_refresh, timeout=30)
    # The working poll is due 20 s after the last refresh began.
    assert 19_000 <= poll["at_ms"] - signed_in_refresh <= 25_000, poll

    assert session.invoke("get_apns_token") == {"ok": None}
    assert session.requests("/api/v1/devices") == [] and session.devices(EMAIL) == []
    failures = [line for line in session.stderr().splitlines() if line.startswith(FAILURE_LINE)]
    assert len(failures) == 1 and "503" in failures[0], failures
    # The relay was asked again and again, each time after a longer pause.
    attempts = [r["at_ms"] for r in session.requests("/push/v1/stream")]
    gaps = [b - a for a, b in zip(attempts, attempts[1:])]
    assert len(gaps) >= 3 and all(later > earlier for earlier, later in zip(gaps, gaps[1:])), gaps


def test_a_dropped_relay_stream_is_reopened_and_the_new_token_registered(session):
    session.launch()
    session.listen_in_page("apns://token")
    sign_in(session)
    first = session.invoke("get_apns_token")["ok"]
    wait_for(lambda: session.devices(EMAIL) == [first], what="the first token's registration")

    # The service goes away for a few seconds: the stream drops, reopening fails
    # and is tried again after a pause until the service is back.
    session.stop_devserver()
    time.sleep(3)
    session.start_devserver()
    second = wait_for(lambda: (token := session.invoke("get_apns_token")["ok"]) != first and token,
                      timeout=20, what="a new token from the reopened stream")
    # The page was told by the event (the first token may have come before it listened).
    heard = session.heard("apns://token")
    assert heard[-1] == {"token": second} and all(p["token"] in (first, second) for p in heard), heard
    wait_for(lambda: second in session.devices(EMAIL), what="the new token's registration")
    assert [r["method"] for r in session.requests("/api/v1/devices")] == ["POST"]

    # Pushes reach the panel over the new stream.
    since = max((r["at_ms"] for r in session.requests("/api/v1/time-clock")), default=0)
    assert session.admin("POST", "/admin/push", {"email": EMAIL})["delivered"] == 1
    session.wait_request("/api/v1/time-clock", after_ms=since, timeout=5)
    # Whatever the outage, the failure is told at most once per run.
    assert session.stderr().count(FAILURE_LINE) <= 1


def signed_in_with_push(session):
    session.launch()
    sign_in(session)
    token = session.invoke("get_apns_token")["ok"]
    wait_for(lambda: session.devices(EMAIL) == [token], what="the token's registration")
    return token


def test_with_push_connected_a_stopped_service_is_reported_within_a_minute(session):
    signed_in_with_push(session)
    session.click_button("Clock in")
    session.wait_text("Start break")
    # Once the stream is gone polls come every 20 s from the last refresh, each
    # on the first one-second tick at which it is due, and the third failure in
    # a row is shown: at most 3 x 21 s after the last refresh began, so within
    # 53 s of the stop when that refresh began 10 s or more before it.
    last = max(r["at_ms"] for r in session.requests("/api/v1/time-clock") if r["method"] == "GET")
    time.sleep(max(0.0, last / 1000 + 10 - time.time()))

    session.stop_devserver()
    session.wait_text(CANNOT_REACH, timeout=60)
    assert session.invoke("get_apns_token") == {"ok": None}
    assert "Working" in session.text()

    session.start_devserver()
    wait_for(lambda: CANNOT_REACH not in session.text(), timeout=60, what="the message to go with the next poll")
    assert "Working" in session.text()


def test_a_session_revoked_during_an_outage_ends_on_the_email_step_within_a_minute_of_the_return(session):
    signed_in_with_push(session)
    # Revoked, then the service goes away for a while. Whichever call of the
    # session comes first after that (a poll, or the new token's registration
    # once the stream is back) is answered 401 and signs out.
    assert session.admin("POST", "/admin/revoke", {"email": EMAIL}) == {"revoked": 1}
    session.stop_devserver()
    time.sleep(3)
    session.start_devserver()

    session.find("input[type=email]", timeout=60)
    assert session.find_all("[role=alert]") == []
    assert session.invoke("load_session") == {"ok": None}
