/*
 * Tests the running count behind the tray's text and the command that changes the tray's state.
 * Count values are stored under a guarded lock, and counted_text() turns them into H:MM:SS by
 * adding the stored shift to a monotonic reading. It gives no text once the count is stopped, past
 * its deadline or behind a poisoned lock, and the tray then falls back to the title.
 * set_tray_state() records the state, stops the count on clocking out, sets the tooltip and
 * redraws, and a journal shared by the fakes shows the order of the last two.
 */
#include "tray/tray_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tray/last_tray_state.h"
#include "support/tray_fakes.h"

namespace vantro {
namespace {

using namespace testing_fakes;

// A fixed service time in milliseconds, passed in explicitly so that expected deadlines and texts
// are exact.
constexpr std::int64_t kNow = 1765792800000;

// Copies the values while holding the lock. On a poisoned lock the expectation fails and the
// defaults come back, so tests that poison the lock read the field directly.
TrayClockValues read(TrayClockState& clock) {
  TrayClockValues copy;
  EXPECT_TRUE(clock.lock.run([&] { copy = clock.values; }));
  return copy;
}

// An exception that leaves the callback marks the lock as poisoned for good; run() passes the
// exception on to the caller.
void poison(GuardedLock& lock) {
  EXPECT_THROW(lock.run([] { throw std::runtime_error("failed inside"); }), std::runtime_error);
}

// The last field is the deadline expected after storing, not an input.
struct DeadlineCase {
  bool running;
  std::int64_t freshUntilMs;
  std::int64_t stored;
};

void PrintTo(const DeadlineCase& c, std::ostream* os) {
  *os << (c.running ? "running" : "stopped") << ", fresh until " << c.freshUntilMs;
}

class StoredDeadline : public testing::TestWithParam<DeadlineCase> {};

TEST_P(StoredDeadline, RunningCountWithoutDeadlineGetsFiveMinutes) {
  const auto& c = GetParam();
  TrayClockState clock;
  // The values are running, on break, anchor, earlier time and deadline. Only the deadline may be
  // altered on the way in, so the others are checked for arriving unchanged, the negative earlier
  // time included.
  ASSERT_TRUE(set_tray_clock_at(clock, {c.running, true, kNow - 5000, -200, c.freshUntilMs}, kNow));
  TrayClockValues stored = read(clock);
  EXPECT_EQ(stored.freshUntilMs, c.stored);
  EXPECT_EQ(stored.running, c.running);
  EXPECT_TRUE(stored.onBreak);
  EXPECT_EQ(stored.anchorMs, kNow - 5000);
  EXPECT_EQ(stored.earlierMs, -200);
}

// For a running count a deadline of zero or less means none was given, and it becomes now plus
// 300000 ms. A stopped count keeps whatever it was given, even -7.
INSTANTIATE_TEST_SUITE_P(Table, StoredDeadline,
                         testing::Values(DeadlineCase{true, 0, kNow + 300000},
                                         DeadlineCase{true, -1, kNow + 300000},
                                         DeadlineCase{true, kNow + 60000, kNow + 60000},
                                         DeadlineCase{false, 0, 0}, DeadlineCase{false, -7, -7},
                                         DeadlineCase{false, kNow + 1, kNow + 1}));

TEST(SetTrayClock, CountsOnFromTheServicesTimeNotTheWallClock) {
  // A service time a year away from this machine's clock.
  const std::int64_t serviceNow = kNow - 365LL * 86'400'000;
  TrayClockState clock;
  // The anchor lies 3,723,000 ms before the service's time, which is 1:02:03. Only "1:02:" is
  // compared below, so the test may take up to 56 seconds without failing.
  ASSERT_TRUE(set_tray_clock(clock, true, false, serviceNow - 3'723'000, 0, 0, serviceNow));
  EXPECT_EQ(read(clock).freshUntilMs, serviceNow + 300000);
  const std::int64_t later = monotonic_clock_ms();
  EXPECT_NEAR(static_cast<double>(service_time_ms(read(clock), later)), static_cast<double>(serviceNow), 60'000.0);
  auto shown = counted_text(clock, later);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->substr(0, 5), "1:02:") << *shown;
}

// The service's time is the shift plus the monotonic reading; each case splits that sum
// differently.
struct ShiftCase {
  std::int64_t serviceShiftMs;
  std::int64_t monotonicMs;
  std::optional<std::string> shown;
};

void PrintTo(const ShiftCase& c, std::ostream* os) {
  *os << "shift " << c.serviceShiftMs << " at " << c.monotonicMs;
}

class ServiceTimeCount : public testing::TestWithParam<ShiftCase> {};

// The count and its deadline are read against the service's time, however
// far the monotonic clock's origin lies from it.
TEST_P(ServiceTimeCount, CountsAndExpiresInTheServicesTime) {
  const auto& c = GetParam();
  TrayClockState clock;
  // The anchor is a minute before kNow and the deadline 30 seconds after it, so at kNow itself the
  // text is "0:01:00".
  clock.values = {true, false, kNow - 60'000, 0, kNow + 30'000, c.serviceShiftMs};
  EXPECT_EQ(counted_text(clock, c.monotonicMs), c.shown);
}

// Part seconds are dropped: a shift of kNow - 5000 read at 6500 gives kNow + 1500, so 61.5 seconds
// show as "0:01:01". The deadline is inclusive, as 30,000 ms past kNow still counts and 30,001
// does not. In the last case the service's time is one second before the anchor, and the count
// stays at zero instead of going negative.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceTimeCount,
    testing::Values(ShiftCase{kNow, 0, "0:01:00"}, ShiftCase{kNow - 5'000, 5'000, "0:01:00"},
                    ShiftCase{kNow - 5'000, 6'500, "0:01:01"}, ShiftCase{kNow + 7 * 60'000, -7 * 60'000, "0:01:00"},
                    ShiftCase{kNow - 1'000'000, 1'000'000 + 30'000, "0:01:30"},
                    ShiftCase{kNow - 1'000'000, 1'000'000 + 30'001, std::nullopt},
                    ShiftCase{0, kNow - 61'000, "0:00:00"}));

TEST(SetTrayClock, FailsOnAPoisonedLockAndStoresNothing) {
  TrayClockState clock;
  poison(clock.lock);
  auto result = set_tray_clock_at(clock, {true, false, 1, 2, 3}, kNow);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "poisoned lock: another task failed inside");
  // Read without the lock, which would refuse to run the callback.
  EXPECT_EQ(clock.values.anchorMs, 0);
}

/** What the tray drew, each time it was told, in the shared journal. */
struct Drawn : TrayReader {
  explicit Drawn(Journal& journal) : journal(journal) {}
  void show(const TrayShown& shown) override {
    // The tooltip entries of the fake item go to the same journal, which makes the order of
    // tooltip and drawing visible.
    journal.entries.push_back("render:" + shown.picture_text().value_or("<none>"));
    rendered.push_back(shown.picture_text());
    counting.push_back(shown.running.has_value());
  }
  Journal& journal;
  std::vector<std::optional<std::string>> rendered;
  std::vector<bool> counting;
};

struct TrayStateFixture : testing::Test {
  Journal journal;
  FakeStatusItem item{journal};
  TrayModel tray;
  // Held as a pointer so that a test can set it to null and run the command without a status item.
  TrayModel* shown_item = &tray;
  TrayClockState clock;
  // Declared after the journal because it keeps a reference to it, and members are built in the
  // order of declaration.
  Drawn drawn{journal};
  std::vector<std::optional<std::string>>& rendered = drawn.rendered;
  std::vector<bool>& counting = drawn.counting;

  void SetUp() override {
    tray.set_item(&item);
    tray.add_reader(drawn);
    // A count whose deadline passed a minute ago by the service's time.
    const std::int64_t shift = kNow + 60'000 - monotonic_clock_ms();
    // Shift plus monotonic reading gives kNow + 60,000, well past the deadline of kNow + 1000. The
    // count is therefore marked as running but yields no text, and tests that keep it see the
    // title drawn.
    ASSERT_TRUE(set_tray_clock_at(clock, {true, false, kNow, 0, kNow + 1000, shift}, kNow));
  }
  // The last state is shared by the whole process, so it is put back for the next test.
  void TearDown() override { last_tray_state().replace(ClockState::clocked_out); }
};

TEST_F(TrayStateFixture, SetsTheTooltipThenRendersTheTitle) {
  ASSERT_TRUE(set_tray_state(shown_item, clock, ClockState::clocked_in, "Working since 9:00", std::string("3:15")));
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"tooltip:Working since 9:00", "render:3:15"}));
  EXPECT_EQ(counting, std::vector<bool>{false}) << "a title is no running time";
  EXPECT_EQ(last_tray_state().read(), ClockState::clocked_in);
  EXPECT_TRUE(read(clock).running);
}

// The values leave out the shift, which makes the monotonic reading passed to counted_text() the
// service's time itself.
struct ShownTextCase {
  const char* name;
  TrayClockValues values;
  std::optional<std::string> title;
  std::optional<std::string> shown;
};

void PrintTo(const ShownTextCase& c, std::ostream* os) { *os << c.name; }

class ShownText : public testing::TestWithParam<ShownTextCase> {};

// The panel's title never replaces a running count, so the picture does not
// take turns between two texts.
TEST_P(ShownText, ARunningCountOwnsThePictureOtherwiseTheTitle) {
  const auto& c = GetParam();
  TrayClockState clock;
  clock.values = c.values;
  TrayModel tray;
  ASSERT_TRUE(tray.set_state("", c.title, counted_text(clock, kNow)));
  EXPECT_EQ(tray.shown().picture_text(), c.shown);
}

// A deadline one millisecond ahead keeps the count, and one millisecond behind drops it in favour
// of the title. On a break the count carries the same cup prefix as the title but adds seconds.
INSTANTIATE_TEST_SUITE_P(
    Table, ShownText,
    testing::Values(
        ShownTextCase{"working, fresh", {true, false, kNow - 61000, 0, kNow + 1}, "0:01", "0:01:01"},
        ShownTextCase{"working, fresh, no title", {true, false, kNow - 61000, 0, kNow + 1}, std::nullopt, "0:01:01"},
        ShownTextCase{"on a break", {true, true, kNow - 5000, 0, kNow + 1}, "\u2615 0:00", "\u2615 0:00:05"},
        ShownTextCase{"stale", {true, false, kNow - 61000, 0, kNow - 1}, "0:01", "0:01"},
        ShownTextCase{"stopped", {false, false, kNow - 61000, 0, kNow + 1}, std::nullopt, std::nullopt}));

TEST(ShownText, APoisonedClockFallsBackToTheTitle) {
  TrayClockState clock;
  clock.values = {true, false, kNow - 61000, 0, kNow + 1};
  // The stored count is still fresh, so only the poisoned lock can make counted_text() give
  // nothing.
  poison(clock.lock);
  TrayModel tray;
  ASSERT_TRUE(tray.set_state("", std::string("0:01"), counted_text(clock, kNow)));
  EXPECT_EQ(tray.shown().picture_text(), "0:01");
}

TEST_F(TrayStateFixture, WhileACountRunsTheRunningTimeIsDrawnNotTheTitle) {
  const std::int64_t now = kNow;
  const std::int64_t shift = now - monotonic_clock_ms();
  // Replaces the fixture's expired count with one that began an hour ago. The zero deadline
  // becomes five minutes from now, so the count is fresh when the command reads it.
  ASSERT_TRUE(set_tray_clock_at(clock, {true, false, now - 3'600'000, 0, 0, shift}, now));
  ASSERT_TRUE(set_tray_state(shown_item, clock, ClockState::clocked_in, "Working", std::string("1:00")));
  ASSERT_EQ(rendered.size(), 1u);
  ASSERT_TRUE(rendered[0].has_value());
  // An hour and a few milliseconds: the count's H:MM:SS, not the title's H:MM.
  EXPECT_EQ(rendered[0]->substr(0, 5), "1:00:") << *rendered[0];
  EXPECT_EQ(rendered[0]->size(), 7u) << *rendered[0];
  EXPECT_EQ(counting, std::vector<bool>{true});
}

TEST_F(TrayStateFixture, ClockedOutStopsTheCountAndKeepsTheOtherValues) {
  // Clocking out clears just the running flag; anchor and deadline stay as the fixture stored
  // them.
  ASSERT_TRUE(set_tray_state(shown_item, clock, ClockState::clocked_out, "", std::nullopt));
  TrayClockValues values = read(clock);
  EXPECT_FALSE(values.running);
  EXPECT_EQ(values.anchorMs, kNow);
  EXPECT_EQ(values.freshUntilMs, kNow + 1000);
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"tooltip:", "render:<none>"}));
  EXPECT_EQ(last_tray_state().read(), ClockState::clocked_out);
}

TEST_F(TrayStateFixture, OnlyClockingOutStopsTheCount) {
  // Signing out is included: it leaves the running flag set, unlike clocking out.
  for (ClockState state : {ClockState::signed_out, ClockState::clocked_in, ClockState::on_break}) {
    ASSERT_TRUE(set_tray_state(shown_item, clock, state, "t", std::nullopt));
    EXPECT_TRUE(read(clock).running) << clock_state_name(state);
    EXPECT_EQ(last_tray_state().read(), state);
  }
}

TEST_F(TrayStateFixture, TooltipFailureFailsTheCommandWithoutRendering) {
  // The state is recorded before the tooltip is set, so the new state remains even though the
  // command fails and nothing is drawn.
  item.tooltip_failure = "the item is gone";
  auto result = set_tray_state(shown_item, clock, ClockState::on_break, "On a break", std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the item is gone");
  EXPECT_TRUE(rendered.empty());
  EXPECT_EQ(last_tray_state().read(), ClockState::on_break);
}

TEST_F(TrayStateFixture, WithoutAStatusItemOnlyTheStateIsRecorded) {
  // With no item to update the command still succeeds, records the state and stops the count.
  shown_item = nullptr;
  ASSERT_TRUE(set_tray_state(shown_item, clock, ClockState::clocked_out, "Vantro", std::string("1:00")));
  EXPECT_TRUE(journal.entries.empty());
  EXPECT_FALSE(read(clock).running);
  EXPECT_EQ(last_tray_state().read(), ClockState::clocked_out);
}

TEST_F(TrayStateFixture, PoisonedLocksAreSkippedAndTheCommandGoesOn) {
  // Clocking out cannot reach the flag behind this lock, yet the tooltip and the drawing must
  // still happen.
  TrayClockState poisoned_clock;
  poison(poisoned_clock.lock);
  ASSERT_TRUE(set_tray_state(shown_item, poisoned_clock, ClockState::clocked_out, "Vantro", std::nullopt));
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"tooltip:Vantro", "render:<none>"}));
}

TEST(LastTrayState, StartsClockedOutAndReadsClockedOutWhilePoisoned) {
  // A separate instance, because poisoning cannot be undone and would spoil the shared state for
  // other tests.
  LastTrayState state;
  EXPECT_EQ(state.read(), ClockState::clocked_out);
  state.replace(ClockState::on_break);
  EXPECT_EQ(state.read(), ClockState::on_break);
  poison(state.lock());
  EXPECT_EQ(state.read(), ClockState::clocked_out);
  // Replacing the state does not heal the lock, so reads keep answering clocked_out.
  state.replace(ClockState::clocked_in);
  EXPECT_EQ(state.read(), ClockState::clocked_out);
}

}  // namespace
}  // namespace vantro
