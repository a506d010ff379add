"""The shell's spine end to end: the real binary, its real web view, the bridge."""

import os
import subprocess

import pytest

from harness import BIN, BRIDGE_POST, AppSession, wait_for


@pytest.fixture(scope="module")
def app():
    with AppSession() as session:
        yield session


def test_the_panel_page_is_served_from_the_app_origin_in_a_secure_context(app):
    assert app.execute("return location.href") == "vantro://app/index.html"
    assert app.execute("return document.title") == "Vantro"
    assert app.execute("return window.isSecureContext && typeof crypto.randomUUID() === 'string'")
    assert app.execute("return document.getElementById('app').childElementCount") > 0


def test_the_panel_window_exists_and_is_hidden_at_start(app):
    assert app.panel_window_ids(), "no window named Vantro"
    assert app.panel_window_ids(only_visible=True) == []


@pytest.mark.parametrize("command,args,expected", [
    ("load_session", {}, None),
    ("get_apns_token", {}, None),
    ("clear_session", {}, None),
    ("set_tray_clock", {"running": True, "onBreak": False, "anchorMs": 1765792800000, "earlierMs": -5,
                        "freshUntilMs": 1765793100000, "serviceNowMs": 1765792900000, "extra": "ignored"}, None),
    ("set_tray_state", {"state": "clocked_in", "tooltip": "Vantro - Working"}, None),
    ("set_tray_state", {"state": "clocked_in", "tooltip": "Vantro - Working", "title": None}, None),
])
def test_commands_answer_their_results(app, command, args, expected):
    assert app.invoke(command, args) == {"ok": expected}


@pytest.mark.parametrize("command,args,names", [
    ("set_tray_clock", {"running": True, "onBreak": False, "anchorMs": 1.5, "earlierMs": 0, "freshUntilMs": 0},
     "anchorMs"),
    ("set_tray_clock", {"running": True, "onBreak": False, "anchorMs": 1e21, "earlierMs": 0, "freshUntilMs": 0},
     "anchorMs"),
    ("set_tray_clock", {"running": True, "onBreak": False, "anchorMs": 1, "earlierMs": 0}, "freshUntilMs"),
    ("set_tray_clock", {"running": 1, "onBreak": False, "anchorMs": 1, "earlierMs": 0, "freshUntilMs": 0},
     "running"),
    ("set_tray_clock", {"running": True, "onBreak": False, "anchorMs": 1, "earlierMs": 0, "freshUntilMs": 0},
     "serviceNowMs"),
    ("set_tray_state", {"state": "clocked_in", "tooltip": "t", "title": 5}, "title"),
    ("set_tray_state", {"tooltip": "t"}, "state"),
    ("save_session", {"session": {"token": "t", "baseUrl": "b", "subdomain": "s", "workspaceName": "w"}},
     "session"),
])
def test_bad_arguments_fail_naming_the_key_and_the_command(app, command, args, names):
    answer = app.invoke(command, args)
    assert "error" in answer, answer
    assert names in answer["error"] and command in answer["error"]


def test_a_command_name_in_another_case_is_unknown(app):
    answer = app.invoke("Load_Session")
    assert "error" in answer and "Load_Session" in answer["error"]


def test_events_reach_every_listener_with_the_payload_as_data(app):
    tricky = {"text": "quote \" back \\ </script> line\u2028sep \u2615 end"}
    received = app.execute_async(BRIDGE_POST + """
        const shell = window.vantroShell, seen = [];
        Promise.all([shell.listen('wake-poll', p => seen.push(['a', p])),
                     shell.listen('wake-poll', p => seen.push(['b', p]))]).then(async ([stopA, stopB]) => {
          await window.__vantroPost(
              {kind: 'facility', name: 'event', op: 'emit', args: {event: 'wake-poll', payload: arguments[0]}});
          setTimeout(() => { stopA(); stopB(); done(seen); }, 300);
        });""", tricky)
    assert received == [["a", tricky], ["b", tricky]]


def test_a_call_outside_the_access_policy_is_refused_and_does_nothing(app):
    # The last two were granted once, though no handler ever served them.
    for op in ("setPosition", "setDecorations", "close", "isMaximized", "scaleFactor"):
        answer = app.facility("window", op, {"x": 0, "y": 0})
        assert "not allowed" in answer.get("error", ""), (op, answer)
    assert "not allowed" in app.facility("fs", "readFile", {"path": "/etc/passwd"}).get("error", "")
    for facility, op in (("webview", "list"), ("app", "name"), ("positioner", "moveWindow")):
        assert "not allowed" in app.facility(facility, op).get("error", ""), (facility, op)
    assert app.panel_window_ids(only_visible=True) == []


def test_the_page_can_size_and_hide_its_window(app):
    assert app.facility("window", "setSize", {"width": 320, "height": 251}) == {"ok": None}
    assert app.facility("window", "size") == {"ok": {"width": 320, "height": 251}}
    assert app.facility("window", "hide") == {"ok": None}


def test_the_panel_never_navigates_away_from_its_origin(app):
    app.execute("location.href = 'https://example.invalid/'; return true")
    app.execute("location.href = 'file:///etc/passwd'; return true")
    wait_for(lambda: app.execute("return document.readyState") == "complete")
    assert app.execute("return location.href") == "vantro://app/index.html"


def test_an_https_url_may_be_opened_but_nothing_else(app):
    for url in ("mailto:someone@example.com", "http://vantro.localhost/", "file:///etc/passwd"):
        assert "error" in app.facility("opener", "openUrl", {"url": url}), url


def test_the_app_ends_with_status_zero_when_asked_to_quit():
    with AppSession(keyring=False) as session:
        assert session.stop_app() == 0


def test_without_a_display_the_build_fails_with_the_diagnostic_line():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([BIN], env=env, capture_output=True, text=True, timeout=30)
    assert result.returncode != 0
    assert result.stderr.startswith("error while building Vantro Desktop")
