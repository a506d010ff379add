/*
 * Builds a ShellTray over a fake platform and checks what reaches its parts. The fakes append
 * plain strings to one shared Journal, so the order of calls across different parts can be
 * compared as a list. The first test drives the TrayModel and watches the readers and the status
 * report; the second sends menu ids through the MenuCommands that the tray handed to the platform.
 * Both need build() first, because that call fills in the fake platform's pointers.
 */
#include "shell/shell_tray.h"

#include <gtest/gtest.h>

#include "support/tray_fakes.h"
#include "tray/status_menu.h"

namespace vantro {
namespace {

using namespace testing_fakes;

/** Records what it was shown, under its name, in the shared journal. */
class RecordingReader : public TrayReader {
 public:
  RecordingReader(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  void show(const TrayShown& shown) override {
    journal_.entries.push_back(name_ + ":" + shown.picture_text().value_or("-"));
  }

 private:
  // Held by reference, so the journal has to outlive the reader. The tests declare it before the
  // tray, which makes it the later of the two to go.
  Journal& journal_;
  std::string name_;
};

class RecordingMenu : public TrayMenu {
 public:
  explicit RecordingMenu(Journal& journal) : reader_(journal, "menu") {}
  void show(const TrayShown& shown) override { reader_.show(shown); }
  bool pop_up(int, int) override { return false; }

 private:
  RecordingReader reader_;
};

class RecordingReport : public StatusReportSink {
 public:
  explicit RecordingReport(std::vector<StatusReport>& reports) : reports_(reports) {}
  void publish(const StatusReport& report) override { reports_.push_back(report); }

 private:
  // Refers to the vector in FakeTray, so the reports can still be counted after the tray has
  // dropped this sink.
  std::vector<StatusReport>& reports_;
};

/** The platform's parts as fakes; `commands` is what the menu's picks act on. */
class FakeTray : public TrayPlatform {
 public:
  explicit FakeTray(Journal& journal) : journal_(journal) {}
  Result<std::unique_ptr<TrayMenu>> make_menu(bool, MenuCommands& picks) override {
    commands = &picks;
    return std::unique_ptr<TrayMenu>(std::make_unique<RecordingMenu>(journal_));
  }
  Result<std::unique_ptr<StatusItem>> make_status_item(StatusItemListener& told, TrayMenu&) override {
    listener = &told;
    return std::unique_ptr<StatusItem>(std::make_unique<FakeStatusItem>(journal_));
  }
  std::unique_ptr<TrayReader> make_picture(StatusItem&) override {
    return std::make_unique<RecordingReader>(journal_, "picture");
  }
  std::unique_ptr<StatusReportSink> make_status_report() override {
    return std::make_unique<RecordingReport>(reports);
  }
  // A null store: the time-in-icon choice has to be built and toggled without one, as the menu
  // test below does.
  std::unique_ptr<TimeInIconStore> make_time_in_icon_store() override { return nullptr; }

  MenuCommands* commands = nullptr;
  StatusItemListener* listener = nullptr;
  std::vector<StatusReport> reports;

 private:
  Journal& journal_;
};

class NoListener : public StatusItemListener {
  void item_registered() override {}
  void item_event(const StatusItemEvent&) override {}
  void tray_host_program(const std::string&) override {}
  void tray_host_present(bool) override {}
};

// The parts the tray builds show what the model holds from the start, in the
// order a user sees them change, and stop being told when the tray goes.
TEST(ShellTray, ThePartsItBuildsShowTheModelUntilItGoes) {
  using S = ClockState;
  Journal journal;
  AppHandle app;
  TrayClockState clock;
  TrayModel model;
  FakeTray platform(journal);
  NoListener listener;
  auto tray = std::make_unique<ShellTray>(app, clock, model, platform);
  // The time is set before build(), so the report expected below shows that a new part gets what
  // the model already holds, here one second, without waiting for the next change.
  model.show_time("0:00:01");
  ASSERT_TRUE(tray->build(false, listener));
  EXPECT_EQ(platform.listener, &listener);
  EXPECT_EQ(platform.reports, (std::vector<StatusReport>{{S::signed_out, RunningTime{0, 0, 1, false}}}));

  journal.entries.clear();
  model.show_time("0:00:02");
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"picture:0:00:02", "menu:0:00:02"}));
  // set_menu changes the state but not the time, so the report pairs the new state with the
  // 0:00:02 shown just before.
  model.set_menu(S::clocked_in, true);
  EXPECT_EQ(platform.reports.back(), (StatusReport{S::clocked_in, RunningTime{0, 0, 2, false}}));
  // The tooltip goes to the item the tray built.
  journal.entries.clear();
  ASSERT_TRUE(model.set_state("Working since 9:00", std::nullopt, "0:00:02"));
  EXPECT_EQ(journal.entries.front(), "tooltip:Working since 9:00");

  tray.reset();
  // Cleared after the reset, and the reports counted after it too, so whatever the teardown itself
  // does is not mistaken for the model still telling parts that have gone.
  journal.entries.clear();
  const std::size_t reports = platform.reports.size();
  model.show_time("0:00:03");
  EXPECT_TRUE(journal.entries.empty());
  EXPECT_EQ(platform.reports.size(), reports);
  EXPECT_TRUE(model.set_state("Working", std::nullopt, "0:00:03")) << "no item: nothing to fail";
}

// The platform's menu hands its picks to the tray, which runs them on the
// application's own parts.
TEST(ShellTray, MenuPicksReachThePanelTheLoginItemThePictureAndTheLoop) {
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
  TrayModel model;
  FakeTray platform(journal);
  NoListener listener;
  ShellTray tray(app, clock, model, platform);
  // Recorded before any pick: opening the panel works out move:870,0 from this place.
  tray.positioner().record({1000, 0, 60, 28});
  ASSERT_TRUE(tray.build(false, listener));
  ASSERT_TRUE(platform.commands);
  journal.entries.clear();

  handle_menu_event(*platform.commands, "open");
  handle_menu_event(*platform.commands, "toggle-login");
  EXPECT_EQ(journal.entries,
            (std::vector<std::string>{"move:870,0", "show", "focus", "emit:panel-shown:null", "login:on"}));
  // Read first instead of assumed, so the test holds whichever way the choice starts.
  const bool shown = tray.time_in_icon()->shown();
  handle_menu_event(*platform.commands, "toggle-time-in-icon");
  EXPECT_NE(tray.time_in_icon()->shown(), shown);
  EXPECT_EQ(model.shown().time_in_icon, !shown) << "the picture is not told where the time shows";
  EXPECT_TRUE(exits.empty());
  handle_menu_event(*platform.commands, "quit");
  EXPECT_EQ(exits, std::vector<int>{0});
}

}  // namespace
}  // namespace vantro
