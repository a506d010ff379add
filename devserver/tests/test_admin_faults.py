"""Faults injected through the admin API, and the request log."""

import http.client
import time

import pytest

from conftest import PASSWORD


@pytest.fixture
def ada(acme):
    return acme.sign_in("acme", "ada@acme.test", PASSWORD)


def test_a_status_fault_answers_exactly_as_configured(acme, ada):
    acme.admin_ok("POST", "/admin/faults", {
        "method": "GET", "path": "/api/v1/time-clock", "kind": "status", "status": 503,
        "body": "<html>down</html>", "content_type": "text/html", "headers": {"Retry-After": "7"}, "count": 1})
    answer = acme.time_clock("acme", ada)
    assert answer.status == 503
    assert answer.text == "<html>down</html>"
    assert answer.header("Content-Type").startswith("text/html")
    assert answer.header("Retry-After") == "7"
    # count 1: the next request reaches the handler again.
    assert acme.time_clock("acme", ada).status == 200


def test_a_status_fault_with_an_empty_body_stays_empty(acme, ada):
    acme.admin_ok("POST", "/admin/faults", {"path": "/api/v1/time-clock", "kind": "status", "status": 429,
                                             "headers": {"Retry-After": "30"}})
    for _ in range(2):  # no count: every request
        answer = acme.time_clock("acme", ada)
        assert (answer.status, answer.text, answer.header("Retry-After")) == (429, "", "30")
    acme.admin_ok("DELETE", "/admin/faults")
    assert acme.time_clock("acme", ada).status == 200


def test_faults_match_by_method_and_path_prefix(acme, ada):
    acme.admin_ok("POST", "/admin/faults", {"method": "POST", "path": "/api/v1/time-clock/*", "kind": "status",
                                             "status": 500, "body": "{}"})
    assert acme.punch("acme", ada, "break/start", "a").status == 500
    assert acme.punch("acme", ada, "in", "b").status == 500
    assert acme.time_clock("acme", ada).status == 200  # GET, and not below the prefix
    assert acme.entries("ada@acme.test")["entries"] == []


def test_a_delay_fault_holds_the_answer_back(acme, ada):
    acme.admin_ok("POST", "/admin/faults", {"path": "/api/v1/time-clock", "kind": "delay", "ms": 600, "count": 1})
    started = time.monotonic()
    answer = acme.time_clock("acme", ada)
    assert answer.status == 200 and answer.json["state"] == "clocked_out"
    assert time.monotonic() - started >= 0.6


def test_a_delay_and_a_status_fault_make_a_slow_error(acme, ada):
    acme.admin_ok("POST", "/admin/faults", {"path": "/api/v1/time-clock", "kind": "status", "status": 502,
                                             "body": "{}", "count": 1})
    acme.admin_ok("POST", "/admin/faults", {"path": "/api/v1/time-clock", "kind": "delay", "ms": 400, "count": 1})
    started = time.monotonic()
    assert acme.time_clock("acme", ada).status == 502
    assert time.monotonic() - started >= 0.4


def test_a_reset_fault_breaks_the_answer_mid_body(acme, ada):
    acme.admin_ok("POST", "/admin/faults", {"method": "POST", "path": "/api/v1/time-clock/in", "kind": "reset",
                                             "count": 1})
    with pytest.raises((http.client.HTTPException, OSError)):
        acme.punch("acme", ada, "in", "reset-1")
    # The fault answered before the handler: nothing was recorded, and the
    # retry with the same id goes through once.
    assert acme.entries("ada@acme.test")["entries"] == []
    assert acme.punch("acme", ada, "in", "reset-1").status == 200
    assert len(acme.entries("ada@acme.test")["entries"]) == 1


def test_a_status_fault_on_a_request_with_a_body_closes_the_connection(acme, ada):
    # The fault answers before the body is read, so the connection cannot be
    # reused for the next request; without a body it stays open.
    for path in ("/api/v1/time-clock", "/api/v1/time-clock/*"):
        acme.admin_ok("POST", "/admin/faults", {"path": path, "kind": "status", "status": 503, "body": "{}",
                                                 "count": 1})
    headers = {"Authorization": "Bearer " + ada, "Content-Type": "application/json"}
    connection = acme.connect(acme.host("acme"))
    try:
        connection.request("GET", "/api/v1/time-clock", headers=headers)
        first = connection.getresponse()
        first.read()
        assert first.status == 503 and first.getheader("Connection", "").lower() != "close"
        connection.request("POST", "/api/v1/time-clock/in", body='{"client_punch_id": "c-1", "source": "desktop"}',
                           headers=headers)
        second = connection.getresponse()
        second.read()
        assert second.status == 503 and second.getheader("Connection", "").lower() == "close"
    finally:
        connection.close()
    # A fresh connection goes through and nothing was recorded.
    assert acme.punch("acme", ada, "in", "c-1").status == 200
    assert len(acme.entries("ada@acme.test")["entries"]) == 1


@pytest.mark.parametrize("body", [
    {"path": "/x", "kind": "explode"},
    {"kind": "status"},
    {"path": "/x", "kind": "delay"},
    {"path": "/x", "kind": "status", "status": 42},
    {"path": "/x", "kind": "status", "count": 0},
    {"path": "/x", "kind": "status", "headers": {"Retry-After": 5}},
])
def test_the_admin_api_refuses_malformed_faults(acme, body):
    assert acme.admin("POST", "/admin/faults", body).status == 400


def test_the_request_log_shows_method_path_and_authorization_presence(acme, ada):
    acme.admin_ok("DELETE", "/admin/requests")
    acme.time_clock("acme", ada)
    acme.time_clock("acme", None)
    acme.lookup("ada@acme.test")
    log = acme.admin_ok("GET", "/admin/requests", query={"path": "/api/v1/time-clock"})["requests"]
    assert [(r["method"], r["path"], r["authorization"]) for r in log] == [
        ("GET", "/api/v1/time-clock", True), ("GET", "/api/v1/time-clock", False)]
    assert log[0]["host"].startswith("acme.vantro.localhost")
    every = acme.admin_ok("GET", "/admin/requests")["requests"]
    assert [r["path"] for r in every] == ["/api/v1/time-clock", "/api/v1/time-clock", "/app/workspace-lookup"]


def test_admin_users_need_known_workspaces_and_a_valid_secret(acme):
    assert acme.admin("POST", "/admin/users", {"email": "x@y", "password": "p", "workspaces": ["nope"]}).status == 400
    assert acme.admin("POST", "/admin/users", {"email": "x@y", "password": "p", "workspaces": ["acme"],
                                               "totp_secret": "not base32!"}).status == 400
    assert acme.admin("POST", "/admin/workspaces", {"subdomain": "Bad.Name"}).status == 400
