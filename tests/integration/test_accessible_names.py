"""What assistive technology reads from the panel, over AT-SPI from the real
web view: the timer-basis radios are named by their label and described by
their explanation, and the page has no live region: what changes is told
through the shell's announcer, and the ticking times are never told."""

import json
import os
import re

import pytest

from harness import AppSession, wait_for
from test_look import DEMO_PASSWORD, wait_state

TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_tree.py")


def tree(app):
    """Every node of the session's accessibility tree."""
    return json.loads(app.x11("/usr/bin/python3", TREE).stdout)


def live(node):
    return node["attributes"].get("container-live", "off") != "off" or node["attributes"].get("live", "off") != "off"


@pytest.fixture
def app():
    # The accessibility bridge is on here, unlike in the other tests.
    with AppSession(start_app=False, env={"NO_AT_BRIDGE": "0"}) as session:
        yield session


def test_radio_names_descriptions_and_no_live_region(app):
    app.start_devserver(demo=True)
    app.launch()
    app.show_panel()
    app.sign_in("ada@acme.test", DEMO_PASSWORD)
    wait_state(app, "Clocked out")
    app.click_button("Clock in")
    wait_state(app, "Working")
    app.find(".settings-button").click()
    app.find(".settings-menu")

    nodes = wait_for(lambda: (lambda t: t if any(n["role"] == "radio button" for n in t) else None)(tree(app)),
                     what="the radios in the accessibility tree")
    radios = [(n["name"], n["description"]) for n in nodes if n["role"] == "radio button"]
    assert radios == [
        ("Since you clocked in", "Starts from zero each time you clock in."),
        ("Everything worked today", "Adds up every clock-in today, so clocking out for lunch does not reset it."),
    ]

    # What changes is told through the shell's announcer, not by a live region of the page.
    regions = [n for n in nodes if live(n)]
    assert regions == []
    # The running time is in the tree, outside any live region.
    times = [n for n in nodes if re.fullmatch(r"\d\d:\d\d(:\d\d)?", n["text"] or "")]
    assert times and not any(live(n) for n in times)
