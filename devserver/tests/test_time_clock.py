"""The time-clock record, punches, transitions, idempotency, the rate limit."""

import email.utils
import re
import time
import uuid

import pytest

from conftest import PASSWORD

MINUTE_MS = 60 * 1000
HOUR_MS = 60 * MINUTE_MS
ISO_UTC = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")


def today_at(hour):
    day_ms = 24 * HOUR_MS
    return int(time.time() * 1000) // day_ms * day_ms + hour * HOUR_MS


@pytest.fixture
def ada(acme):
    return acme.sign_in("acme", "ada@acme.test", PASSWORD)


def punch_ok(server, token, action, at_ms=None, punch_id=None):
    if at_ms is not None:
        server.set_clock(at_ms)
    answer = server.punch("acme", token, action, punch_id or str(uuid.uuid4()))
    assert answer.status == 200, answer.text
    return answer.json


def test_a_clocked_out_record_carries_every_member(acme, ada):
    record = acme.time_clock("acme", ada).json
    assert record["state"] == "clocked_out"
    assert record["open_entry"] is None
    assert record["todays_shift"]["location_name"] == "Main Warehouse"
    assert record["today_worked_seconds"] == 0
    assert record["preferences"] == {"timer_basis": "entry"}
    week = record["week_summary"]
    assert week["worked_minutes"] == 0
    assert len(week["days"]) == 7
    for day in week["days"]:
        assert re.match(r"^\d{4}-\d{2}-\d{2}$", day["date"])
        assert day["worked_minutes"] == 0 and day["entries_count"] == 0


def test_a_shift_with_a_break_moves_through_every_state(acme, ada):
    start = today_at(8)
    working = punch_ok(acme, ada, "in", start)
    assert working["state"] == "clocked_in"
    entry = working["open_entry"]
    assert ISO_UTC.match(entry["clock_in_at"])
    assert entry["break_started_at"] is None
    assert entry["break_minutes_so_far"] == 0
    assert entry["location_name"] == "Main Warehouse"
    assert isinstance(entry["id"], int)

    on_break = punch_ok(acme, ada, "break/start", start + 2 * HOUR_MS)
    assert on_break["state"] == "on_break"
    assert ISO_UTC.match(on_break["open_entry"]["break_started_at"])

    acme.set_clock(start + 2 * HOUR_MS + 10 * MINUTE_MS)
    during = acme.time_clock("acme", ada).json
    assert during["open_entry"]["break_minutes_so_far"] == 10  # the running break counts

    back = punch_ok(acme, ada, "break/end", start + 2 * HOUR_MS + 30 * MINUTE_MS)
    assert back["state"] == "clocked_in"
    assert back["open_entry"]["break_started_at"] is None
    assert back["open_entry"]["break_minutes_so_far"] == 30
    assert back["open_entry"]["id"] == entry["id"]

    done = punch_ok(acme, ada, "out", start + 4 * HOUR_MS)
    assert done["state"] == "clocked_out" and done["open_entry"] is None
    worked_s = 3.5 * 3600
    assert abs(done["today_worked_seconds"] - worked_s) <= 2
    today = [d for d in done["week_summary"]["days"] if d["date"] == time.strftime("%Y-%m-%d", time.gmtime())][0]
    assert today["entries_count"] == 1
    assert today["worked_minutes"] in (209, 210)
    assert done["week_summary"]["worked_minutes"] == today["worked_minutes"]

    # A second entry the same day: today_worked_seconds covers only the closed ones.
    again = punch_ok(acme, ada, "in", start + 5 * HOUR_MS)
    assert abs(again["today_worked_seconds"] - worked_s) <= 2
    stored = acme.entries("ada@acme.test")["entries"]
    assert len(stored) == 2
    assert stored[0]["clock_out_at"] is not None and len(stored[0]["breaks"]) == 1
    assert stored[1]["clock_out_at"] is None


def test_clocking_out_on_a_break_ends_the_break(acme, ada):
    start = today_at(8)
    punch_ok(acme, ada, "in", start)
    punch_ok(acme, ada, "break/start", start + HOUR_MS)
    done = punch_ok(acme, ada, "out", start + HOUR_MS + 15 * MINUTE_MS)
    assert done["state"] == "clocked_out"
    breaks = acme.entries("ada@acme.test")["entries"][0]["breaks"]
    assert breaks[0]["ended_at"] is not None


@pytest.mark.parametrize("setup, action, message", [
    ([], "out", "You are not clocked in."),
    ([], "break/start", "You are not clocked in."),
    ([], "break/end", "No break is running."),
    (["in"], "in", "You are already clocked in."),
    (["in"], "break/end", "No break is running."),
    (["in", "break/start"], "in", "You are already clocked in."),
    (["in", "break/start"], "break/start", "A break is already running."),
])
def test_illegal_transitions_are_refused_and_change_nothing(acme, ada, setup, action, message):
    for step in setup:
        punch_ok(acme, ada, step)
    before = acme.entries("ada@acme.test")
    answer = acme.punch("acme", ada, action, str(uuid.uuid4()))
    assert answer.status == 422
    assert answer.json["error"] == {"code": "invalid_transition", "message": message}
    assert acme.entries("ada@acme.test") == before


def test_a_repeated_punch_id_is_recorded_once(acme, ada):
    punch_id = str(uuid.uuid4())
    first = punch_ok(acme, ada, "in", punch_id=punch_id)
    repeat = punch_ok(acme, ada, "in", punch_id=punch_id)
    assert repeat["state"] == "clocked_in"
    assert repeat["open_entry"]["id"] == first["open_entry"]["id"]

    # Replaying an older id later answers the current record, recording nothing.
    on_break = punch_ok(acme, ada, "break/start")
    replay = punch_ok(acme, ada, "in", punch_id=punch_id)
    assert replay["state"] == "on_break"
    assert replay["open_entry"] == on_break["open_entry"]

    stored = acme.entries("ada@acme.test")
    assert len(stored["entries"]) == 1
    assert len(stored["entries"][0]["breaks"]) == 1
    assert [p["action"] for p in stored["punches"]] == ["in", "break/start"]


def test_punch_ids_belong_to_their_user(acme, ada):
    sam = acme.sign_in("acme", "sam@example.test", PASSWORD)
    shared_id = str(uuid.uuid4())
    punch_ok(acme, ada, "in", punch_id=shared_id)
    assert punch_ok(acme, sam, "in", punch_id=shared_id)["state"] == "clocked_in"
    assert len(acme.entries("sam@example.test")["entries"]) == 1


def test_workspaces_keep_separate_clocks(acme):
    sam_acme = acme.sign_in("acme", "sam@example.test", PASSWORD)
    sam_globex = acme.sign_in("globex", "sam@example.test", PASSWORD)
    assert acme.punch("acme", sam_acme, "in", str(uuid.uuid4())).json["state"] == "clocked_in"
    assert acme.time_clock("globex", sam_globex).json["state"] == "clocked_out"


@pytest.mark.parametrize("method, path, body, field", [
    ("POST", "/api/v1/time-clock/in", {"client_punch_id": 7, "source": "desktop"}, "client_punch_id"),
    ("POST", "/api/v1/time-clock/in", {"client_punch_id": "x", "source": ["desktop"]}, "source"),
    ("PUT", "/api/v1/me/preferences", {"timer_basis": "week"}, "timer_basis"),
    ("PUT", "/api/v1/me/preferences", {}, "timer_basis"),
    ("POST", "/api/v1/devices", {"platform": "macos"}, "expo_token"),
    ("DELETE", "/api/v1/devices", {"expo_token": ""}, "expo_token"),
])
def test_bad_input_gets_a_message_and_field_errors(acme, ada, method, path, body, field):
    answer = acme.call(acme.host("acme"), method, path, body, token=ada)
    assert answer.status == 422, answer.text
    assert answer.json["message"]
    assert isinstance(answer.json["errors"][field], list) and answer.json["errors"][field][0]


@pytest.mark.parametrize("raw", ["{not json", "[1, 2]", "\"text\""])
def test_a_body_that_is_not_a_json_object_is_refused(acme, ada, raw):
    answer = acme.call(acme.host("acme"), "POST", "/api/v1/time-clock/in", raw_body=raw, token=ada)
    assert answer.status == 422
    assert "body" in answer.json["errors"]
    assert acme.entries("ada@acme.test")["entries"] == []


def test_the_timer_basis_is_stored_and_returned_in_the_record(acme, ada):
    answer = acme.call(acme.host("acme"), "PUT", "/api/v1/me/preferences", {"timer_basis": "today"}, token=ada)
    assert answer.status == 200
    assert acme.time_clock("acme", ada).json["preferences"] == {"timer_basis": "today"}


def test_the_punch_rate_limit_answers_429_with_retry_after(acme, ada):
    acme.admin_ok("POST", "/admin/rate-limit", {"punches_per_minute": 2})
    first_id = str(uuid.uuid4())
    punch_ok(acme, ada, "in", punch_id=first_id)
    punch_ok(acme, ada, "break/start")

    limited = acme.punch("acme", ada, "break/end", str(uuid.uuid4()))
    assert limited.status == 429
    assert limited.json["error"]["code"] == "rate_limited"
    assert 1 <= int(limited.header("Retry-After")) <= 60
    assert acme.time_clock("acme", ada).json["state"] == "on_break"

    # A repeated punch is not a new punch: it is answered, not limited.
    assert acme.punch("acme", ada, "in", first_id).status == 200
    # Other users have their own allowance.
    sam = acme.sign_in("acme", "sam@example.test", PASSWORD)
    assert acme.punch("acme", sam, "in", str(uuid.uuid4())).status == 200

    acme.admin_ok("POST", "/admin/rate-limit", {"punches_per_minute": 0})
    assert acme.punch("acme", ada, "break/end", str(uuid.uuid4())).status == 200


SHIFTS_MS = [0, -7 * MINUTE_MS, 7 * MINUTE_MS, -HOUR_MS, HOUR_MS, -30 * 24 * HOUR_MS]


@pytest.mark.parametrize("shift_ms", SHIFTS_MS)
@pytest.mark.parametrize("call", ["record", "unknown route", "refused token", "injected fault"])
def test_every_answer_is_dated_by_the_services_own_clock(acme, ada, shift_ms, call):
    acme.set_clock(time.time() * 1000 + shift_ms)
    if call == "injected fault":
        acme.admin_ok("POST", "/admin/faults", {"path": "/api/v1/time-clock", "kind": "status", "status": 503,
                                               "count": 1})
    before_s = int(time.time() + shift_ms / 1000)
    answer = {
        "record": lambda: acme.time_clock("acme", ada),
        "unknown route": lambda: acme.call(acme.host("acme"), "GET", "/api/v1/nowhere", token=ada),
        "refused token": lambda: acme.time_clock("acme", "not-a-token"),
        "injected fault": lambda: acme.time_clock("acme", ada),
    }[call]()
    after_s = int(time.time() + shift_ms / 1000) + 1
    date = answer.header("Date")
    assert re.fullmatch(r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT", date), date
    dated_s = email.utils.parsedate_to_datetime(date).timestamp()
    assert before_s <= dated_s <= after_s
