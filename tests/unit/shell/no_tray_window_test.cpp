#include "shell/no_tray_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/tray_fakes.h"
#include "tray/status_item_events.h"

namespace vantro {
namespace {

using namespace testing_fakes;

TEST(TrayHostPresent, NeedsAWatcherThatDoesNotDenyAHost) {
  struct Case {
    bool watcher;
    std::optional<bool> host;
    bool present;
  };
  const Case cases[] = {
      {false, std::nullopt, false}, {false, true, false},       {true, false, false},
      {true, true, true},           {true, std::nullopt, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tray_host_present(c.watcher, c.host), c.present)
        << c.watcher << " " << (c.host ? int(*c.host) : -1);
}

TEST(PanelIsAppWindow, OnlyWithoutAHostAtOnceForAUsersFirstLookElseAfterTheGraceTime) {
  using H = TrayHost;
  const auto user = StartKind::by_user;
  const auto login = StartKind::at_login;
  struct Case {
    H host;
    StartKind start;
    bool host_seen;
    bool grace_over;
    bool window;
  };
  const Case cases[] = {
      // A host, or none known yet: the pop-over.
      {H::present, user, true, true, false},
      {H::present, login, false, true, false},
      {H::unknown, user, false, false, false},
      {H::unknown, login, false, true, false},
      // A user's start that finds none does not wait.
      {H::absent, user, false, false, true},
      // At login, and after a host went away, only once the grace time is over.
      {H::absent, login, false, false, false},
      {H::absent, login, false, true, true},
      {H::absent, user, true, false, false},
      {H::absent, user, true, true, true},
      {H::absent, login, true, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(panel_is_app_window(c.host, c.start, c.host_seen, c.grace_over), c.window)
        << int(c.host) << " " << int(c.start) << " " << c.host_seen << " " << c.grace_over;
}

TEST(AppWindowTitle, TheStateAndTheTraysTimeInHoursAndMinutesWhileItRuns) {
  using S = ClockState;
  struct Case {
    S state;
    const char* running;  // null: no time shown
    std::string title;
  };
  const std::vector<Case> cases = {
      {S::clocked_in, "1:23:45", "Vantro \xE2\x80\x94 Working 1:23"},
      {S::on_break, "\xE2\x98\x95 0:07:30", "Vantro \xE2\x80\x94 On break 0:07"},
      {S::clocked_in, "123:04:59", "Vantro \xE2\x80\x94 Working 123:04"},
      {S::clocked_in, nullptr, "Vantro \xE2\x80\x94 Working"},
      {S::clocked_out, nullptr, "Vantro"},
      {S::signed_out, "0:00:01", "Vantro"},
  };
  for (const Case& c : cases) {
    StatusReport report;
    report.state = c.state;
    if (c.running) report.running = RunningTime::read(c.running);
    EXPECT_EQ(app_window_title("Vantro", report), c.title) << c.title;
  }
}

/** What the tray shows in a state, with a running time as the ticker writes it (none: no count). */
TrayShown shown_as(ClockState state, const char* running) {
  TrayShown shown;
  shown.state = state;
  if (running) shown.running = RunningTime::read(running);
  return shown;
}

/** The shell's side: a fake panel, the grace timers queued until a test runs them. */
class NoTrayWindowTest : public testing::Test, public NoTrayWindow::App {
 protected:
  void run_later(std::chrono::milliseconds delay, std::function<void()> work) override {
    EXPECT_EQ(delay, std::chrono::milliseconds(10000));
    timers.push_back(std::move(work));
  }
  PanelWindow* panel_window() override {
    if (with_panel_) ++panel_asked;
    return with_panel_ ? &panel : nullptr;
  }

  void make(StartKind start, bool with_panel = true) {
    with_panel_ = with_panel;
    window = std::make_unique<NoTrayWindow>(start, *this, events, positioner, "Vantro");
    attach_panel_handlers(&panel);
    window->start();
  }
  /** Runs the grace timers begun so far. */
  void grace_passes() {
    auto due = std::move(timers);
    timers.clear();
    for (auto& work : due) work();
  }
  std::size_t count(const std::string& entry) const {
    return std::count(journal.entries.begin(), journal.entries.end(), entry);
  }

  Journal journal;
  FakePanel panel{journal};
  FakeEvents events{journal};
  TrayPositioner positioner;
  std::vector<std::function<void()>> timers;
  int panel_asked = 0;
  bool with_panel_ = true;
  std::unique_ptr<NoTrayWindow> window;
};

TEST_F(NoTrayWindowTest, AUsersStartWithoutAHostShowsTheWindowAtOnceAndLosingTheFocusKeepsIt) {
  make(StartKind::by_user);
  window->show(shown_as(ClockState::clocked_in, "1:23:45"));
  EXPECT_TRUE(journal.entries.empty());  // nothing while the host is not known
  window->host_changed(false);
  EXPECT_TRUE(window->app_window());
  EXPECT_TRUE(panel.as_app_window);
  EXPECT_TRUE(panel.shown);
  EXPECT_EQ(panel.title, "Vantro \xE2\x80\x94 Working 1:23");
  // Placed by the desktop: never moved under an item nobody sees.
  EXPECT_EQ(std::count_if(journal.entries.begin(), journal.entries.end(),
                          [](const std::string& e) { return e.starts_with("move:"); }),
            0);
  EXPECT_EQ(count("focus"), 1u);
  EXPECT_EQ(std::count_if(journal.entries.begin(), journal.entries.end(),
                          [](const std::string& e) { return e.starts_with("emit:panel-shown:"); }),
            1);
  panel.change_focus(false);
  EXPECT_TRUE(panel.shown);

  // The title follows the tray's time, once a minute.
  const std::size_t titles = count("title:Vantro \xE2\x80\x94 Working 1:23");
  window->show(shown_as(ClockState::clocked_in, "1:23:46"));
  EXPECT_EQ(count("title:Vantro \xE2\x80\x94 Working 1:23"), titles);
  window->show(shown_as(ClockState::clocked_in, "1:24:00"));
  EXPECT_EQ(panel.title, "Vantro \xE2\x80\x94 Working 1:24");
  window->show(shown_as(ClockState::on_break, "\xE2\x98\x95 0:00:00"));
  EXPECT_EQ(panel.title, "Vantro \xE2\x80\x94 On break 0:00");
  window->show(shown_as(ClockState::clocked_out, nullptr));
  EXPECT_EQ(panel.title, "Vantro");
  grace_passes();  // the grace time changes nothing once decided
  EXPECT_TRUE(panel.as_app_window);
}

TEST_F(NoTrayWindowTest, AUsersStartWithAHostKeepsThePopOverHidden) {
  make(StartKind::by_user);
  window->host_changed(true);
  grace_passes();
  EXPECT_FALSE(window->app_window());
  EXPECT_TRUE(journal.entries.empty());
  EXPECT_EQ(panel_asked, 0);
}

TEST_F(NoTrayWindowTest, ALoginStartWaitsTheGraceTimeForAHost) {
  make(StartKind::at_login);
  window->host_changed(false);
  EXPECT_FALSE(window->app_window());
  EXPECT_FALSE(panel.shown);
  grace_passes();
  EXPECT_TRUE(window->app_window());
  EXPECT_TRUE(panel.shown);
  EXPECT_EQ(panel.title, "Vantro");
}

TEST_F(NoTrayWindowTest, ALoginStartWhoseHostComesInTimeNeverShowsTheWindow) {
  make(StartKind::at_login);
  window->host_changed(false);
  window->host_changed(true);
  grace_passes();
  EXPECT_FALSE(window->app_window());
  EXPECT_TRUE(journal.entries.empty());
}

TEST_F(NoTrayWindowTest, AHostThatAppearsTurnsTheWindowIntoThePopOverAndOneThatGoesGetsTheGraceTime) {
  make(StartKind::by_user);
  window->show(shown_as(ClockState::clocked_in, "0:05:00"));
  window->host_changed(false);
  ASSERT_TRUE(panel.shown);
  journal.entries.clear();

  // Shown as the window: shown again as the pop-over at the item, titled plainly.
  window->host_changed(true);
  EXPECT_FALSE(window->app_window());
  EXPECT_FALSE(panel.as_app_window);
  EXPECT_TRUE(panel.shown);
  EXPECT_EQ(panel.title, "Vantro");
  EXPECT_EQ(journal.entries.front(), "hide");
  EXPECT_EQ(std::count_if(journal.entries.begin(), journal.entries.end(),
                          [](const std::string& e) { return e.starts_with("move:"); }),
            1);
  panel.change_focus(false);
  EXPECT_FALSE(panel.shown);  // a pop-over again

  // The host goes: it may be restarting, so the window waits the grace
  // time, begun anew (the timer of the start's grace does nothing).
  window->host_changed(false);
  EXPECT_FALSE(window->app_window());
  ASSERT_EQ(timers.size(), 2u);
  timers.front()();
  EXPECT_FALSE(window->app_window());
  timers.back()();
  timers.clear();
  EXPECT_TRUE(window->app_window());
  EXPECT_TRUE(panel.shown);
  EXPECT_EQ(panel.title, "Vantro \xE2\x80\x94 Working 0:05");

  // A hidden window becomes the pop-over and stays hidden.
  (void)panel.hide();
  journal.entries.clear();
  window->host_changed(true);
  EXPECT_FALSE(panel.as_app_window);
  EXPECT_FALSE(panel.shown);
  EXPECT_EQ(count("show"), 0u);
}

TEST_F(NoTrayWindowTest, WithoutAPanelNothingIsDecidedUntilThereIsOne) {
  make(StartKind::by_user, false);
  window->host_changed(false);
  EXPECT_FALSE(window->app_window());
}

}  // namespace
}  // namespace vantro
