#include "shell/shell_tray.h"

#include <gtest/gtest.h>

#include "support/tray_fakes.h"

namespace vantro {
namespace {

using namespace testing_fakes;

class NoMenu : public StatusMenuModelSink {
 public:
  void set_clock_state(ClockState, bool) override {}
  void clock_changed() override {}
};

class RecordedReports : public StatusReportSink {
 public:
  explicit RecordedReports(std::vector<StatusReport>& reports) : reports_(reports) {}
  void publish(const StatusReport& report) override { reports_.push_back(report); }

 private:
  std::vector<StatusReport>& reports_;
};

/** The platform's parts as fakes: a menu that keeps how its picks are handled in `pick`, an item. */
TrayFactories fake_factories(Journal& journal, TrayFactories::MenuPick& pick) {
  TrayFactories factories;
  factories.make_menu = [&pick](TrayClockState&, bool,
                                TrayFactories::MenuPick on_pick) -> Result<std::unique_ptr<StatusMenuModelSink>> {
    pick = std::move(on_pick);
    return std::unique_ptr<StatusMenuModelSink>(std::make_unique<NoMenu>());
  };
  factories.make_status_item = [&journal](std::function<void()>, TrayFactories::ItemEvent,
                                          TrayFactories::HostSeen, TrayFactories::HostPresence) -> Result<std::unique_ptr<StatusItem>> {
    return std::unique_ptr<StatusItem>(std::make_unique<FakeStatusItem>(journal));
  };
  return factories;
}

// What "--status" reads: the menu's state with the running time the item
// shows, published once per change.
TEST(ShellTrayReport, FollowsTheStateAndTheRunningTimeTheItemShows) {
  using S = ClockState;
  Journal journal;
  AppHandle app;
  TrayClockState clock;
  std::vector<std::optional<std::string>> drawn;
  std::vector<StatusReport> reports;
  TrayFactories::MenuPick pick;
  TrayFactories factories = fake_factories(journal, pick);
  factories.render = [&](StatusItem&, const std::optional<std::string>& title) { drawn.push_back(title); };
  factories.make_status_report = [&] { return std::make_unique<RecordedReports>(reports); };
  ShellTray tray(app, clock, factories);
  clock.render("0:00:01", true);
  EXPECT_TRUE(drawn.empty()) << "drawn before there is a status item";
  ASSERT_TRUE(tray.steps().build_status_item(false));
  ASSERT_TRUE(app.menu);
  EXPECT_EQ(reports, (std::vector<StatusReport>{{S::signed_out, std::nullopt}}));

  app.menu->set_clock_state(S::clocked_out, true);
  app.menu->set_clock_state(S::clocked_out, false);  // the same report: not told again
  EXPECT_EQ(reports.back(), (StatusReport{S::clocked_out, std::nullopt}));
  EXPECT_EQ(reports.size(), 2u);

  // Clocked in five seconds ago (the panel sends the clock first), the count
  // fresh for an hour.
  const std::int64_t now = monotonic_clock_ms();  // service time = monotonic: no shift
  ASSERT_TRUE(set_tray_clock_at(clock, {true, false, now - 5000, 0, now + 3600000}, now));
  app.menu->set_clock_state(S::clocked_in, true);
  EXPECT_EQ(reports.back().state, S::clocked_in);
  ASSERT_TRUE(reports.back().running.has_value()) << "the new state without its time";
  // Each text the item draws while counting is the report's time.
  clock.render("0:00:07", true);
  EXPECT_EQ(drawn.back(), "0:00:07");
  EXPECT_EQ(reports.back(), (StatusReport{S::clocked_in, "0:00:07"}));
  clock.render("0:00:08", true);
  EXPECT_EQ(reports.back(), (StatusReport{S::clocked_in, "0:00:08"}));

  // The count stops: a title the item shows is no running time.
  ASSERT_TRUE(set_tray_clock_at(clock, {false, false, 0, 0, 0}, now));
  clock.render("Vantro - Working", false);
  EXPECT_EQ(reports.back(), (StatusReport{S::clocked_in, std::nullopt}));
  EXPECT_EQ(reports.size(), 6u);
}

// The platform's menu hands its picks to the tray, which runs them on the
// application's own parts.
TEST(ShellTrayMenu, PicksReachThePanelTheLoginItemThePictureAndTheLoop) {
  Journal journal;
  FakePanel panel(journal);
  FakeEvents events(journal);
  FakeLoginItem login(journal);
  std::vector<int> exits;
  AppHandle app;
  app.panel = &panel;
  app.events = &events;
  app.login_item = &login;
  app.quit = [&](int status) { exits.push_back(status); };
  TrayClockState clock;
  TrayFactories::MenuPick pick;
  ShellTray tray(app, clock, fake_factories(journal, pick));
  tray.positioner().record({1000, 0, 60, 28});
  ASSERT_TRUE(tray.steps().build_status_item(false));
  ASSERT_TRUE(pick);
  journal.entries.clear();

  pick("open");
  pick("toggle-login");
  EXPECT_EQ(journal.entries,
            (std::vector<std::string>{"move:870,0", "show", "focus", "emit:panel-shown:null", "login:on"}));
  const bool shown = tray.time_in_icon()->shown();
  pick("toggle-time-in-icon");
  EXPECT_NE(tray.time_in_icon()->shown(), shown);
  EXPECT_TRUE(exits.empty());
  pick("quit");
  EXPECT_EQ(exits, std::vector<int>{0});
}

}  // namespace
}  // namespace vantro
