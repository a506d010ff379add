"""`vantro --clock-in` and its siblings, as a keyboard shortcut or the desktop
entry's actions run them: sent to the running app over the session bus, acted
on by the panel as the tray menu's entries are, and answered with one line
and an exit status; a command with no app running starts one first."""

import os
import re
import signal
import subprocess

import pytest

from harness import BIN, BUILD_FACTS, AppSession, signed_in_session, wait_for

EMAIL = "ada@acme.test"
PASSWORD = "copper kettle"
APP_ID = BUILD_FACTS["appId"]
WORKING = re.compile(r"^Working \d+:\d\d:\d\d$")


def command(app, *args):
    return subprocess.run([BIN, *args], env=app.env, capture_output=True, text=True, timeout=60)


def start(app, *args):
    process = subprocess.Popen([BIN, *args], env=app.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    app.processes.append(process)
    return process


@pytest.fixture
def app():
    with signed_in_session(EMAIL, PASSWORD, name="Ada Example") as session:
        yield session


def test_clock_in_punches_once_and_start_break_only_asks(app):
    # Two quick clock-ins: one punch; the other is told the state.
    first, second = start(app, "--clock-in"), start(app, "--clock-in")
    results = sorted((p.wait(60), p.stdout.read(), p.stderr.read()) for p in (first, second))
    (done, done_out, done_err), (refused, refused_out, refused_err) = results
    assert (done, done_err) == (0, ""), results
    assert WORKING.match(done_out.strip()), results
    assert (refused, refused_out, refused_err) == (1, "", "Cannot clock in while working\n"), results
    entries = app.entries(EMAIL)["entries"]
    assert len(entries) == 1 and entries[0]["clock_out_at"] is None, entries
    # The panel shows it, as after the menu's "Clock In".
    app.wait_text("Start break")

    again = command(app, "--clock-in")
    assert (again.returncode, again.stdout, again.stderr) == (1, "", "Cannot clock in while working\n")
    assert len(app.entries(EMAIL)["entries"]) == 1

    asked = command(app, "--start-break")
    assert (asked.returncode, asked.stdout, asked.stderr) == (0, "Confirm Start Break in the Vantro panel\n", "")
    wait_for(lambda: app.panel_window_ids(only_visible=True), what="the panel on screen")
    app.wait_text("Start a break and pause the clock?")
    assert app.entries(EMAIL)["entries"][0]["breaks"] == []
    # Confirmed in the panel, the break starts; ending it again only asks.
    app.click_button("Start break")
    app.wait_text("End break")
    assert len(app.entries(EMAIL)["entries"][0]["breaks"]) == 1
    ending = command(app, "--end-break")
    assert (ending.returncode, ending.stdout) == (0, "Confirm End Break in the Vantro panel\n")
    assert app.entries(EMAIL)["entries"][0]["breaks"][0]["ended_at"] is None


def test_signed_out_the_command_says_so_and_the_panel_shows_the_sign_in():
    with AppSession(devserver=True) as app:
        result = command(app, "--clock-out")
        assert (result.returncode, result.stdout) == (1, "")
        assert result.stderr == "Signed out: the Vantro panel asks you to sign in\n"
        wait_for(lambda: app.panel_window_ids(only_visible=True), what="the panel on screen")
        app.find("input[type=email]")
        opened = command(app, "--open")
        assert (opened.returncode, opened.stdout, opened.stderr) == (0, "Signed out\n", "")


def test_with_none_running_the_command_starts_the_app_then_acts_and_bad_input_is_refused():
    with AppSession(devserver=True, start_app=False) as app:
        for bad in (["--clock-in", "--clock-out"], ["--status", "--open"], ["--clock-in", "now"]):
            refused = command(app, *bad)
            assert refused.returncode == 2, bad
            assert refused.stdout == "", bad
            first, usage = refused.stderr.split("\n", 2)[:2]
            assert first == f"vantro: {bad[0] if bad[0] != '--status' else '--open'} goes alone", refused.stderr
            assert usage.startswith("Usage: vantro ["), refused.stderr
        assert not app.bus_has_name(APP_ID)

        result = command(app, "--clock-in")
        try:
            assert (result.returncode, result.stdout) == (1, ""), result
            assert result.stderr == "Signed out: the Vantro panel asks you to sign in\n"
            assert app.bus_has_name(APP_ID)
        finally:
            # The app the command started is this test's to end, by its process id.
            if app.bus_has_name(APP_ID):
                pid = app.busctl("call", "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", "s", APP_ID)[0]
                os.kill(pid, signal.SIGTERM)
                wait_for(lambda: not app.bus_has_name(APP_ID), what="the started app to quit")


def test_an_app_that_cannot_start_is_told_as_such_not_waited_for():
    with AppSession(start_app=False) as app:
        env = {k: v for k, v in app.env.items() if k != "WAYLAND_DISPLAY"}
        env["DISPLAY"] = ":4040"  # no X server there
        result = subprocess.run([BIN, "--open"], env=env, capture_output=True, text=True, timeout=60)
        assert (result.returncode, result.stdout) == (1, "")
        assert result.stderr == "Vantro is not running and could not be started\n"
        assert not app.bus_has_name(APP_ID)
