"""The relay stream and the service's pushes to registered devices."""

import re
import socket
import time
import uuid

import pytest

from conftest import PASSWORD
from devserver_harness import PushStream


@pytest.fixture
def stream(acme):
    opened = PushStream(acme)
    yield opened
    opened.close()


def register(server, token, device_token):
    answer = server.call(server.host("acme"), "POST", "/api/v1/devices",
                         {"expo_token": device_token, "platform": "macos", "transport": "apns",
                          "device_name": "Vantro Desktop (Mac)"}, token=token)
    assert answer.status == 201, answer.text


def expect_nothing_more(stream):
    with pytest.raises(socket.timeout):
        stream.next_message(timeout_s=1)


def test_the_stream_opens_with_a_fresh_device_token(acme, stream):
    assert stream.status_line.startswith("HTTP/1.1 200")
    assert "application/x-ndjson" in stream.headers
    first = stream.next_message()
    assert first["type"] == "token"
    assert re.fullmatch(r"[0-9a-f]{64}", first["token"])
    other = PushStream(acme)
    try:
        assert other.next_message()["token"] != first["token"]
    finally:
        other.close()


def test_admin_push_reaches_the_registered_device(acme, stream):
    device = stream.next_message()["token"]
    session = acme.sign_in("acme", "ada@acme.test", PASSWORD)
    assert acme.admin_ok("POST", "/admin/push", {"email": "ada@acme.test"}) == {"devices": 0, "delivered": 0}
    expect_nothing_more(stream)

    register(acme, session, device)
    assert acme.admin_ok("POST", "/admin/push", {"email": "ada@acme.test"}) == {"devices": 1, "delivered": 1}
    assert stream.next_message() == {"type": "push"}

    # Deregistered: no more pushes.
    assert acme.call(acme.host("acme"), "DELETE", "/api/v1/devices", {"expo_token": device},
                     token=session).status == 204
    assert acme.admin_ok("POST", "/admin/push", {"email": "ada@acme.test"})["devices"] == 0
    expect_nothing_more(stream)


def test_a_punch_pushes_to_the_other_sessions_of_the_user_only(acme, stream):
    device = stream.next_message()["token"]
    desktop = acme.sign_in("acme", "ada@acme.test", PASSWORD)
    phone = acme.sign_in("acme", "ada@acme.test", PASSWORD)
    register(acme, desktop, device)

    # The desktop's own punch, then an admin push: exactly one line arrives.
    assert acme.punch("acme", desktop, "in", str(uuid.uuid4())).status == 200
    acme.admin_ok("POST", "/admin/push", {"email": "ada@acme.test"})
    assert stream.next_message() == {"type": "push"}
    expect_nothing_more(stream)

    # A punch from another session of the same user reaches the desktop.
    assert acme.punch("acme", phone, "out", str(uuid.uuid4())).status == 200
    assert stream.next_message() == {"type": "push"}
    expect_nothing_more(stream)

    # Somebody else's punch does not.
    sam = acme.sign_in("acme", "sam@example.test", PASSWORD)
    assert acme.punch("acme", sam, "in", str(uuid.uuid4())).status == 200
    expect_nothing_more(stream)


def test_logging_out_drops_the_sessions_devices(acme, stream):
    device = stream.next_message()["token"]
    session = acme.sign_in("acme", "ada@acme.test", PASSWORD)
    register(acme, session, device)
    acme.call(acme.host("acme"), "POST", "/api/v1/auth/logout", {}, token=session)
    assert acme.admin_ok("POST", "/admin/push", {"email": "ada@acme.test"})["devices"] == 0


def test_a_token_lives_while_its_stream_is_connected(acme):
    stream = PushStream(acme)
    device = stream.next_message()["token"]
    session = acme.sign_in("acme", "ada@acme.test", PASSWORD)
    register(acme, session, device)
    assert acme.admin_ok("GET", "/admin/status")["streams"] == 1
    stream.close()
    deadline = time.monotonic() + 10
    while acme.admin_ok("GET", "/admin/status")["streams"] != 0:
        assert time.monotonic() < deadline, "the closed stream was not noticed"
        time.sleep(0.1)
    assert acme.admin_ok("POST", "/admin/push", {"email": "ada@acme.test"}) == {"devices": 1, "delivered": 0}


def test_an_idle_stream_gets_a_ping_every_15_seconds(acme, stream):
    stream.next_message()
    assert stream.next_message(timeout_s=20) == {"type": "ping"}


def test_the_server_stops_promptly_with_a_stream_open(acme, stream):
    stream.next_message()
    assert acme.stop() == 0
