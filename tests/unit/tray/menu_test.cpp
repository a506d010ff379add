/*
 * Checks the tray menu as plain data, from the model to the effects of a pick. status_menu_entries
 * turns a MenuModel into a list of entries, and handle_menu_event takes the id of a picked entry
 * and acts through MenuCommands, here a fake whose parts write to one Journal, so the order of
 * effects counts. Between them sit the rules for when the spoken time and the shape of the menu
 * count as changed. The last tests cover changes in the machine's surroundings: a filter picks the
 * ones that matter, and on_world_change passes them to the tray model and the panel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <tuple>

#include "panel_window/positioning.h"
#include "shell/world_changes.h"
#include "tray/status_menu.h"
#include "tray/time_in_icon.h"
#include "tray/tray_model.h"
#include "support/tray_fakes.h"

namespace vantro {
namespace {

using namespace testing_fakes;
using Entries = std::vector<std::string>;

/** A running time as the ticker writes it. */
std::optional<RunningTime> t(const char* text) { return RunningTime::read(text); }

/** "label" for an enabled item, "(label)" for a disabled one, "[x] label" for a check item, "--" for a separator. */
Entries shown(const std::vector<MenuEntry>& entries) {
  Entries out;
  for (const MenuEntry& entry : entries) {
    if (entry.kind == MenuEntry::Kind::separator) {
      out.push_back("--");
      continue;
    }
    std::string text = entry.text;
    // The mark goes on before the brackets, so a disabled check item would read "([x] label)".
    if (entry.kind == MenuEntry::Kind::check_item) text = (entry.checked ? "[x] " : "[ ] ") + text;
    out.push_back(entry.enabled ? text : "(" + text + ")");
  }
  return out;
}

struct MenuCase {
  const char* name;
  MenuModel model;
  Entries expected;
};

TEST(StatusMenuEntries, TellTheStateAndOfferThePunchesItAllows) {
  // The same closing entries follow in every state; the state decides just the lines before them.
  const Entries tail = {"Open Vantro", "--", "[ ] Show Time in Icon", "[ ] Open at Login", "--", "Quit Vantro"};
  const auto with_tail = [&](Entries head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The state picks the lines, a missing time drops the dot along with it, and a false second
  // field disables the punches without removing them. With clocked_in, false and 0:00:05 the
  // working line stays enabled, and both punches after it come out in brackets.
  const MenuCase cases[] = {
      {"signed out", {ClockState::signed_out, true, std::nullopt, false}, with_tail({"Signed out", "Sign In\u2026"})},
      {"clocked out", {ClockState::clocked_out, true, std::nullopt, false}, with_tail({"Clocked out", "Clock In"})},
      {"working", {ClockState::clocked_in, true, t("2:15:07"), false},
       with_tail({"Working \u00b7 2:15:07", "Start Break\u2026", "Clock Out\u2026"})},
      {"on break, the cup left to the status item", {ClockState::on_break, true, t("\u2615 0:12:40"), false},
       with_tail({"On break \u00b7 0:12:40", "End Break\u2026", "Clock Out\u2026"})},
      {"working, time hidden while stale", {ClockState::clocked_in, true, std::nullopt, false},
       with_tail({"Working", "Start Break\u2026", "Clock Out\u2026"})},
      {"busy or rate-limited: punches shown disabled", {ClockState::clocked_in, false, t("0:00:05"), false},
       with_tail({"Working \u00b7 0:00:05", "(Start Break\u2026)", "(Clock Out\u2026)"})},
      {"clocked out and busy", {ClockState::clocked_out, false, std::nullopt, false},
       with_tail({"Clocked out", "(Clock In)"})},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(status_menu_entries(c.model)), c.expected) << c.name;
}

TEST(StatusMenuEntries, TheStatusLineIsSpokenWithTheTimeItWasFirstReadWith) {
  const auto spoken = [](const MenuModel& model) { return status_menu_entries(model).front().spoken; };
  MenuModel working{ClockState::clocked_in, true, t("2:15:07"), false};
  // Two seconds behind the running time, so a mix-up shows: the spoken text must take 2:15:05
  // while the visible text takes 2:15:07.
  working.spoken_running = t("2:15:05");
  MenuModel on_break{ClockState::on_break, true, t("\u2615 0:12:40"), false};
  on_break.spoken_running = on_break.running;
  EXPECT_EQ(spoken(working), "Working, 2:15:05");
  // The cup is left out of speech, as it is from the visible line.
  EXPECT_EQ(spoken(on_break), "On break, 0:12:40");
  EXPECT_EQ(spoken(MenuModel{ClockState::clocked_out, true, std::nullopt, false}), "Clocked out");
  EXPECT_EQ(spoken(MenuModel{ClockState::signed_out, true, std::nullopt, false}), "Signed out");
  EXPECT_EQ(status_menu_entries(working).front().text, "Working \u00b7 2:15:07") << "the line itself ticks";
}

TEST(SpokenRunning, KeptWhileTheMenuIsOpenUntilTheLineChangesMoreThanItsTime) {
  MenuModel shown{ClockState::clocked_in, true, t("2:15:07"), false};
  shown.spoken_running = t("2:15:07");
  const auto now = [&](ClockState state, std::optional<RunningTime> running) {
    MenuModel model = shown;
    model.state = state;
    model.running = std::move(running);
    // Dropped, so a kept time can have come only from the model on show and not from this copy of
    // it.
    model.spoken_running.reset();
    return model;
  };
  // Each row gives the next model, whether the menu is open and the time to speak. The old time
  // stays only if the menu is open, the state is the same and both models have a time. So 2:15:07
  // is still spoken at 2:15:08 while the menu is open, but once it is closed 2:15:08 is taken.
  const std::tuple<const char*, MenuModel, bool, std::optional<RunningTime>> cases[] = {
      {"open, a second later: what was read stays", now(ClockState::clocked_in, t("2:15:08")), true, t("2:15:07")},
      {"open, the punches busy: stays", [&] { auto m = now(ClockState::clocked_in, t("2:15:09")); m.punchable = false; return m; }(),
       true, t("2:15:07")},
      {"closed: the time now", now(ClockState::clocked_in, t("2:15:08")), false, t("2:15:08")},
      {"open, a break began: the break's time", now(ClockState::on_break, t("\u2615 0:00:01")), true,
       t("\u2615 0:00:01")},
      {"open, clocked out elsewhere: no time", now(ClockState::clocked_out, std::nullopt), true, std::nullopt},
      {"open, the time went stale: none", now(ClockState::clocked_in, std::nullopt), true, std::nullopt},
  };
  for (const auto& [what, model, open, expected] : cases) EXPECT_EQ(spoken_running(shown, model, open), expected) << what;

  // Here the model on show has no time, so there is nothing to keep and 2:16:00 is taken even with
  // the menu open.
  MenuModel stale = now(ClockState::clocked_in, std::nullopt);
  EXPECT_EQ(spoken_running(stale, now(ClockState::clocked_in, t("2:16:00")), true), t("2:16:00"))
      << "a time that comes back is new";
}

TEST(StatusMenuEntries, LoginCheckMarkFollowsTheLoginItem) {
  for (bool login_on : {false, true}) {
    MenuModel model;
    model.login_on = login_on;
    auto entries = status_menu_entries(model);
    auto login = std::find_if(entries.begin(), entries.end(), [](const MenuEntry& e) { return e.id == "toggle-login"; });
    ASSERT_NE(login, entries.end());
    EXPECT_EQ(*login, (MenuEntry{MenuEntry::Kind::check_item, "toggle-login", "Open at Login", true, login_on}));
    EXPECT_EQ(entries.back(), (MenuEntry{MenuEntry::Kind::item, "quit", "Quit Vantro", true, false}));
  }
}

TEST(StatusMenuEntries, TimeInIconMarkFollowsTheModel) {
  for (bool shown : {false, true}) {
    MenuModel model;
    model.time_in_icon = shown;
    // The opposite of the other mark, so reading the wrong field for either entry fails in both
    // rounds.
    model.login_on = !shown;
    auto entries = status_menu_entries(model);
    auto time = std::find_if(entries.begin(), entries.end(),
                             [](const MenuEntry& e) { return e.id == "toggle-time-in-icon"; });
    ASSERT_NE(time, entries.end());
    EXPECT_EQ(*time, (MenuEntry{MenuEntry::Kind::check_item, "toggle-time-in-icon", "Show Time in Icon", true, shown}));
    EXPECT_EQ(*(time + 1), (MenuEntry{MenuEntry::Kind::check_item, "toggle-login", "Open at Login", true, !shown}));
  }
}

/** What a menu pick reaches, as each test sets it; quits are recorded. */
class FakeMenuCommands final : public MenuCommands {
 public:
  EventSink* events() const override { return sink; }
  PanelWindow* panel() const override { return window; }
  const TrayPositioner& positioner() const override { return item_place; }
  LoginItem* login_item() const override { return login; }
  TimeInIconChoice* time_in_icon() const override { return choice; }
  void quit(int status) override { exits.push_back(status); }

  // Null means the application lacks that part; a test sets what it needs, and handle_menu_event
  // has to cope with the rest.
  EventSink* sink = nullptr;
  PanelWindow* window = nullptr;
  TrayPositioner item_place;
  LoginItem* login = nullptr;
  TimeInIconChoice* choice = nullptr;
  std::vector<int> exits;
};

TEST(HandleMenuEvent, ShowTimeInIconPicksTheOppositeOfWhatShows) {
  TrayModel tray;
  struct ToldWhere : TrayReader {
    std::vector<bool> told;
    void show(const TrayShown& shown) override { told.push_back(shown.time_in_icon); }
  } where;
  TimeInIconChoice choice(nullptr, tray);
  tray.add_reader(where);
  std::vector<bool>& told = where.told;
  Journal journal;
  FakeLoginItem login(journal);
  FakeMenuCommands commands;
  commands.login = &login;
  handle_menu_event(commands, "toggle-time-in-icon");  // no tray yet: nothing
  commands.choice = &choice;
  handle_menu_event(commands, "toggle-time-in-icon");
  handle_menu_event(commands, "toggle-time-in-icon");
  // Two entries for three picks: the one without a choice did nothing, and joining as a reader
  // told nothing. The time starts out shown, so the first real pick gives false and the second
  // true.
  EXPECT_EQ(told, (std::vector<bool>{false, true}));
  EXPECT_TRUE(choice.picked());
  EXPECT_TRUE(journal.entries.empty()) << "the login item was touched";
}

TEST(MenuShapeEqual, OnlyKindsAndIdsInOrderCount) {
  MenuModel working;
  working.state = ClockState::clocked_in;
  working.running = t("2:15:07");
  // The time, punchable and the login mark differ, which alters how entries look but not which
  // ones there are.
  MenuModel later = working;
  later.running = t("2:15:08");
  later.punchable = false;
  later.login_on = true;
  // Has as many entries as working, so the id of the break punch, and not the count, tells them
  // apart.
  MenuModel on_break = working;
  on_break.state = ClockState::on_break;
  auto reordered = status_menu_entries(working);
  std::swap(reordered[1], reordered[2]);
  auto retyped = status_menu_entries(working);
  retyped[1].kind = MenuEntry::Kind::check_item;

  const std::vector<std::tuple<const char*, std::vector<MenuEntry>, bool>> cases = {
      {"labels, enabled and marks changed", status_menu_entries(later), true},
      {"another punch in the same place", status_menu_entries(on_break), false},
      {"fewer entries", status_menu_entries(MenuModel{}), false},
      {"the same entries reordered", reordered, false},
      {"an entry of another kind", retyped, false},
      {"nothing", {}, false},
  };
  for (const auto& [what, other, equal] : cases) {
    // Compared both ways round: a check that ran along just one list would pass an empty or
    // shorter one from one side.
    EXPECT_EQ(menu_shape_equal(status_menu_entries(working), other), equal) << what;
    EXPECT_EQ(menu_shape_equal(other, status_menu_entries(working)), equal) << what;
  }
}

TEST(ClockStateNames, OnlyTheFourNamesAreStates) {
  EXPECT_EQ(clock_state_from_name("signed_out"), ClockState::signed_out);
  EXPECT_EQ(clock_state_from_name("clocked_out"), ClockState::clocked_out);
  EXPECT_EQ(clock_state_from_name("clocked_in"), ClockState::clocked_in);
  EXPECT_EQ(clock_state_from_name("on_break"), ClockState::on_break);
  // Names have to match exactly: a capital, a missing underscore or the menu's own word for
  // clocked_in is no state.
  for (const char* other : {"", "Clocked_in", "working", "signedout"}) EXPECT_FALSE(clock_state_from_name(other)) << other;
}

struct ToggleCase {
  const char* name;
  bool enabled;
  bool query_fails;
  Entries calls;
};

TEST(HandleMenuEvent, ToggleLoginTurnsTheLoginItemOverOrOnWhenUnknown) {
  const ToggleCase cases[] = {
      {"off turns on", false, false, {"login:on"}},
      {"on turns off", true, false, {"login:off"}},
      {"failed query turns on", true, true, {"login:on"}},
  };
  for (const auto& c : cases) {
    Journal journal;
    FakeLoginItem login(journal);
    login.enabled = c.enabled;
    // In the third case the item is on but cannot be asked, and it must be turned on, not off: a
    // failed query counts as off.
    login.query_fails = c.query_fails;
    FakeMenuCommands commands;
    commands.login = &login;
    handle_menu_event(commands, "toggle-login");
    EXPECT_EQ(journal.entries, c.calls) << c.name;
  }
}

TEST(HandleMenuEvent, QuitEndsWithStatusZeroAndUnknownIdsDoNothing) {
  Journal journal;
  FakeLoginItem login(journal);
  FakePanel panel(journal);
  FakeEvents events(journal);
  FakeMenuCommands commands;
  commands.login = &login;
  commands.window = &panel;
  commands.sink = &events;
  // Some are near misses: "Quit" differs from "quit" by a capital, "toggle_login" from
  // "toggle-login" by an underscore.
  for (const char* id : {"", "Quit", "toggle_login", "separator", "keep-working", "punch-out"})
    handle_menu_event(commands, id);
  EXPECT_TRUE(commands.exits.empty());
  EXPECT_TRUE(journal.entries.empty());
  handle_menu_event(commands, "quit");
  EXPECT_EQ(commands.exits, std::vector<int>{0});
}

struct CommandCase {
  const char* id;
  Entries journal;
};

// The order inside a list is part of the rule. A confirmation goes out before the panel is moved
// and shown, and panel-shown comes last, after the focus. The ways of opening the panel share the
// same four closing entries.
const CommandCase kMenuCommands[] = {
    // Clocking in is never asked: the panel punches, shown or not.
    {"punch-in", {"emit:tray-punch:{\"action\":\"in\"}"}},
    {"confirm-out", {"emit:tray-confirm:{\"action\":\"out\"}", "move:870,0", "show", "focus", "emit:panel-shown:null"}},
    {"confirm-break-start",
     {"emit:tray-confirm:{\"action\":\"break/start\"}", "move:870,0", "show", "focus", "emit:panel-shown:null"}},
    {"confirm-break-end",
     {"emit:tray-confirm:{\"action\":\"break/end\"}", "move:870,0", "show", "focus", "emit:panel-shown:null"}},
    {"sign-in", {"move:870,0", "show", "focus", "emit:panel-shown:null"}},
    {"open", {"move:870,0", "show", "focus", "emit:panel-shown:null"}},
    // The status line can be reached (and so read); picked, it opens the panel.
    {"status", {"move:870,0", "show", "focus", "emit:panel-shown:null"}},
};

/** What `id` does to a panel with the item at the top right, told through `events` (maybe none). */
Entries picked(const char* id, bool with_events) {
  Journal journal;
  FakePanel panel(journal);
  FakeEvents events(journal);
  FakeMenuCommands commands;
  commands.window = &panel;
  if (with_events) commands.sink = &events;
  commands.item_place.record({1000, 0, 60, 28});
  handle_menu_event(commands, id);
  return journal.entries;
}

TEST(HandleMenuEvent, PunchesGoToThePanelAndConfirmationsOpenItAsking) {
  for (const auto& c : kMenuCommands) EXPECT_EQ(picked(c.id, true), c.journal) << c.id;
}

TEST(HandleMenuEvent, WithoutAnEventSinkOnlyTheTellingIsLeftOut) {
  for (const auto& c : kMenuCommands) {
    // Built from the same table by leaving out the emitted entries. confirm-out keeps move, show
    // and focus, while punch-in keeps nothing, since its whole effect is the event.
    Entries untold;
    std::ranges::copy_if(c.journal, std::back_inserter(untold),
                         [](const std::string& entry) { return !entry.starts_with("emit:"); });
    EXPECT_EQ(picked(c.id, false), untold) << c.id;
  }
}

TEST(WorldChangeFilter, OnlyTheEdgesBackToNormalAskForARefresh) {
  WorldChangeFilter watch;
  // A resume counts only after the suspend it ends.
  EXPECT_EQ(watch.sleep_reported(false), std::nullopt);
  EXPECT_EQ(watch.sleep_reported(true), std::nullopt);
  EXPECT_EQ(watch.sleep_reported(false), WorldChange::resumed);
  EXPECT_EQ(watch.sleep_reported(false), std::nullopt);

  // The first report sets the start; "available again" is the only edge that counts.
  EXPECT_EQ(watch.network_reported(true), std::nullopt);
  EXPECT_EQ(watch.network_reported(true), std::nullopt);
  EXPECT_EQ(watch.network_reported(false), std::nullopt);
  EXPECT_EQ(watch.network_reported(true), WorldChange::network_back);

  // A fresh filter, because the first report can be given only once. Starting offline asks for
  // nothing, yet the next true is already an edge.
  WorldChangeFilter starts_offline;
  EXPECT_EQ(starts_offline.network_reported(false), std::nullopt);
  EXPECT_EQ(starts_offline.network_reported(true), WorldChange::network_back);

  EXPECT_EQ(watch.lock_reported(false), std::nullopt);
  EXPECT_EQ(watch.lock_reported(true), std::nullopt);
  EXPECT_EQ(watch.lock_reported(true), std::nullopt);
  EXPECT_EQ(watch.lock_reported(false), WorldChange::unlocked);
}

/** The running time the tray shows, each time it changed, in the shared journal. */
class JournalTray : public TrayReader {
 public:
  explicit JournalTray(Journal& journal) : journal_(journal) {}
  void show(const TrayShown& shown) override {
    // A hidden time is written as "none", so hiding it can be told apart from no call at all.
    journal_.entries.push_back("tray:" + (shown.running ? shown.running->text() : std::string("none")));
  }

 private:
  Journal& journal_;
};

TEST(OnWorldChange, TellsThePanelAndHidesARunningTimeThatWentStaleInSleep) {
  struct Case {
    const char* name;
    WorldChange change;
    TrayClockValues values;
    Entries expected;
  };
  // A fixed moment in milliseconds, passed in as the present. The cases count back from it: a
  // start 3'660'000 earlier is 61 minutes, shown as 1:01:00, and 3'600'000 earlier is the 1:00:00
  // already on show, so that fresh case tells the tray's reader nothing.
  const std::int64_t now = 10'000'000;
  // The last value is how long the time stays fresh: now - 1 has passed, now + 1 has not. Only a
  // resume works the time out again. Network back leaves even a stale one alone, and unlocking
  // does not replace 1:00:00, although counting from 0 would give 10'000 seconds, or 2:46:40.
  const Case cases[] = {
      {"resume, stale", WorldChange::resumed, {true, false, now - 3'600'000, 0, now - 1},
       {"tray:none", "emit:refresh-now:{\"reason\":\"resume\"}"}},
      {"resume, still fresh: the same hour", WorldChange::resumed, {true, false, now - 3'600'000, 0, now + 1},
       {"emit:refresh-now:{\"reason\":\"resume\"}"}},
      {"resume, a minute slept while counting", WorldChange::resumed, {true, false, now - 3'660'000, 0, now + 1},
       {"tray:1:01:00", "emit:refresh-now:{\"reason\":\"resume\"}"}},
      {"resume, nothing running", WorldChange::resumed, {false, false, 0, 0, now - 1},
       {"tray:none", "emit:refresh-now:{\"reason\":\"resume\"}"}},
      {"network back, stale", WorldChange::network_back, {true, false, 0, 0, now - 1},
       {"emit:refresh-now:{\"reason\":\"network\"}"}},
      {"unlocked", WorldChange::unlocked, {true, false, 0, 0, now + 1}, {"emit:refresh-now:{\"reason\":\"unlock\"}"}},
  };
  for (const auto& c : cases) {
    Journal journal;
    FakeEvents events(journal);
    TrayModel tray;
    tray.show_time("1:00:00");  // what the ticker showed before the machine slept
    JournalTray shown(journal);
    // Joins after the time is set, so the 1:00:00 itself is not in the journal.
    tray.add_reader(shown);
    AppHandle app;
    app.tray = &tray;
    app.events = &events;
    TrayClockState clock;
    clock.values = c.values;
    on_world_change(app, clock, c.change, now);
    // On a resume the tray comes first, so a stale time is gone before the panel is told to
    // refresh.
    EXPECT_EQ(journal.entries, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vantro
