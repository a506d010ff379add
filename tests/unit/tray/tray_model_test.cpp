/*
 * Tests the value read from the ticker's text, the choice of what the tray draws, and how
 * TrayModel passes changes to its readers. Text that is not a running time clears the count, and
 * the title is then drawn instead. show_time(), set_menu() and set_time_in_icon() tell readers in
 * the order they were added, and only on a change, whereas set_state() redraws even when nothing
 * differs, provided the item accepts its tooltip. StatusReportSink is a reader that narrows this
 * stream down to changes of its report.
 */
#include "tray/tray_model.h"

#include <gtest/gtest.h>

#include <tuple>

#include "support/tray_fakes.h"
#include "tray/tray_ticker.h"

namespace vantro {
namespace {

using namespace testing_fakes;

// The prefix that marks a break: the cup sign, three bytes in UTF-8, and one space.
const std::string kCup = "\u2615 ";

// The ticker's text is read into a value once; every form the tray shows is
// written from that value, so it must read back exactly what the ticker wrote.
TEST(RunningTime, ReadsTheTickersTextAndWritesEveryFormTheTrayShows) {
  struct Case {
    std::string text;
    // Hours, minutes, seconds and whether the count is a break's.
    RunningTime value;
    std::string clock, hours_minutes, short_text;
  };
  // Hours have no padding and may exceed 32 bits. clock() drops the cup, hours_minutes() drops the
  // seconds as well, and short_text() drops the seconds but keeps the cup.
  const Case cases[] = {
      {"0:00:00", {0, 0, 0, false}, "0:00:00", "0:00", "0:00"},
      {"1:02:03", {1, 2, 3, false}, "1:02:03", "1:02", "1:02"},
      {"10:59:59", {10, 59, 59, false}, "10:59:59", "10:59", "10:59"},
      {"2562047788015:12:55", {2562047788015, 12, 55, false}, "2562047788015:12:55", "2562047788015:12",
       "2562047788015:12"},
      {kCup + "0:07:30", {0, 7, 30, true}, "0:07:30", "0:07", kCup + "0:07"},
      {kCup + "1:02:03", {1, 2, 3, true}, "1:02:03", "1:02", kCup + "1:02"},
  };
  for (const Case& c : cases) {
    const auto read = RunningTime::read(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(*read, c.value) << c.text;
    EXPECT_EQ(read->text(), c.text);
    EXPECT_EQ(read->clock(), c.clock);
    EXPECT_EQ(read->hours_minutes(), c.hours_minutes);
    EXPECT_EQ(read->short_text(), c.short_text);
  }
  // What the ticker writes for an elapsed time is what the value reads back.
  for (const auto& [elapsedMs, on_break] : {std::pair<std::int64_t, bool>{3'723'000, false}, {449'999, true},
                                            {-5, false}, {359'999'999, false}}) {
    // 449,999 ms is one millisecond short of 7:30 and 359,999,999 one short of 100 hours, so
    // writer and value must round alike. The text for -5 must be readable too, which rules out a
    // minus sign.
    const std::string text = format_running_time(elapsedMs, on_break);
    EXPECT_EQ(RunningTime::read(text), RunningTime::after(elapsedMs, on_break)) << text;
  }
}

TEST(RunningTime, TextOfAnotherFormIsNoRunningTime) {
  // Minutes and seconds need exactly two digits below 60, and nothing may surround the text. The
  // cup must be followed by its space and appear once; substr(0, 3) removes that space. Hours too
  // large for the value are refused rather than wrapped.
  for (const std::string& text : std::vector<std::string>{"", "Working", "1:02", "1:2:03", "1:02:3", "1:60:00", "1:00:60", "-1:00:00",
                                 ":00:00", "1:02:0x", "1h 07", " 1:02:03", "1:02:03 ", kCup.substr(0, 3) + "0:07:30",
                                 kCup + kCup + "0:07:30", "99999999999999999999:00:00"})
    EXPECT_FALSE(RunningTime::read(text)) << text;
}

TEST(TrayShown, ARunningCountWinsOverThePanelsTitleAndDecidesTheColours) {
  TrayShown shown;
  EXPECT_EQ(shown.picture_text(), std::nullopt);
  shown.title = kCup + "0:07";
  EXPECT_EQ(shown.picture_text(), kCup + "0:07");
  EXPECT_TRUE(shown.break_colours()) << "a title with the cup is a break's";
  // The title still begins with the cup, so the plain colours must come from the running count.
  shown.running = RunningTime{1, 2, 3, false};
  EXPECT_EQ(shown.picture_text(), "1:02:03");
  EXPECT_EQ(shown.short_text(), "1:02");
  EXPECT_FALSE(shown.break_colours());
  shown.running.reset();
  // The title must start with the cup and its space: a missing space or a leading one does not
  // count, while the bare prefix does.
  for (const auto& [title, on_break] : {std::pair<std::string, bool>{"\u2615" "0:07", false}, {"0:07", false},
                                        {" " + kCup + "0:07", false}, {kCup, true}})
    EXPECT_EQ((shown.title = title, shown.break_colours()), on_break) << title;
}

/** Each reader's name and the running time it was shown, in order. */
struct Seen : TrayReader {
  // Readers share one log, so their relative order can be checked; a dash stands for no count.
  Seen(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
  void show(const TrayShown& shown) override {
    log.push_back(name + ":" + (shown.running ? shown.running->text() : std::string("-")));
  }
  std::vector<std::string>& log;
  std::string name;
};

TEST(TrayModel, TellsEachReaderInOrderOnlyWhenWhatItShowsChanged) {
  TrayModel tray;
  std::vector<std::string> log;
  Seen picture(log, "picture"), menu(log, "menu");
  tray.add_reader(picture);
  tray.add_reader(menu);
  // Each repeated call adds nothing. The menu and icon settings are not part of the logged text,
  // but changing them still tells both readers, so four changes give eight entries.
  tray.show_time("0:00:01");
  tray.show_time("0:00:01");
  tray.set_menu(ClockState::clocked_in, true);
  tray.set_menu(ClockState::clocked_in, true);
  tray.set_time_in_icon(true);
  tray.set_time_in_icon(true);
  tray.show_time("Working");  // no count
  EXPECT_EQ(log, (std::vector<std::string>{"picture:0:00:01", "menu:0:00:01", "picture:0:00:01", "menu:0:00:01",
                                           "picture:0:00:01", "menu:0:00:01", "picture:-", "menu:-"}));
  log.clear();
  tray.remove_reader(picture);
  tray.show_time("0:00:02");
  EXPECT_EQ(log, std::vector<std::string>{"menu:0:00:02"});
}

TEST(TrayModel, TheStateCommandSetsTheTooltipFirstAndAlwaysRedraws) {
  Journal journal;
  FakeStatusItem item(journal);
  TrayModel tray;
  std::vector<std::string> log;
  Seen picture(log, "picture");
  tray.add_reader(picture);
  tray.set_item(&item);
  // Both calls are identical, and both must reach the reader.
  ASSERT_TRUE(tray.set_state("Working since 9:00", std::nullopt, "1:02:03"));
  ASSERT_TRUE(tray.set_state("Working since 9:00", std::nullopt, "1:02:03"));  // the state image may be new
  EXPECT_EQ(log, (std::vector<std::string>{"picture:1:02:03", "picture:1:02:03"}));
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"tooltip:Working since 9:00", "tooltip:Working since 9:00"}));

  // An empty title is none.
  ASSERT_TRUE(tray.set_state("Vantro", std::string(""), std::nullopt));
  EXPECT_EQ(tray.shown().title, std::nullopt);

  item.tooltip_failure = "the item is gone";
  log.clear();
  // The tooltip is tried first, and its error ends the command before any reader is told.
  auto refused = tray.set_state("On a break", std::nullopt, kCup + "0:00:01");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the item is gone");
  EXPECT_TRUE(log.empty()) << "redrawn after the item refused its tooltip";
}

// What "--status" prints is published once per change of the report, not
// for every change of what the tray shows.
TEST(StatusReportSink, PublishesOnlyANewReport) {
  // The base class handles show() and calls publish() when the report differs from the last one.
  struct Published : StatusReportSink {
    std::vector<StatusReport> reports;
    void publish(const StatusReport& report) override { reports.push_back(report); }
  } sink;
  TrayModel tray;
  tray.add_reader(sink);
  tray.set_menu(ClockState::clocked_in, true);
  tray.set_menu(ClockState::clocked_in, false);  // the menu's business only
  tray.set_time_in_icon(true);
  tray.show_time("0:00:05");
  // The redraw is forced, but state and count are as before, so the sink stays silent. Two reports
  // remain: one from the first set_menu() and one from show_time().
  ASSERT_TRUE(tray.set_state("Working", std::nullopt, "0:00:05"));
  EXPECT_EQ(sink.reports, (std::vector<StatusReport>{{ClockState::clocked_in, std::nullopt},
                                                     {ClockState::clocked_in, RunningTime{0, 0, 5, false}}}));
}

}  // namespace
}  // namespace vantro
