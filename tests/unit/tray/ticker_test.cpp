/*
 * Checks the ticker that turns clock values into the running time on the tray, the text it
 * produces and how long it sleeps. Time is a plain number the tests move by hand, so nothing
 * really waits. A tick reads the clock values and posts its work to the UI queue; the fixture then
 * empties the queue, and the tray model's reader writes each change into a journal. Ticks must
 * therefore be followed by a run of the queue before the journal is read.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "tray/tray_ticker.h"
#include "support/tray_fakes.h"

namespace vantro {
namespace {

using namespace testing_fakes;

constexpr std::int64_t kNow = 1765792800000;
const std::string kCup = "\xE2\x98\x95 ";

struct TextCase {
  const char* name;
  TrayClockValues values;
  std::optional<std::string> text;
};

// Makes a failing case show its name instead of the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RunningTimeText : public testing::TestWithParam<TextCase> {};

TEST_P(RunningTimeText, FollowsTheClockValues) {
  const auto& c = GetParam();
  EXPECT_EQ(running_time_text(c.values, [] { return kNow; }), c.text) << c.name;
}

// The values are, in order, running, on break, the start in milliseconds, earlier work in
// milliseconds and a deadline, where 0 means none. 3723000 ms are 3723 seconds, or 1:02:03. A
// deadline equal to now still shows the time; one millisecond later it is gone. With the extreme
// start the sum stops at the largest 64-bit value, whose 9223372036854775 whole seconds give the
// hours shown.
INSTANTIATE_TEST_SUITE_P(
    Table, RunningTimeText,
    testing::Values(
        TextCase{"one hour two minutes three", {true, false, kNow - 3723000, 0, 0}, "1:02:03"},
        TextCase{"hundred hours", {true, false, kNow - 360000000, 0, 0}, "100:00:00"},
        TextCase{"earlier work added", {true, false, kNow - 60000, 3600000, 0}, "1:01:00"},
        TextCase{"milliseconds truncated", {true, false, kNow - 59999, 0, 0}, "0:00:59"},
        TextCase{"future anchor", {true, false, kNow + 5000, 0, 0}, "0:00:00"},
        TextCase{"earlier more negative than the count", {true, false, kNow - 1000, -5000, 0}, "0:00:00"},
        TextCase{"break", {true, true, kNow - 450000, 0, 0}, kCup + "0:07:30"},
        TextCase{"not running", {false, false, kNow - 3723000, 0, 0}, std::nullopt},
        TextCase{"deadline passed", {true, false, kNow - 3723000, 0, kNow - 1}, std::nullopt},
        TextCase{"deadline now", {true, false, kNow - 3723000, 0, kNow}, "1:02:03"},
        TextCase{"extreme anchor saturates", {true, false, INT64_MIN, INT64_MAX, 0}, "2562047788015:12:55"},
        TextCase{"extreme negative earlier", {true, false, INT64_MAX, INT64_MIN, 0}, "0:00:00"}),
    [](const auto& info) {
      // Test names may contain just letters, digits and underscores, so the readable case names
      // are converted: hundred hours becomes hundred_hours. Two names that differ only in
      // punctuation would collide.
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

/** The running time the tray shows, each time it changed, in the shared journal. */
struct JournalTray : TrayReader {
  explicit JournalTray(Journal& journal) : journal(journal) {}
  void show(const TrayShown& shown) override {
    journal.entries.push_back("render:" + (shown.running ? shown.running->text() : std::string("<none>")));
  }
  Journal& journal;
};

// The order of the members matters: the journal is built before the fakes that hold a reference to
// it, and the ticker, declared last, is destroyed before everything it refers to.
struct TickerFixture : testing::Test {
  Journal journal;
  FakeEvents events{journal};
  FakeUiQueue ui;
  TrayClockState clock;
  TrayModel tray;
  JournalTray shown{journal};
  std::int64_t now = kNow;
  std::unique_ptr<TrayTicker> ticker;

  void SetUp() override {
    tray.add_reader(shown);
    // The clock function reads the fixture's now at each call, so a test moves time just by
    // changing that member.
    ticker = std::make_unique<TrayTicker>(ui, events, clock, tray, [this] { return now; });
  }

  // One tick a second later, then the UI thread runs what was posted.
  std::vector<std::string> tick() {
    now += 1000;
    // Cleared before the tick, so the result holds this tick's entries alone and none from the
    // setup.
    journal.entries.clear();
    ticker->tick();
    ui.run_all();
    return journal.entries;
  }

  // The values are stamped with the fixture's current time, so a test must set now before calling
  // this.
  void set_clock(TrayClockValues values) { ASSERT_TRUE(set_tray_clock_at(clock, values, now)); }
};

using Entries = std::vector<std::string>;

TEST_F(TickerFixture, RedrawsOnlyWhenTheTextChanges) {
  EXPECT_EQ(tick(), Entries{});
  EXPECT_EQ(tick(), Entries{});
  // The tick itself adds a second, so a start 3722 seconds ago shows as 3723, or 1:02:03.
  set_clock({true, false, now - 3722000, 0, 0});
  EXPECT_EQ(tick(), Entries{"render:1:02:03"});
  EXPECT_EQ(tick(), Entries{"render:1:02:04"});
  set_clock({false, false, 0, 0, 0});
  EXPECT_EQ(tick(), Entries{"render:<none>"});
  EXPECT_EQ(tick(), Entries{});
}

TEST_F(TickerFixture, SameTextTwiceRedrawsOnce) {
  set_clock({true, false, now, 0, 0});
  EXPECT_EQ(tick(), Entries{"render:0:00:01"});
  // tick() adds this second again, so the ticker sees the same time twice and must not redraw.
  now -= 1000;  // the same second again
  EXPECT_EQ(tick(), Entries{});
}

TEST_F(TickerFixture, CountsTheServicesTimeOnItsOwnClock) {
  // `now` is the ticker's monotonic clock; the service's time lies an hour
  // and seven minutes from it, and only the service's time is counted.
  const std::int64_t serviceNow = now - 67 * 60'000;
  // The last value is the service's time minus the ticker's, here minus 67 minutes. The first tick
  // finds 59 + 1 seconds. The deadline lies 3.5 seconds ahead, so the third tick still shows the
  // time and the fourth drops it.
  set_clock({true, false, serviceNow - 59'000, 0, serviceNow + 3'500, serviceNow - now});
  EXPECT_EQ(tick(), Entries{"render:0:01:00"});
  EXPECT_EQ(tick(), Entries{"render:0:01:01"});
  EXPECT_EQ(tick(), Entries{"render:0:01:02"});
  EXPECT_EQ(tick(), Entries{"render:<none>"});
}

TEST_F(TickerFixture, StaleParametersDropTheTimeUntilFreshOnesArrive) {
  // The second tick falls exactly on the deadline and still counts. The third is past it and
  // removes the time once; the fourth has nothing left to change.
  set_clock({true, true, now - 449000, 0, now + 2000});
  EXPECT_EQ(tick(), Entries{"render:" + kCup + "0:07:30"});
  EXPECT_EQ(tick(), Entries{"render:" + kCup + "0:07:31"});
  EXPECT_EQ(tick(), Entries{"render:<none>"});
  EXPECT_EQ(tick(), Entries{});
  set_clock({true, true, now - 449000, 0, 0});
  EXPECT_EQ(tick(), Entries{"render:" + kCup + "0:07:30"});
}

TEST_F(TickerFixture, WakePollAtEveryTenthTickWhateverTheClock) {
  std::vector<int> wake_ticks;
  for (int n = 1; n <= 30; ++n) {
    // The clock starts halfway between two polls, which would reveal a tick counter that is reset
    // by new values.
    if (n == 15) set_clock({true, false, now, 0, 0});
    for (const auto& entry : tick())
      if (entry == "emit:wake-poll:null") wake_ticks.push_back(n);
  }
  EXPECT_EQ(wake_ticks, (std::vector<int>{10, 20, 30}));
}

TEST_F(TickerFixture, WakePollIsPostedToTheUiThreadNotEmittedFromTheTicker) {
  // Nine ticks bring the counter to just before a poll. The tenth is made directly, without
  // tick(), so that the queue isn't emptied before the check.
  for (int n = 0; n < 9; ++n) tick();
  journal.entries.clear();
  ticker->tick();
  EXPECT_TRUE(journal.entries.empty());
  ui.run_all();
  EXPECT_EQ(journal.entries, Entries{"emit:wake-poll:null"});
}

TEST_F(TickerFixture, PoisonedLockSkipsTheTickButStillWakesThePanel) {
  set_clock({true, false, now, 0, 0});
  // An exception inside the lock leaves it poisoned. From then on the ticks can't read the values
  // and draw nothing, although a count is running, but they go on counting toward the poll.
  EXPECT_THROW(clock.lock.run([] { throw std::runtime_error("failed inside"); }), std::runtime_error);
  std::vector<std::string> all;
  for (int n = 0; n < 10; ++n)
    for (auto& entry : tick()) all.push_back(entry);
  EXPECT_EQ(all, Entries{"emit:wake-poll:null"});
}

TEST(RunTicker, TicksAfterEachSleepUntilStopped) {
  Journal journal;
  FakeEvents events{journal};
  FakeUiQueue ui;
  TrayClockState clock;
  TrayModel tray;
  TrayTicker ticker(ui, events, clock, tray, [] { return kNow; });
  int sleeps = 0;
  std::vector<std::int64_t> waits;
  run_ticker(ticker, [&](std::int64_t ms) {
    waits.push_back(ms);
    // The first 20 sleeps return true and are each followed by a tick; the 21st returns false and
    // ends the loop without one. Hence 21 waits but just two polls, at ticks 10 and 20.
    return ++sleeps <= 20;
  });
  ui.run_all();
  EXPECT_EQ(sleeps, 21);
  EXPECT_EQ(waits, std::vector<std::int64_t>(21, 1000));
  EXPECT_EQ(journal.entries, (Entries{"emit:wake-poll:null", "emit:wake-poll:null"}));
}

struct WaitCase {
  const char* name;
  TrayClockValues values;
  std::int64_t wait;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class MsToNextTick : public testing::TestWithParam<WaitCase> {};

TEST_P(MsToNextTick, SleepsToTheNextSecondOfTheRunningTime) {
  EXPECT_EQ(ms_to_next_tick(GetParam().values, kNow), GetParam().wait);
}

// The wait is what is missing to the next full second of the shown time: 250 ms into a second
// leaves 750. Earlier work of 400 ms moves that boundary, leaving 600. If a deadline comes first,
// the wait ends one millisecond after it, since the time is still valid at the deadline itself:
// 200 + 1 = 201. The saturated count ends in 807 ms, which leaves 193.
INSTANTIATE_TEST_SUITE_P(
    Table, MsToNextTick,
    testing::Values(
        WaitCase{"on a boundary: a whole second", {true, false, kNow - 3723000, 0, 0}, 1000},
        WaitCase{"250 ms into a second", {true, false, kNow - 3723250, 0, 0}, 750},
        WaitCase{"999 ms into a second", {true, false, kNow - 999, 0, 0}, 1},
        WaitCase{"earlier work shifts the boundary", {true, false, kNow - 60000, 400, 0}, 600},
        WaitCase{"future anchor: lands on the anchor's seconds", {true, false, kNow + 5300, 0, 0}, 300},
        WaitCase{"break", {true, true, kNow - 449100, 0, 0}, 900},
        WaitCase{"deadline before the boundary: just past it", {true, false, kNow - 250, 0, kNow + 200}, 201},
        WaitCase{"deadline after the boundary", {true, false, kNow - 250, 0, kNow + 900}, 750},
        WaitCase{"deadline now", {true, false, kNow - 250, 0, kNow}, 1},
        WaitCase{"stale: once a second", {true, false, kNow - 250, 0, kNow - 1}, 1000},
        WaitCase{"not running: once a second", {false, false, kNow - 250, 0, 0}, 1000},
        WaitCase{"extreme anchor saturates", {true, false, INT64_MIN, INT64_MAX, 0}, 193}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(TickerFixture, OneWakeUpAndOneNewLabelPerSecondWhateverThePhase) {
  // The count began 0.37 s into a wall-clock second; the ticker starts at another phase.
  set_clock({true, false, now - 3722370, 0, now + 10'000});
  // The first wake-up comes 370 ms into a second and shows 1:02:03, so the next wait is 630 ms and
  // later ones 1000. After 1:02:12 at 9630 ms, the deadline at 10000 shortens the wait to 371.
  std::int64_t wait = 1000;
  Entries renders;
  int wakes = 0;
  while (now <= kNow + 12'000) {
    now += wait;
    ++wakes;
    journal.entries.clear();
    wait = ticker->tick();
    ui.run_all();
    for (auto& entry : journal.entries)
      if (entry.rfind("render:", 0) == 0) renders.push_back(entry);
  }
  // The first wake-up finds the phase; from then on each lands on a boundary
  // and shows the next second, until the count goes stale just past its deadline.
  Entries expected;
  // Adding 100 and dropping the first digit pads to two places: 3 becomes 103 and then 03.
  for (int second = 3; second <= 12; ++second)
    expected.push_back("render:1:02:" + std::to_string(second + 100).substr(1));
  expected.push_back("render:<none>");
  EXPECT_EQ(renders, expected);
  // Ten wake-ups show a time, the eleventh removes it, and two more at one-second intervals carry
  // now past the loop's end.
  EXPECT_EQ(wakes, 13);
}

TEST(FormatRunningTime, HoursHaveNoUpperBound) {
  EXPECT_EQ(format_running_time(0, false), "0:00:00");
  // A negative count shows as zero and keeps the break prefix.
  EXPECT_EQ(format_running_time(-5, true), kCup + "0:00:00");
  // The LL suffix makes the product 64-bit; 44442000000 ms would not fit into 32 bits.
  EXPECT_EQ(format_running_time(1000LL * 3600 * 12345 + 61000, false), "12345:01:01");
}

}  // namespace
}  // namespace vantro
