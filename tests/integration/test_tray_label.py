"""The running time in a real tray host (Xfce's panel): across minute boundaries
of the label it reads H:MM:SS every time, whoever else writes to the item."""

import re

import pytest

from harness import signed_in_session, wait_for

EMAIL = "cal@acme.test"
PASSWORD = "slow river"
RUNNING = re.compile(r"^(\u2615 )?\d+:\d\d:\d\d$")
ELAPSED = re.compile(r"(\d+):(\d\d):(\d\d)$")


@pytest.fixture
def app():
    # The user has picked the label over the picture (Xfce's panel draws no label; the item writes it anyway).
    with signed_in_session(EMAIL, PASSWORD, "Cal Example", tray_host=True, time_in_icon=False) as session:
        session.service_offset_ms = 0
        yield session


def punch_at(app, action, seconds_ago, next_button):
    """Punches with the service's clock set `seconds_ago` back, so the count starts that long ago."""
    app.set_service_clock(app.service_offset_ms - seconds_ago * 1000)
    try:
        app.punch(action)
        app.wait_text(next_button)
    finally:
        app.set_service_clock(app.service_offset_ms)


def read_label(app):
    return app.busctl("get-property", app.tray_item_name(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                      "XAyatanaLabel")


def label_seconds(app):
    """The label's running time in seconds (0 while it shows none)."""
    match = ELAPSED.search(read_label(app))
    return int(match[1]) * 3600 + int(match[2]) * 60 + int(match[3]) if match else 0


def near_the_minute(app, at_least_s, seconds_before=6):
    """Once the label shows `at_least_s` or more, moves the service's clock on until it is `seconds_before`
    short of its next minute (the app hears of it at once), rather than waiting for the minute. (The punch's
    own answer carried the clock set back: the label counts from there until the app hears the service again.)"""
    wait_for(lambda: label_seconds(app) >= at_least_s, what=f"the label to show {at_least_s} s")
    step_s = 60 - label_seconds(app) % 60 - seconds_before
    if step_s > 0:
        app.service_offset_ms += step_s * 1000
        app.set_service_clock(app.service_offset_ms)


def labels_across(app, after):
    """Reads the label as often as the bus allows until it is a second or more into `after`
    (an H:MM:SS prefix); answers every read."""
    seen = []

    def past():
        seen.append(read_label(app))
        return seen[-1].startswith(after) and not seen[-1].endswith(":00")

    try:
        wait_for(past, timeout=30, interval=0.05, what=f"the label to pass {after}")
    except AssertionError as error:
        raise AssertionError(f"{error}; read {sorted(set(seen))}") from None
    return seen


def test_the_label_reads_h_mm_ss_across_minute_boundaries(app):
    assert app.tray()["label"] == ""
    # Clocked in 1 h 59 min 30 s ago, with room for a slow punch: the service's
    # clock then brings the label a few seconds short of 2:00:00.
    punch_at(app, "Clock in", 2 * 3600 - 30, "Start break")
    near_the_minute(app, 2 * 3600 - 30)
    first = labels_across(app, "2:00:0")
    # On a break begun 30 s ago: the break's label turns 0:01:00 a few seconds on.
    punch_at(app, "Start break", 30, "End break")
    near_the_minute(app, 30)
    second = labels_across(app, "\u2615 0:01:0")

    for seen, before in ((first, "1:59:5"), (second, "\u2615 0:00:5")):
        # Once counting, every read is H:MM:SS: never the panel's H:MM, never blank.
        start = next((i for i, label in enumerate(seen) if label), None)
        assert start is not None, "the label stayed blank"
        counting = seen[start:]
        assert all(RUNNING.match(label) for label in counting), counting
        # The boundary was really crossed while reading, not jumped over.
        assert any(label.startswith(before) for label in counting), counting
