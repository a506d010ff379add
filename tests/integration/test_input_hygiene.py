"""Whatever the service sends is shown as text and fits the panel: names with
markup, very long names, right-to-left text and emoji render literally
without widening the 320-pixel panel, and absurd numbers in a time-clock
record give the defaults instead of odd texts."""

import json
import re
import time
from datetime import datetime, timezone

import pytest

from harness import AppSession, wait_for

EMAIL = "ida@acme.test"
PASSWORD = "hygiene first"
LONG = "Supercalifragilisticexpialidocious" * 6
MARKUP = '<b>Bold</b> <img src=x onerror="document.title=\'pwned\'"> &amp; <script>document.title="pwned"</script>'
RTL = "\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 \u202eevil\u202c"
EMOJI = "\U0001F469\u200D\U0001F4BB Caf\u00e9 \u2615\U0001F3F3\uFE0F\u200D\U0001F308" * 4

NAMES = {
    "markup": MARKUP,
    "long": LONG,
    "rtl": RTL,
    "emoji": EMOJI,
}


def layout(app):
    """Width of the window and of the page, and the elements wider than the page."""
    return app.execute("""
        const page = document.scrollingElement;
        const wide = [...document.querySelectorAll('#app *')]
            .filter((e) => e.getBoundingClientRect().right > page.clientWidth + 0.5)
            .map((e) => e.tagName + '.' + e.className);
        return {inner: window.innerWidth, scroll: page.scrollWidth, client: page.clientWidth, wide: wide,
                title: document.title, injected: document.querySelectorAll('#app b, #app img, #app script').length};
    """)


def assert_fits(app):
    size = app.facility("window", "size")["ok"]
    assert size["width"] == 320, size
    shape = layout(app)
    assert shape["inner"] == 320, shape
    assert shape["scroll"] <= shape["client"], shape
    assert shape["wide"] == [], shape
    assert shape["injected"] == 0 and shape["title"] != "pwned", shape


@pytest.mark.parametrize("kind", list(NAMES))
def test_service_texts_render_as_text_and_fit_the_panel(kind):
    name = NAMES[kind]
    with AppSession(devserver=True) as app:
        app.admin("POST", "/admin/workspaces", {"subdomain": "acme", "name": name})
        app.admin("POST", "/admin/workspaces", {"subdomain": "globex", "name": name[::-1]})
        app.admin("POST", "/admin/users", {"email": EMAIL, "password": PASSWORD, "name": name,
                                           "workspaces": ["acme", "globex"], "location_name": name})
        app.show_panel()
        app.find("input[type=email]").send_keys(EMAIL)
        app.click_button("Continue")
        wait_for(lambda: name in app.text(), what="the workspace list")
        assert_fits(app)

        choices = app.find_all("button.workspace-choice")
        assert len(choices) == 2
        [choice] = [c for c in choices if c.property("textContent") == name]
        choice.click()
        app.find("input[type=password]").send_keys(PASSWORD)
        app.click_button("Sign in")
        app.wait_text("Clock in")
        app.click_button("Clock in")
        app.wait_text("Clock out")
        # Workspace and user in the header, and the location: exactly as sent, as text.
        shown = app.execute("return [...document.querySelectorAll('.header-title, .header-subtitle, .location')]"
                            ".map((e) => e.textContent)")
        assert shown.count(name) >= 2, shown
        assert_fits(app)
        assert app.invoke("load_session")["ok"]["workspaceName"] == name


def iso_ago(seconds):
    return datetime.fromtimestamp(time.time() - seconds, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def clock_record(**changes):
    record = {
        "state": "clocked_in",
        "open_entry": {"id": 7, "clock_in_at": iso_ago(3600), "break_started_at": None,
                       "break_minutes_so_far": 0, "location_name": "Dock"},
        "todays_shift": {"location_name": "Dock"},
        "week_summary": {"starts_on": "2025-01-06", "worked_minutes": 60,
                         "days": [{"date": "2025-01-06", "worked_minutes": 60, "entries_count": 1}]},
        "today_worked_seconds": 0,
        "preferences": {"timer_basis": "today"},
        "server_time": "2025-01-06T10:00:00Z",
    }
    for path, value in changes.items():
        target = record
        keys = path.split(".")
        for key in keys[:-1]:
            target = target[int(key)] if isinstance(target, list) else target[key]
        target[int(keys[-1]) if isinstance(target, list) else keys[-1]] = value
    return json.dumps(record)


# Bodies written by hand: 1e999 and -1e999 overflow to infinities in JSON readers.
ABSURD = {
    "negative minutes": clock_record(**{"week_summary.worked_minutes": -90,
                                        "week_summary.days.0.worked_minutes": -30,
                                        "open_entry.break_minutes_so_far": -15,
                                        "today_worked_seconds": -5}),
    "huge numbers": clock_record(**{"week_summary.worked_minutes": 1e308,
                                    "week_summary.days.0.worked_minutes": 1e308,
                                    "week_summary.days.0.entries_count": 1e308,
                                    "open_entry.break_minutes_so_far": 1e308,
                                    "today_worked_seconds": 1e308}),
    "overflowing numbers": clock_record().replace('"worked_minutes": 60,', '"worked_minutes": 1e999,')
                                         .replace('"today_worked_seconds": 0', '"today_worked_seconds": -1e999'),
    "numbers as text": clock_record(**{"week_summary.worked_minutes": "NaN",
                                       "week_summary.days.0.worked_minutes": "Infinity",
                                       "open_entry.break_minutes_so_far": "1e308",
                                       "open_entry.id": "NaN",
                                       "today_worked_seconds": "-Infinity"}),
    "bad dates": clock_record(**{"open_entry.clock_in_at": "not a date",
                                 "week_summary.days.0.date": "2025-13-45"}),
}


def read_week(app):
    app.execute("const row = document.querySelector('.week-row'); if (row && !row.disabled) row.click();")
    return app.text()


@pytest.fixture(scope="module")
def signed_in():
    with AppSession(devserver=True) as app:
        app.add_user(EMAIL, PASSWORD, {"acme": "Acme"}, name="Ida Hygiene")
        app.sign_in(EMAIL, PASSWORD)
        app.wait_text("Clock in")
        yield app


@pytest.mark.parametrize("case", list(ABSURD))
def test_absurd_numbers_from_the_service_give_the_defaults(signed_in, case):
    app = signed_in
    app.clear_faults()
    app.fault("status", "/api/v1/time-clock", method="GET", status=200, body=ABSURD[case])
    app.emit("panel-shown")
    app.wait_text("Working")
    text = read_week(app)
    for junk in ("NaN", "Infinity", "e+", "undefined", "null"):
        assert junk not in text, (junk, text)
    assert not re.search(r"(?<![\w-])-\d", text), text  # no negative durations
    worked = app.execute("const e = document.querySelector('.worked-time'); return e ? e.textContent : null")
    assert worked is None or re.fullmatch(r"(\d{1,3}:)?\d\d:\d\d", worked), worked
    for minutes in re.findall(r"(\d+)h", text):
        assert int(minutes) < 1000, text
    assert_fits(app)
    assert "ok" in app.invoke("get_apns_token")
    app.clear_faults()
