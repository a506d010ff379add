/*
 * Checks how a tray item's rectangle turns into whole-pixel panel coordinates, and how status item
 * events drive that placement. The first tables call the pure functions with fixed rectangles. The
 * later tests send events through handle_status_item_event, which stores the rectangle in the
 * TrayPositioner and, on a left release, moves, shows and focuses the panel. The fakes write into
 * one shared Journal, so comparing its entries checks both which calls were made and their order.
 */
#include "panel_window/positioning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "panel_window/status_item_events.h"
#include "tray_fakes.h"

namespace vantro {
namespace {

using namespace testing_fakes;

struct PixelCase {
  double value;
  std::int32_t whole;
};

// Rounding is towards zero, so -3.7 gives -3 and not -4. Casting a double that is NaN or out of
// range to an integer is undefined in C++, so the function has to settle those inputs itself: NaN
// becomes 0 and too large a magnitude stops at the int32 limits.
TEST(ToWholePixels, TruncatesAndSaturates) {
  const PixelCase cases[] = {
      {870.9, 870},
      {-3.7, -3},
      {0.0, 0},
      {std::nan(""), 0},
      {1e12, INT32_MAX},
      {-1e12, INT32_MIN},
      {std::numeric_limits<double>::infinity(), INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(to_whole_pixels(c.value), c.whole) << c.value;
}

struct PositionCase {
  // Used three ways: as the failure message, as the printed parameter and, once cleaned up, as the
  // test's name suffix. It must therefore stay unique within the table.
  const char* name;
  ScreenRect item;
  ScreenRect work_area;
  PanelPosition expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failing parameter would be dumped as raw bytes.
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class PanelPositionTable : public testing::TestWithParam<PositionCase> {};

TEST_P(PanelPositionTable, CentredUnderTheItemInsideTheWorkArea) {
  const auto& c = GetParam();
  // Half the width is 160, so an item 60 wide at x 1000 gives 1000 + 30 - 160 = 870.
  ScreenRect panel{0, 0, 320, 360};
  EXPECT_EQ(panel_position(c.item, panel, c.work_area), c.expected) << c.name;
}

// A work area of no size switches the clamping off, so the position follows from the item alone.
const ScreenRect kNoWorkArea{0, 0, 0, 0};
const ScreenRect kUnderTopBar{0, 28, 1280, 772};
const ScreenRect kAboveBottomBar{0, 0, 1280, 772};

// With a work area the result is clamped to it. A click at x 1210 gives 1050, but the panel must
// end by 1280, so x is 960. In the bottom bar y 786 becomes 772 - 360 = 412. When the panel does
// not fit, the left and top edges win: x 0 and y 20. In the last row each input is truncated
// before the sum; adding the raw fractions would give 871.
INSTANTIATE_TEST_SUITE_P(
    Table, PanelPositionTable,
    testing::Values(
        PositionCase{"item rectangle, no work area", {1000, 0, 60, 24}, kNoWorkArea, {870, 0}},
        PositionCase{"odd widths truncate each half", {1000, 5, 61, 24}, kNoWorkArea, {870, 5}},
        PositionCase{"click point in a top bar", {1210, 12, 0, 0}, kUnderTopBar, {960, 28}},
        PositionCase{"click point near the left edge", {40, 12, 0, 0}, kUnderTopBar, {0, 28}},
        PositionCase{"click point in a bottom bar", {640, 786, 0, 0}, kAboveBottomBar, {480, 412}},
        PositionCase{"second monitor", {1500, 10, 0, 0}, {1280, 30, 1920, 1050}, {1340, 30}},
        PositionCase{"work area smaller than the panel", {100, 10, 0, 0}, {0, 20, 200, 100}, {0, 20}},
        PositionCase{"fractions truncate", {1000.9, 11.7, 60.9, 0}, kNoWorkArea, {870, 11}}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test names may not hold spaces or punctuation, so "item rectangle, no work area" becomes
      // "item_rectangle__no_work_area". The cast in the test below matters because isalnum is
      // undefined for negative char values.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(TrayPositioner, RefusesToMoveBeforeAnyRectangle) {
  Journal journal;
  FakePanel panel(journal);
  TrayPositioner positioner;
  auto moved = positioner.move_below_item(panel);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "Tray position not set");
  EXPECT_TRUE(journal.entries.empty());
}

// The journal is declared first because both fakes are built with a reference to it. AppHandle
// gets plain pointers to the fakes, which the fixture keeps alive.
struct PopOverFixture : testing::Test {
  Journal journal;
  FakePanel panel{journal};
  FakeEvents events{journal};
  AppHandle app;
  TrayPositioner positioner;

  void SetUp() override {
    app.panel = &panel;
    app.events = &events;
    panel.work_area = {0, 28, 1280, 772};
  }

  static StatusItemEvent click(StatusItemEvent::Button button, StatusItemEvent::ButtonState state,
                               ScreenRect at) {
    return {StatusItemEvent::Kind::click, at, button, state};
  }
};

using Button = StatusItemEvent::Button;
using State = StatusItemEvent::ButtonState;
using Entries = std::vector<std::string>;

// Focus can only follow show, and the page is told last, when the panel is already in place. The
// position is the clamped one: 1210 - 160 = 1050, limited to 960, with y raised from 12 to 28.
TEST_F(PopOverFixture, LeftReleaseMovesShowsFocusesThenTellsThePanel) {
  handle_status_item_event(app, positioner, click(Button::left, State::up, {1210, 12, 0, 0}));
  EXPECT_EQ(journal.entries, (Entries{"move:960,28", "show", "focus", "emit:panel-shown:null"}));
  EXPECT_TRUE(panel.shown);
}

// The journal is cleared between the clicks so that only the second one is compared; its x is 300
// - 160 = 140.
TEST_F(PopOverFixture, EveryLeftReleaseShowsAgainWithoutToggling) {
  handle_status_item_event(app, positioner, click(Button::left, State::up, {1210, 12, 0, 0}));
  journal.entries.clear();
  handle_status_item_event(app, positioner, click(Button::left, State::up, {300, 12, 0, 0}));
  EXPECT_EQ(journal.entries, (Entries{"move:140,28", "show", "focus", "emit:panel-shown:null"}));
}

// Each event carries a different x, so a rectangle left over from the previous event cannot pass
// the check.
TEST_F(PopOverFixture, OtherEventsOnlyRecordTheRectangle) {
  const StatusItemEvent events_that_record[] = {
      click(Button::left, State::down, {10, 1, 0, 0}), click(Button::right, State::up, {20, 2, 0, 0}),
      click(Button::middle, State::up, {30, 3, 0, 0}), {StatusItemEvent::Kind::enter, {40, 4, 0, 0}},
      {StatusItemEvent::Kind::move, {50, 5, 0, 0}},    {StatusItemEvent::Kind::leave, {60, 6, 0, 0}},
  };
  for (const auto& event : events_that_record) {
    handle_status_item_event(app, positioner, event);
    ASSERT_TRUE(positioner.item_rect());
    EXPECT_EQ(positioner.item_rect()->x, event.rect.x);
  }
  EXPECT_TRUE(journal.entries.empty());
}

TEST_F(PopOverFixture, DoubleClickIsIgnoredEntirely) {
  handle_status_item_event(app, positioner, {StatusItemEvent::Kind::double_click, {5, 5, 0, 0}});
  EXPECT_FALSE(positioner.item_rect());
  EXPECT_TRUE(journal.entries.empty());
}

// The rectangle is stored even when there is no panel to move, so a panel made later can still be
// placed from it.
TEST_F(PopOverFixture, WithoutAPanelAClickOnlyRecords) {
  app.panel = nullptr;
  handle_status_item_event(app, positioner, click(Button::left, State::up, {1210, 12, 0, 0}));
  EXPECT_TRUE(positioner.item_rect());
  EXPECT_TRUE(journal.entries.empty());
}

// One attached handler is expected; the click first brings the panel up so that the focus loss has
// something to hide.
TEST_F(PopOverFixture, LosingTheFocusHidesGainingDoesNothing) {
  attach_panel_handlers(app);
  ASSERT_EQ(panel.focus_handlers.size(), 1u);
  handle_status_item_event(app, positioner, click(Button::left, State::up, {1210, 12, 0, 0}));
  journal.entries.clear();
  panel.change_focus(true);
  EXPECT_TRUE(panel.shown);
  panel.change_focus(false);
  EXPECT_FALSE(panel.shown);
  EXPECT_EQ(journal.entries, Entries{"hide"});
}

}  // namespace
}  // namespace vantro
