"""The panel window fits its page: in every view that fits the maximum height,
in light, dark and high contrast, the real window shows no scroll bar along
its right edge (read from the window's pixels under Xvfb)."""

import math
import os
import sys

import pytest

from harness import SOURCE_DIR, AppSession, wait_for
from test_look import DEMO_PASSWORD, start, wait_state

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "desktop"))
from screen_image import load  # noqa: E402

APPEARANCES = [(False, False), (True, False), (False, True), (True, True)]  # (dark, high contrast)
# The columns a scroll bar takes; the page keeps its own boxes (whose light
# borders are near grey) at least 10 pixels from the edge.
EDGE = 9


def grey(pixel):
    r, g, b = pixel
    return max(r, g, b) - min(r, g, b) <= 10 and 60 <= r <= 240


def scroll_bar_columns(path):
    """The columns in the window's right edge holding a vertical run of neutral grey over a third of its height.
    The page's own colours (white, the dark teal-black, teal, amber, the muted greens) are never neutral grey."""
    width, height, data = load(path)
    found = []
    for x in range(max(0, width - EDGE), width):
        run = longest = 0
        for y in range(height):
            at = (y * width + x) * 3
            run = run + 1 if grey(data[at:at + 3]) else 0
            longest = max(longest, run)
        if longest > height / 3:
            found.append((x, longest))
    return found


@pytest.fixture
def app():
    with AppSession(start_app=False) as session:
        yield session


def window_settled(app):
    window = wait_for(lambda: app.panel_window_ids(only_visible=True), what="the panel window")[0]
    content = app.execute("return document.getElementById('app').getBoundingClientRect().height")
    info = app.x11("xwininfo", "-id", window).stdout
    height = int(next(line for line in info.splitlines() if "Height:" in line).split()[-1])
    return height == min(700, max(180, math.ceil(content))) and window


def check_view(app, appearance, name):
    for dark, high_contrast in APPEARANCES:
        appearance.set(dark=dark, high_contrast=high_contrast)
        app.x11("xdotool", "mousemove", "1270", "790")
        window = wait_for(lambda: window_settled(app), what="the window to follow the page's height")
        path = os.path.join(app.root, f"{name}-{int(dark)}{int(high_contrast)}.png")
        app.x11("import", "-window", window, path)
        bars = scroll_bar_columns(path)
        assert not bars, f"{name} (dark={dark}, high contrast={high_contrast}): a scroll bar at {bars}"


def test_no_view_that_fits_shows_a_scroll_bar(app):
    appearance, _ = start(app)
    app.find("input[type=email]")
    check_view(app, appearance, "email")

    app.sign_in("ada@acme.test", DEMO_PASSWORD)
    wait_state(app, "Clocked out")
    check_view(app, appearance, "clocked-out")

    app.click_button("Clock in")
    wait_state(app, "Working")
    check_view(app, appearance, "working")

    app.find(".settings-button").click()
    app.find(".settings-menu")
    check_view(app, appearance, "settings")
    app.find(".settings-button").click()

    app.find(".week-row:enabled").click()
    app.find(".day-list")
    check_view(app, appearance, "week")
