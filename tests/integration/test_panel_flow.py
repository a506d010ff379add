"""A user's day in the real app: sign-in through the real page against the
substitute service, the session kept in the real keyring, punching."""

import os
import sys

import pytest

from harness import SOURCE_DIR, AppSession

sys.path.insert(0, os.path.join(SOURCE_DIR, "devserver", "tests"))
from devserver_harness import totp  # noqa: E402

SECRET = "JBSWY3DPEHPK3PXP"


@pytest.fixture
def app():
    with AppSession(devserver=True) as session:
        session.add_user("ann@acme.test", "correct horse", {"acme": "Acme <img src=x onerror=alert(1)>",
                                                             "globex": "Globex"},
                         name="Ann Example", totp_secret=SECRET)
        yield session


def test_sign_in_with_a_second_factor_keeps_the_session_across_a_restart(app):
    app.sign_in("ann@acme.test", "correct horse", workspace="Acme <img src=x onerror=alert(1)>",
                code=lambda: totp(SECRET))
    app.wait_text("Clock in")
    assert "Acme <img src=x onerror=alert(1)>" in app.text()
    assert app.execute("return document.querySelectorAll('#app img').length") == 0

    stored = app.invoke("load_session")["ok"]
    assert stored["subdomain"] == "acme" and stored["userName"] == "Ann Example" and stored["token"]
    assert stored["baseUrl"].startswith("https://acme.vantro.localhost:")

    app.restart_app()
    app.wait_text("Clock in")
    assert app.invoke("load_session")["ok"] == stored


def test_a_whole_day_of_punches_is_recorded_once_each(app):
    app.sign_in("ann@acme.test", "correct horse", workspace="Globex", code=lambda: totp(SECRET))
    app.wait_text("Clock in")
    app.punch_through_a_day()

    entries = app.entries("ann@acme.test")
    assert len(entries["entries"]) == 1, entries
    assert len(entries["entries"][0]["breaks"]) == 1, entries
    assert entries["entries"][0]["clock_out_at"]
