"""Where the bearer token may go: the keyring and the service's Authorization
header, nowhere else. A whole session (sign-in, punches, sign-out) is searched
for the token afterwards: the app's standard output and error, every file
under the session's HOME and XDG folders (the keyring's own files included:
they are encrypted, so the token must not appear there in clear either), and
every URL the service saw. A redirect to another host never carries the
header."""

import os

import pytest

from harness import SERVICE_PORT, AppSession, files_holding, wait_for

EMAIL = "sid@acme.test"
PASSWORD = "keep it secret"


@pytest.fixture
def app():
    with AppSession(devserver=True) as session:
        session.add_user(EMAIL, PASSWORD, {"acme": "Acme"}, name="Sid Secret")
        yield session


def encodings(token):
    """The token as it could sit in a file: UTF-8, and UTF-16 as WebKit's storage keeps text."""
    return [token.encode(), token.encode("utf-16-le"), token.encode("utf-16-be")]


def sign_out(app):
    app.find("button[aria-label=Settings]").click()
    app.click_button("Sign out")
    app.find("input[type=email]", timeout=15)


def test_the_token_appears_nowhere_but_in_the_keyring_and_the_authorization_header(app):
    app.sign_in(EMAIL, PASSWORD)
    app.wait_text("Clock in")
    token = app.invoke("load_session")["ok"]["token"]
    assert len(token) >= 16

    def refresh_on_break(action):
        if action == "Start break":
            app.emit("panel-shown")  # one more refresh with the token

    app.punch_through_a_day(refresh_on_break)
    assert len(app.entries(EMAIL)["punches"]) == 4

    # Before sign-out the keyring holds the session, encrypted on disk.
    keyrings = os.path.join(app.root, "data", "keyrings")
    assert os.listdir(keyrings)
    needles = encodings(token)
    assert files_holding(app.root, needles) == []

    sign_out(app)
    assert app.invoke("load_session") == {"ok": None}
    app.stop_app()

    for stream in (app.stdout_path, app.stderr_path):
        with open(stream, "rb") as f:
            output = f.read()
        assert not any(needle in output for needle in needles), stream
    assert files_holding(app.root, needles) == []

    seen = app.requests()
    assert seen, "the service saw no requests"
    assert any(request["authorization"] for request in seen)
    for request in seen:
        assert token not in request["path"], request


@pytest.mark.parametrize("target_host", ["globex.vantro.localhost", "vantro.localhost",
                                         "acme.staging.vantro.localhost"])
def test_a_redirect_to_another_host_drops_the_authorization_header(app, target_host):
    app.sign_in(EMAIL, PASSWORD)
    app.wait_text("Clock in")
    location = f"https://{target_host}:{SERVICE_PORT}/redirected/time-clock"
    app.admin("DELETE", "/admin/requests")
    app.fault("status", "/api/v1/time-clock", count=1, method="GET", status=302,
              headers={"Location": location}, body="")
    app.emit("panel-shown")

    redirected = wait_for(lambda: app.requests("/redirected/time-clock"), what="the redirected request")
    original = app.requests("/api/v1/time-clock")
    assert original and original[0]["authorization"] is True
    assert original[0]["host"].startswith("acme.vantro.localhost")
    assert [r["host"].split(":")[0] for r in redirected] == [target_host]
    assert redirected[0]["authorization"] is False
    assert "ok" in app.invoke("get_apns_token")
    assert "Clock in" in app.text()
