"""Workspace lookup, login with and without a second factor, tokens and 401s."""

import glob
import json
import time

import pytest

from conftest import PASSWORD
from devserver_harness import totp

SECRET = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"


def test_lookup_lists_every_workspace_of_the_address(acme):
    answer = acme.lookup("sam@example.test")
    assert answer.status == 200
    assert answer.json["workspaces"] == [
        {"subdomain": "acme", "name": "Acme Logistics", "base_url": "https://acme.vantro.localhost:%d" % acme.port},
        {"subdomain": "globex", "name": "Globex Retail",
         "base_url": "https://globex.vantro.localhost:%d" % acme.port},
    ]
    assert [w["subdomain"] for w in acme.lookup("ada@acme.test").json["workspaces"]] == ["acme"]
    assert acme.lookup("nobody@acme.test").json == {"workspaces": []}


def test_lookup_on_the_staging_host_answers_staging_base_urls(acme):
    answer = acme.lookup("ada@acme.test", host="staging.vantro.localhost")
    base_url = answer.json["workspaces"][0]["base_url"]
    assert base_url == "https://acme.staging.vantro.localhost:%d" % acme.port
    # The certificate covers the staging workspace host, and it serves the API.
    login = acme.call("acme.staging.vantro.localhost", "POST", "/api/v1/auth/login",
                      {"email": "ada@acme.test", "password": PASSWORD, "device_name": "t", "code": None})
    assert login.status == 200 and login.json["token"]


@pytest.mark.parametrize("body, field", [
    ({}, "email"),
    ({"email": ""}, "email"),
    ({"email": 42}, "email"),
])
def test_lookup_refuses_a_missing_address_in_the_plain_form(acme, body, field):
    answer = acme.call(acme.host(), "POST", "/app/workspace-lookup", body)
    assert answer.status == 422
    assert isinstance(answer.json["message"], str) and answer.json["message"]
    assert isinstance(answer.json["errors"][field], list)


def test_routes_live_on_their_own_hosts(acme):
    assert acme.call(acme.host("acme"), "POST", "/app/workspace-lookup", {"email": "ada@acme.test"}).status == 404
    assert acme.call(acme.host(), "GET", "/api/v1/time-clock").status == 404
    unknown = acme.call(acme.host("initech"), "POST", "/api/v1/auth/login", {"email": "a", "password": "b"})
    assert unknown.status == 404 and unknown.json["error"]["code"] == "not_found"


def test_login_answers_a_token_and_the_user(acme):
    answer = acme.login("acme", "ada@acme.test", PASSWORD)
    assert answer.status == 200
    assert len(answer.json["token"]) == 64
    assert answer.json["user"]["name"] == "Ada Palmer"
    assert "requires_two_factor" not in answer.json
    assert acme.time_clock("acme", answer.json["token"]).status == 200


@pytest.mark.parametrize("subdomain, email, password", [
    ("acme", "ada@acme.test", "wrong password"),
    ("acme", "nobody@acme.test", PASSWORD),
    ("globex", "ada@acme.test", PASSWORD),  # not a member of globex
])
def test_login_refuses_bad_credentials_with_a_message(acme, subdomain, email, password):
    answer = acme.login(subdomain, email, password)
    assert answer.status == 422
    assert answer.json["message"] == "These credentials do not match our records."
    assert answer.json["errors"]["email"] == ["These credentials do not match our records."]


def test_second_factor_is_asked_for_then_checked(acme):
    acme.add_user("tess@acme.test", PASSWORD, ["acme"], totp_secret=SECRET)
    # The service's clock is held at the middle of a 30-s step before each
    # check, so no code is computed in one step and checked in the next.
    mid_step = (int(time.time()) // 30) * 30 + 15

    def login_at_mid_step(code, password=PASSWORD):
        acme.set_clock(mid_step * 1000)
        return acme.login("acme", "tess@acme.test", password, code=code)

    for code in (None, ""):
        asked = acme.login("acme", "tess@acme.test", PASSWORD, code=code)
        assert asked.status == 200
        assert asked.json["requires_two_factor"] is True
        assert "token" not in asked.json

    current = totp(SECRET, mid_step)
    wrong = login_at_mid_step("000000" if current != "000000" else "111111")
    assert wrong.status == 422 and "code" in wrong.json["errors"]
    too_old = login_at_mid_step(totp(SECRET, mid_step - 90))
    assert too_old.status == 422

    # The current step and the ones either side are accepted (clock drift).
    for at in (mid_step, mid_step - 30, mid_step + 30):
        ok = login_at_mid_step(totp(SECRET, at))
        assert ok.status == 200, ok.text
        assert len(ok.json["token"]) == 64

    # A wrong password with a right code is still refused.
    assert login_at_mid_step(totp(SECRET, mid_step), password="nope").status == 422


def test_missing_and_ended_tokens_get_the_error_envelope(acme):
    ada = acme.sign_in("acme", "ada@acme.test", PASSWORD)
    logged_out = acme.sign_in("acme", "ada@acme.test", PASSWORD)
    assert acme.call(acme.host("acme"), "POST", "/api/v1/auth/logout", {}, token=logged_out).status == 204
    revoked = acme.sign_in("acme", "ada@acme.test", PASSWORD)
    assert acme.admin_ok("POST", "/admin/revoke", {"token": revoked}) == {"revoked": 1}
    sam_globex = acme.sign_in("globex", "sam@example.test", PASSWORD)

    cases = [
        ("acme", None),
        ("acme", "not-a-token"),
        ("acme", logged_out),
        ("acme", revoked),
        ("acme", sam_globex),  # a token of another workspace
    ]
    for subdomain, token in cases:
        answer = acme.time_clock(subdomain, token)
        assert answer.status == 401, (subdomain, token)
        assert answer.json["error"]["code"] == "unauthenticated"
        assert answer.json["error"]["message"]
    assert acme.time_clock("acme", ada).status == 200


def test_revoking_by_email_ends_every_session_of_that_user(acme):
    first = acme.sign_in("acme", "sam@example.test", PASSWORD)
    second = acme.sign_in("globex", "sam@example.test", PASSWORD)
    ada = acme.sign_in("acme", "ada@acme.test", PASSWORD)
    assert acme.admin_ok("POST", "/admin/revoke", {"email": "sam@example.test"}) == {"revoked": 2}
    assert acme.time_clock("acme", first).status == 401
    assert acme.time_clock("globex", second).status == 401
    assert acme.time_clock("acme", ada).status == 200


def test_tokens_and_passwords_stay_out_of_logs_and_storage(acme):
    token = acme.sign_in("acme", "ada@acme.test", PASSWORD)
    acme.time_clock("acme", token)
    log = acme.admin_ok("GET", "/admin/requests", query={"path": "/api/v1/time-clock"})
    assert log["requests"] and log["requests"][-1]["authorization"] is True
    assert token not in json.dumps(log)
    acme.stop()
    stored = b""
    for name in glob.glob(acme.data_dir + "/*"):
        with open(name, "rb") as file:
            stored += file.read()
    assert token.encode() not in stored
    assert PASSWORD.encode() not in stored
