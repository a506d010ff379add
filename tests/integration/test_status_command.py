"""`vantro --status` as a status bar runs it: one line from the running
instance (plain or waybar's JSON), `--follow` printing each change until the
app quits, and a clear refusal, without starting anything, when none runs."""

import json
import queue
import re
import subprocess
import threading
import time
from datetime import datetime

import pytest

from harness import BIN, BUILD_FACTS, AppSession, signed_in_session, wait_for

EMAIL = "sol@acme.test"
PASSWORD = "paper lantern"
APP_ID = BUILD_FACTS["appId"]


def status(app, *flags):
    return subprocess.run([BIN, "--status", *flags], env=app.env, capture_output=True, text=True, timeout=30)


def seconds(clock_text):
    hours, minutes, secs = (int(part) for part in clock_text.split(":"))
    return hours * 3600 + minutes * 60 + secs


def since(iso_text):
    return time.time() - datetime.fromisoformat(iso_text.replace("Z", "+00:00")).timestamp()


class Follower:
    """`vantro --status --follow [...]` running, its lines read as they come."""

    def __init__(self, app, *flags):
        self.process = subprocess.Popen([BIN, "--status", "--follow", *flags], env=app.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        app.processes.append(self.process)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def next(self, timeout=15):
        return self.lines.get(timeout=timeout)

    def until(self, predicate, timeout=30):
        """Reads lines until one satisfies `predicate`; answers that one and those before it."""
        seen = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                seen.append(self.next(timeout=max(0.1, deadline - time.monotonic())))
            except queue.Empty:
                break
            if predicate(seen[-1]):
                return seen
        raise AssertionError(f"no such line among {seen}")


def test_without_a_running_instance_it_says_so_and_starts_nothing_then_a_started_one_answers():
    with AppSession(start_app=False) as session:
        for flags in ([], ["--json"], ["--follow"], ["--follow", "--json"]):
            result = status(session, *flags)
            assert result.returncode != 0, flags
            assert result.stdout == "", flags
            lines = result.stderr.splitlines()
            assert lines == ["Vantro is not running (nothing to report)."], (flags, result.stderr)
        assert not session.bus_has_name(APP_ID)
        assert not session.panel_window_ids()
        # Started, not signed in.
        session.launch()
        wait_for(lambda: status(session).stdout == "Signed out\n", what="the signed-out line")
        assert json.loads(status(session, "--json").stdout) == {
            "text": "Signed out", "tooltip": "Vantro: Signed out", "class": "signed_out"}


@pytest.fixture
def app():
    with signed_in_session(EMAIL, PASSWORD, name="Sol Example") as session:
        yield session


def test_the_line_follows_the_clock_as_the_tray_shows_it(app):
    assert status(app).stdout == "Clocked out\n"
    assert json.loads(status(app, "--json").stdout) == {
        "text": "Clocked out", "tooltip": "Vantro: Clocked out", "class": "clocked_out"}
    follower = Follower(app)
    assert follower.next() == "Clocked out"
    plain_json = Follower(app, "--json")
    assert json.loads(plain_json.next())["class"] == "clocked_out"

    app.punch("Clock in")
    app.wait_text("Start break")
    clock_in = app.entries(EMAIL)["entries"][0]["clock_in_at"]
    working = re.compile(r"^Working (\d+:\d\d:\d\d)$")
    # The service's running time, as the tray counts it.
    result = wait_for(lambda: (r := status(app)).returncode == 0 and working.match(r.stdout.strip()) and r,
                      what="a working line")
    assert result.stderr == ""
    assert abs(seconds(working.match(result.stdout.strip())[1]) - since(clock_in)) <= 2, result.stdout
    # Following: a new line as the time counts up (one a second; a busy
    # machine may let the app wake late and skip one), never the same twice.
    seen = follower.until(lambda line: bool(working.match(line)))
    ticks = [seconds(working.match(seen[-1])[1])] + [seconds(working.match(follower.next())[1]) for _ in range(3)]
    assert all(later > earlier for earlier, later in zip(ticks, ticks[1:])), (seen, ticks)
    shown = json.loads(plain_json.until(lambda line: json.loads(line)["class"] == "working")[-1])
    assert re.match(r"^Working \d+:\d\d:\d\d$", shown["text"]) and shown["tooltip"].startswith("Vantro: Working"), shown

    app.punch("Start break")
    app.wait_text("End break")
    started = app.entries(EMAIL)["entries"][0]["breaks"][0]["started_at"]
    on_break = re.compile(r"^On break \u2615 (\d+:\d\d:\d\d)$")
    line = follower.until(lambda line: bool(on_break.match(line)))[-1]
    assert abs(seconds(on_break.match(line)[1]) - since(started)) <= 2, line
    shown = json.loads(plain_json.until(lambda line: json.loads(line)["class"] == "on_break")[-1])
    assert on_break.match(shown["text"]), shown

    app.punch("End break")
    app.wait_text("Start break")
    app.punch("Clock out")
    app.wait_text("Clock in")
    assert follower.until(lambda line: line == "Clocked out")

    # The app quits: the followers end, with 0, having printed nothing more.
    assert app.stop_app() == 0
    for running in (follower, plain_json):
        assert running.process.wait(15) == 0
        assert running.process.stderr.read() == ""
    assert status(app).returncode != 0


class ChangedSignals:
    """A bus monitor counting the report's Changed signals as they go out."""

    def __init__(self, app):
        self.process = subprocess.Popen(
            ["dbus-monitor", "--session", "type='signal',interface='com.vantro.Status',member='Changed'"],
            env=app.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        app.processes.append(self.process)
        self.count = 0
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            if "member=Changed" in line:
                with self.lock:
                    self.count += 1

    def seen(self):
        with self.lock:
            return self.count


def test_the_running_time_goes_out_each_second_only_while_someone_follows(app):
    app.punch("Clock in")
    app.wait_text("Start break")
    working = re.compile(r"^Working (\d+:\d\d:\d\d)$")
    first = wait_for(lambda: (m := working.match(status(app).stdout.strip())) and seconds(m[1]), what="a working line")
    signals = ChangedSignals(app)
    time.sleep(1.0)  # the monitor is in place
    quiet_from = signals.seen()
    # Nobody follows: the time counts on (as --status reads it), the bus stays quiet.
    wait_for(lambda: seconds(working.match(status(app).stdout.strip())[1]) >= first + 3, timeout=30,
             what="three more seconds counted")
    assert signals.seen() == quiet_from

    follower = Follower(app)
    assert working.match(follower.next())
    lines = [follower.next() for _ in range(2)]
    assert all(working.match(line) for line in lines), lines
    assert signals.seen() >= quiet_from + 2

    # The follower goes: so do the signals, once the app has seen it leave the bus.
    follower.process.terminate()
    follower.process.wait(15)

    def quiet_for_a_while():
        before = signals.seen()
        time.sleep(2.5)
        return signals.seen() == before

    wait_for(quiet_for_a_while, timeout=30, what="the bus quiet again")

    # A new state still reaches everyone listening.
    before = signals.seen()
    app.punch("Start break")
    app.wait_text("End break")
    wait_for(lambda: signals.seen() > before, what="the new state signalled")

