"""The running time in a real tray host (Xfce's panel): on each side of a minute
of the label, across the hour (1:59:5x, then 2:00:0x) and on a break (with its
cup), it reads H:MM:SS, whoever else writes to the item when the app hears the
service. The service's clock is moved to each side; no minute is waited out."""

import datetime
import re
import time

import pytest

from harness import signed_in_session, wait_for

EMAIL = "cal@acme.test"
PASSWORD = "slow river"
RUNNING = re.compile(r"^(\u2615 )?\d+:\d\d:\d\d$")
ELAPSED = re.compile(r"(\d+):(\d\d):(\d\d)$")
HOUR_S = 3600
# Settings of the service's clock tried for one side of a minute: one is lost
# only when the machine stalls past the room left on that side.
ATTEMPTS = 5


@pytest.fixture
def app():
    # The user has picked the label over the picture (Xfce's panel draws no label; the item writes it anyway).
    with signed_in_session(EMAIL, PASSWORD, "Cal Example", tray_host=True, time_in_icon=False) as session:
        yield session


def instant_ms(iso):
    return round(datetime.datetime.fromisoformat(iso.replace("Z", "+00:00")).timestamp() * 1000)


def open_entry(app):
    entries = app.entries(EMAIL)["entries"]
    assert entries and entries[-1]["clock_out_at"] is None, entries
    return entries[-1]


def read_label(app):
    return app.busctl("get-property", app.tray_item_name(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                      "XAyatanaLabel")


def label_seconds(label):
    """The label's running time in seconds; None while it shows none."""
    match = ELAPSED.search(label)
    return int(match[1]) * 3600 + int(match[2]) * 60 + int(match[3]) if match else None


def labels_at(app, started_ms, elapsed_s, side):
    """Sets the service's clock `elapsed_s` after its instant `started_ms` and reads the label as often
    as the bus allows until the app shows that time (a label starting with `side`, an H:MM:SS prefix)
    and has counted a second on from there; answers every read.

    The app counts on by itself between the setting and a read: when the machine stalled so long that
    the first showing of the new time is already past `side`, the clock is set again."""
    seen = []

    def reading(predicate, what):
        try:
            wait_for(predicate, timeout=60, interval=0.05, what=what)
        except AssertionError as error:
            raise AssertionError(f"{error}; read {sorted(set(seen))}") from None
        return seen[-1]

    def shown():
        """Reads the label; answers its running time in seconds, -1 while it shows none."""
        seen.append(read_label(app))
        seconds = label_seconds(seen[-1])
        return -1 if seconds is None else seconds

    for _ in range(ATTEMPTS):
        set_at = time.monotonic()
        # Half a second on, so that the whole seconds shown are not fewer than `elapsed_s`.
        app.set_service_clock(started_ms + elapsed_s * 1000 + 500 - round(time.time() * 1000))
        # What the app showed before it heard is below `elapsed_s`, or (a stalled setting's) ahead of this
        # one; the page knows the service's time to within a second of the Date header it reads.
        first = reading(lambda: elapsed_s <= shown() <= elapsed_s + time.monotonic() - set_at + 2,
                        f"the label to show {elapsed_s} s")
        if first.startswith(side):
            # On hearing the service the page writes the item too: read on past that, to the next second.
            reading(lambda: shown() > label_seconds(first), f"the label to count on from {first}")
            return seen
    raise AssertionError(f"the label never showed {side}x in {ATTEMPTS} settings; read {sorted(set(seen))}")


def test_the_label_reads_h_mm_ss_on_each_side_of_a_minute(app):
    assert app.tray()["label"] == ""
    app.punch("Clock in")
    app.wait_text("Start break")
    clock_in_ms = instant_ms(open_entry(app)["clock_in_at"])
    wait_for(lambda: RUNNING.match(read_label(app)), what="the label to count the shift")
    reads = labels_at(app, clock_in_ms, 2 * HOUR_S - 5, "1:59:5")
    reads += labels_at(app, clock_in_ms, 2 * HOUR_S + 1, "2:00:0")

    app.punch("Start break")
    app.wait_text("End break")
    break_ms = instant_ms(open_entry(app)["breaks"][-1]["started_at"])
    wait_for(lambda: read_label(app).startswith("\u2615 "), what="the label to count the break")
    reads += labels_at(app, break_ms, 55, "\u2615 0:00:5")
    reads += labels_at(app, break_ms, 61, "\u2615 0:01:0")

    # Every read, the item's own ticks and the page's writes alike, is H:MM:SS: never the panel's H:MM, never blank.
    assert all(RUNNING.match(label) for label in reads), sorted(set(reads))
