/*
 * Checks both ends of the status menu: status_menu_entries builds the entries from the login
 * state, and handle_menu_event acts on the id of a chosen entry. The ids "toggle-login" and "quit"
 * tie the two together. The fake login item writes its changes to a Journal, which the tests
 * compare.
 */
#include <gtest/gtest.h>

#include "panel_window/status_menu.h"
#include "tray_fakes.h"

namespace vantro {
namespace {

using namespace testing_fakes;
using Entries = std::vector<std::string>;

TEST(StatusMenuEntries, LoginCheckMarkFollowsTheLoginItem) {
  for (bool login_on : {false, true}) {
    auto entries = status_menu_entries(login_on);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0],
              (MenuEntry{MenuEntry::Kind::check_item, "toggle-login", "Open at Login", true, login_on}));
    EXPECT_EQ(entries[1].kind, MenuEntry::Kind::separator);
    EXPECT_EQ(entries[2], (MenuEntry{MenuEntry::Kind::item, "quit", "Quit Vantro", true, false}));
  }
}

struct ToggleCase {
  const char* name;
  bool enabled;
  bool query_fails;
  Entries calls;
};

// A failed query counts as off: the third row has the item enabled and still expects "login:on".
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
    login.query_fails = c.query_fails;
    AppHandle app;
    app.login_item = &login;
    handle_menu_event(app, "toggle-login");
    EXPECT_EQ(journal.entries, c.calls) << c.name;
  }
}

TEST(HandleMenuEvent, QuitEndsWithStatusZeroAndUnknownIdsDoNothing) {
  Journal journal;
  FakeLoginItem login(journal);
  std::vector<int> exits;
  AppHandle app;
  app.login_item = &login;
  app.quit = [&](int status) { exits.push_back(status); };
  // Ids must match exactly, so a capital letter or an underscore in place of the hyphen does
  // nothing.
  for (const char* id : {"", "Quit", "toggle_login", "separator"}) handle_menu_event(app, id);
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(journal.entries.empty());
  handle_menu_event(app, "quit");
  EXPECT_EQ(exits, std::vector<int>{0});
}

}  // namespace
}  // namespace vantro
