/*
 * Tests how a tray host's program name is derived, which hosts draw the label themselves, and
 * whether the time belongs inside the icon's picture. The fixture connects a TimeInIconChoice to a
 * store held in memory and to a TrayModel, whose reader records each change it is told. As long as
 * nothing is picked, set_host() decides the answer. A toggle() or a value loaded from the store
 * then outranks whatever host is set.
 */
#include "tray/time_in_icon.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vantro {
namespace {

using namespace std::string_literals;

TEST(ProgramName, TheFirstArgumentsLastComponentElseTheShortName) {
  // The s suffix keeps the NUL bytes that end each argument; a plain literal would stop at the
  // first one. The second string is the fallback name, cut to 15 characters in "ayatana-indicat",
  // which is why the full path is preferred.
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"/usr/bin/gnome-shell\0--wayland\0"s, "gnome-shell"}, "gnome-shell"},
      {{"xfce4-panel\0"s, "xfce4-panel"}, "xfce4-panel"},
      {{"/usr/libexec/ayatana-indicator-application/ayatana-indicator-application-service\0"s, "ayatana-indicat"},
       "ayatana-indicator-application-service"},
      {{"/usr/bin/plasmashell --replace"s, "plasmashell"}, "plasmashell"},  // arguments rewritten into one
      {{""s, "kded5"}, "kded5"},                                             // a kernel thread or a zombie
      {{""s, ""s}, ""},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(program_name(input.first, input.second), expected) << input.second;
}

TEST(HostDrawsLabel, OnlyHostsKnownToDrawTheLabel) {
  // Names must match whole and in case, so neither "Gnome-Shell" nor a longer name starting with
  // "gnome-shell" counts.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"gnome-shell", true},
      {"ayatana-indicator-application-service", true},
      {"indicator-application-service", true},
      {"xfce4-panel", false},
      {"panel-6-systray", false},
      {"plasmashell", false},
      {"kded5", false},
      {"swaybar", false},
      {"waybar", false},
      {"", false},
      {"Gnome-Shell", false},
      {"gnome-shell-calendar-server", false},
  };
  for (const auto& [program, draws] : cases) EXPECT_EQ(host_draws_label(program), draws) << program;
}

class MemoryStore : public TimeInIconStore {
 public:
  // Empty means that no pick was ever stored, which differs from a stored false.
  std::optional<bool> kept;
  std::vector<bool> saved;
  std::optional<bool> load() override { return kept; }
  void save(bool shown) override {
    saved.push_back(shown);
    kept = shown;
  }
};

/** Where the tray was told the time shows, each time that changed. */
struct ToldWhere : TrayReader {
  std::vector<bool> told;
  void show(const TrayShown& shown) override { told.push_back(shown.time_in_icon); }
};

struct ChoiceFixture : testing::Test {
  MemoryStore store;
  TrayModel tray;
  ToldWhere where;
  std::vector<bool>& told = where.told;
  std::unique_ptr<TimeInIconChoice> choice;

  void make() {
    // A fresh model drops the reader added by an earlier make(), which would otherwise be told
    // twice. The store is left alone, so a value put there beforehand is loaded by the new choice.
    tray = TrayModel();
    tray.add_reader(where);
    choice = std::make_unique<TimeInIconChoice>(&store, tray);
    EXPECT_EQ(tray.shown().time_in_icon, choice->shown()) << "the tray is not told the setting it starts with";
    told.clear();
  }
};

TEST_F(ChoiceFixture, FollowsTheHostUntilTheUserPicks) {
  make();
  EXPECT_TRUE(choice->shown()) << "a host not yet known gets the time in the picture";
  choice->set_host("gnome-shell");
  EXPECT_FALSE(choice->shown());
  choice->set_host("gnome-shell");  // no change, no word
  choice->set_host("xfce4-panel");
  EXPECT_TRUE(choice->shown());
  EXPECT_EQ(told, (std::vector<bool>{false, true}));
  EXPECT_FALSE(choice->picked());
  EXPECT_TRUE(store.saved.empty()) << "the host's answer is not a pick";
}

TEST_F(ChoiceFixture, TheUsersPickWinsOnEveryHostAndIsKept) {
  make();
  choice->set_host("plasmashell");
  choice->toggle();
  EXPECT_FALSE(choice->shown());
  EXPECT_TRUE(choice->picked());
  choice->set_host("swaybar");
  choice->set_host("gnome-shell");
  // The host now set would answer false, so true can only come from flipping the pick.
  choice->toggle();
  EXPECT_TRUE(choice->shown());
  choice->set_host("gnome-shell");
  EXPECT_TRUE(choice->shown());
  EXPECT_EQ(told, (std::vector<bool>{false, true}));
  EXPECT_EQ(store.saved, (std::vector<bool>{false, true}));
}

TEST_F(ChoiceFixture, APickFromAnEarlierRunHoldsFromTheStart) {
  for (bool kept : {false, true}) {
    store.kept = kept;
    make();
    EXPECT_EQ(choice->shown(), kept);
    // The host is the one whose own answer is the opposite of the kept value, so a pick that was
    // ignored would show.
    choice->set_host(kept ? "gnome-shell" : "xfce4-panel");
    EXPECT_EQ(choice->shown(), kept);
    EXPECT_TRUE(told.empty());
  }
}

TEST(TimeInIconChoice, WithoutAStoreThePickHoldsForTheRun) {
  TrayModel tray;
  // A null store is allowed: the pick then lives in the object alone.
  TimeInIconChoice choice(nullptr, tray);
  choice.toggle();
  EXPECT_FALSE(choice.shown());
  choice.set_host("xfce4-panel");
  EXPECT_FALSE(choice.shown());
}

}  // namespace
}  // namespace vantro
