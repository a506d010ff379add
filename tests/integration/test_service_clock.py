"""The service's clock decides: with the substitute service's clock set minutes
or an hour off this machine's, the panel's clock and the status item's label
(read from a real tray host, Xfce's panel's) show the service's elapsed time,
and follow the service when its clock is set again mid-shift."""

import datetime
import os
import re
import time

import pytest

from harness import signed_in_session, wait_for

EMAIL = "dee@acme.test"
PASSWORD = "amber clocks"
MINUTE_MS = 60_000
HOUR_MS = 60 * MINUTE_MS
CLOCK_TEXT = re.compile(r"^(?:\u2615 )?(?:(\d+):)?(\d\d):(\d\d)$")


def signed_in(**options):
    # The label carries the time the item exports as text (the picture is the other form).
    return signed_in_session(EMAIL, PASSWORD, "Dee Example", tray_host=True, time_in_icon=False, **options)


@pytest.fixture
def app():
    with signed_in() as session:
        yield session


def seconds_of(text):
    """Seconds of an elapsed-time text: the panel's MM:SS or H:MM:SS, the label's H:MM:SS (maybe on a break)."""
    match = CLOCK_TEXT.match(text or "")
    assert match, f"not a running time: {text!r}"
    hours, minutes, seconds = match.groups()
    return int(hours or 0) * 3600 + int(minutes) * 60 + int(seconds)


def instant(iso):
    return datetime.datetime.fromisoformat(iso.replace("Z", "+00:00")).timestamp()


def service_now_s(app):
    """The service's clock, in whole seconds, as it answers now."""
    return instant(app.admin("GET", "/admin/status")["now"])


def shown_against_service(app, selector, started_at):
    """Reads the panel's time under `selector` and the item's label between two readings of the
    service's clock; answers (panel, label, earliest, latest) in seconds, the last two the service's
    elapsed time since `started_at` (its own instant) when the reading began and ended."""
    before = service_now_s(app)
    panel = app.execute(f"return document.querySelector({selector!r})?.textContent ?? ''")
    label = app.tray()["label"]
    after = service_now_s(app) + 1
    return seconds_of(panel), seconds_of(label), before - started_at, after - started_at


def agrees(app, selector, started_at):
    """Whether the panel and the label are within a second of the service's elapsed time."""
    panel, label, earliest, latest = shown_against_service(app, selector, started_at)
    return all(earliest - 1 <= shown <= latest + 1 for shown in (panel, label))


def assert_shows_service_time(app, selector, started_at, what):
    # The label is drawn from the shell's own count; wait until it is drawn at all,
    # and, after the service's clock moved, until the app has heard from it.
    wait_for(lambda: agrees(app, selector, started_at), timeout=30, what=f"{what} to match the service")
    panel, label, earliest, latest = shown_against_service(app, selector, started_at)
    assert earliest - 1 <= panel <= latest + 1, (what, "panel", panel, earliest, latest)
    assert earliest - 1 <= label <= latest + 1, (what, "label", label, earliest, latest)


def open_entry(app):
    entries = app.entries(EMAIL)["entries"]
    assert entries and entries[-1]["clock_out_at"] is None, entries
    return entries[-1]


@pytest.mark.parametrize("offsets_ms", [
    [-7 * MINUTE_MS],
    [7 * MINUTE_MS],
    [-HOUR_MS],
    [HOUR_MS],
    [-7 * MINUTE_MS, HOUR_MS],
], ids=["7 min behind", "7 min ahead", "1 h behind", "1 h ahead", "7 min behind, then 1 h ahead mid-shift"])
def test_the_panel_and_the_item_show_the_services_elapsed_time(app, offsets_ms):
    first, *later = offsets_ms
    app.set_service_clock(first)
    app.click_button("Clock in")
    app.wait_text("Start break")
    clock_in = instant(open_entry(app)["clock_in_at"])
    assert_shows_service_time(app, ".worked-time", clock_in, "the shift's time")

    for offset in later:
        app.set_service_clock(offset)
        assert_shows_service_time(app, ".worked-time", clock_in, "the shift's time after the service's clock moved")

    app.punch("Start break")
    app.wait_text("End break")
    break_start = instant(open_entry(app)["breaks"][-1]["started_at"])
    assert_shows_service_time(app, ".break-time", break_start, "the break's time")
    assert app.tray()["label"].startswith("\u2615 ")


FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


@pytest.fixture
def app_on_a_settable_clock(tmp_path):
    """The app alone runs on a wall clock the test sets: libfaketime, preloaded into the app (and
    the web view's processes it starts), reads the machine clock's offset from a file at every
    reading. The monotonic clocks stay true, as they do when a user sets the clock; the service,
    the tray host and the test keep the real time."""
    offset_file = str(tmp_path / "machine-clock-offset")

    def set_machine_clock(offset_s):
        with open(offset_file + ".new", "w") as f:
            f.write(f"{offset_s:+d}\n")
        os.replace(offset_file + ".new", offset_file)

    set_machine_clock(0)
    with signed_in(app_env={"LD_PRELOAD": FAKETIME, "FAKETIME_TIMESTAMP_FILE": offset_file,
                            "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}) as session:
        session.set_machine_clock = set_machine_clock
        yield session


def page_clock_off_s(app):
    """How far the page's wall clock is from the test's, in seconds."""
    return app.page_now() / 1000 - time.time()


@pytest.mark.skipif(not os.path.exists(FAKETIME), reason="needs Debian's faketime")
def test_setting_the_machines_clock_mid_shift_moves_no_shown_time(app_on_a_settable_clock):
    app = app_on_a_settable_clock
    app.set_service_clock(-7 * MINUTE_MS)
    app.click_button("Clock in")
    app.wait_text("Start break")
    clock_in = instant(open_entry(app)["clock_in_at"])
    assert_shows_service_time(app, ".worked-time", clock_in, "the shift's time")

    for offset_s in (3600, -3600, 0):
        app.set_machine_clock(offset_s)
        wait_for(lambda: abs(page_clock_off_s(app) - offset_s) < 60, what=f"the app's clock set {offset_s:+d} s")
        # The label is still drawn (its freshness is the service's time too) and still agrees.
        assert_shows_service_time(app, ".worked-time", clock_in, f"the shift's time with the clock set {offset_s:+d} s")
