"""The running time in a real tray host (Xfce's panel): across minute boundaries
of the label it reads H:MM:SS every time, whoever else writes to the item."""

import re

import pytest

from harness import AppSession, wait_for

EMAIL = "cal@acme.test"
PASSWORD = "slow river"
RUNNING = re.compile(r"^(\u2615 )?\d+:\d\d:\d\d$")


@pytest.fixture
def app():
    # The user has picked the label over the picture (Xfce's panel draws no label; the item writes it anyway).
    with AppSession(devserver=True, start_app=False, time_in_icon=False) as session:
        session.start_tray_host()
        session.add_user(EMAIL, PASSWORD, {"acme": "Acme"}, name="Cal Example")
        session.launch()
        session.sign_in(EMAIL, PASSWORD)
        session.wait_text("Clock in")
        yield session


def punch_at(app, action, seconds_ago, next_button):
    """Punches with the service's clock set `seconds_ago` back, so the count starts that long ago."""
    app.set_service_clock(-seconds_ago * 1000)
    try:
        app.punch(action)
        app.wait_text(next_button)
    finally:
        app.set_service_clock(0)


def labels_across(app, after):
    """Reads the label as often as the bus allows until it is a second or more into `after`
    (an H:MM:SS prefix); answers every read."""
    name = app.tray_item_name()
    seen = []

    def past():
        seen.append(app.busctl("get-property", name, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                               "XAyatanaLabel"))
        return seen[-1].startswith(after) and not seen[-1].endswith(":00")

    wait_for(past, timeout=60, interval=0.05, what=f"the label to pass {after}")
    return seen


def test_the_label_reads_h_mm_ss_across_minute_boundaries(app):
    assert app.tray()["label"] == ""
    # Clocked in 1 h 59 min 30 s ago: the label turns 2:00:00 some seconds from
    # now, with room for a slow punch before it.
    punch_at(app, "Clock in", 2 * 3600 - 30, "Start break")
    first = labels_across(app, "2:00:0")
    # On a break begun 30 s ago: the break's label turns 0:01:00 some seconds from now.
    punch_at(app, "Start break", 30, "End break")
    second = labels_across(app, "\u2615 0:01:0")

    for seen, before in ((first, "1:59:5"), (second, "\u2615 0:00:5")):
        # Once counting, every read is H:MM:SS: never the panel's H:MM, never blank.
        start = next((i for i, label in enumerate(seen) if label), None)
        assert start is not None, "the label stayed blank"
        counting = seen[start:]
        assert all(RUNNING.match(label) for label in counting), counting
        # The boundary was really crossed while reading, not jumped over.
        assert any(label.startswith(before) for label in counting), counting
