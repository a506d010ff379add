/*
 * Covers where the panel appears and what makes it appear. panel_position gives a corner for a
 * window that can be moved, edge_placement gives an edge and an offset along it for a layer
 * surface, and choose_panel_surface picks the kind of surface. The fixture tests then send status
 * item events through a TrayPositioner, which remembers the last item rectangle for later calls.
 * The fake panel and fake events write to one Journal, so the order of move, show, focus and emit
 * can be compared as a list.
 */
#include "panel_window/positioning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tray/status_item_events.h"
#include "support/tray_fakes.h"

namespace vantro {
namespace {

using namespace testing_fakes;

// GoogleTest allows only letters, digits and underscores in parameter names and needs them to be
// unique, so two rows must not differ in punctuation alone.
std::string case_name(const char* text) {
  std::string name = text;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

struct PixelCase {
  double value;
  std::int32_t whole;
};

// Truncation goes towards zero, so -3.7 gives -3 and not -4. Converting NaN or an out-of-range
// double to an integer is undefined in C++, hence the fixed results: 0 for NaN and the nearest
// limit for values such as 1e12.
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
  const char* name;
  ScreenRect item;
  ScreenRect work_area;
  PanelPosition expected;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class PanelPositionTable : public testing::TestWithParam<PositionCase> {};

// The panel is 320 wide, so x is the item's centre minus 160, then kept inside the work area. y
// starts from the item's top, not its bottom, and is limited the same way.
TEST_P(PanelPositionTable, CentredUnderTheItemInsideTheWorkArea) {
  const auto& c = GetParam();
  ScreenRect panel{0, 0, 320, 360};
  EXPECT_EQ(panel_position(c.item, panel, c.work_area), c.expected) << c.name;
}

// A zero-sized area means that none is known, and the position is then left unclamped.
const ScreenRect kNoWorkArea{0, 0, 0, 0};
const ScreenRect kUnderTopBar{0, 28, 1280, 772};
// The area ends at 772, so a panel 360 high can start at 412 at the lowest.
const ScreenRect kAboveBottomBar{0, 0, 1280, 772};

// A click at x 1210 gives 1210 - 160 = 1050, cut to 1280 - 320 = 960. When the area is smaller
// than the panel, its left and top win, giving {0, 20}. The last row shows that values are
// truncated before they are added: 1000 + 30 - 160 = 870, whereas the exact sum of 871.35 would
// give 871.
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
    [](const auto& info) { return case_name(info.param.name); });

struct EdgeCase {
  const char* name;
  ScreenRect item;
  ScreenRect output;
  EdgePlacement expected;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class EdgePlacementTable : public testing::TestWithParam<EdgeCase> {};

// The offset runs along the chosen edge from the output's own corner: horizontal with half the
// width, 160, for top and bottom, vertical with half the height, 180, for left and right.
TEST_P(EdgePlacementTable, NearestEdgeCentredOnTheItemInsideTheOutput) {
  const auto& c = GetParam();
  ScreenRect panel{0, 0, 320, 360};
  EXPECT_EQ(edge_placement(c.item, panel, c.output), c.expected) << c.name;
}

const ScreenRect kOutput{0, 0, 1280, 800};

// The corner click at {1270, 795} is 10 from the right and 5 from the bottom, so the bottom wins,
// and 1110 is cut to 960. In the left dock 400 - 180 = 220. On the second output 1500 - 1280 - 160
// = 60. Without an output the edge falls back to the top and 1210 - 160 = 1050 stays uncut.
INSTANTIATE_TEST_SUITE_P(
    Table, EdgePlacementTable,
    testing::Values(
        EdgeCase{"click in a top bar", {1210, 12, 0, 0}, kOutput, {ScreenEdge::top, 960}},
        EdgeCase{"click in the middle of a top bar", {640, 10, 0, 0}, kOutput, {ScreenEdge::top, 480}},
        EdgeCase{"click near the left end of a top bar", {40, 12, 0, 0}, kOutput, {ScreenEdge::top, 0}},
        EdgeCase{"click in a bottom bar", {640, 786, 0, 0}, kOutput, {ScreenEdge::bottom, 480}},
        EdgeCase{"bottom right corner goes to the bottom edge",
                 {1270, 795, 0, 0},
                 kOutput,
                 {ScreenEdge::bottom, 960}},
        EdgeCase{"click in a left dock", {10, 400, 0, 0}, kOutput, {ScreenEdge::left, 220}},
        EdgeCase{"click in a right dock near the top", {1275, 60, 0, 0}, kOutput, {ScreenEdge::right, 0}},
        EdgeCase{"item rectangle's centre counts", {1000, 0, 60, 24}, kOutput, {ScreenEdge::top, 870}},
        EdgeCase{"second output, offsets from its own corner",
                 {1500, 10, 0, 0},
                 {1280, 0, 1920, 1080},
                 {ScreenEdge::top, 60}},
        EdgeCase{"output narrower than the panel", {100, 5, 0, 0}, {0, 0, 200, 800}, {ScreenEdge::top, 0}},
        EdgeCase{
            "equal distances prefer the top", {400, 400, 0, 0}, {0, 0, 800, 800}, {ScreenEdge::top, 240}},
        EdgeCase{"no output known", {1210, 12, 0, 0}, {0, 0, 0, 0}, {ScreenEdge::top, 1050}}),
    [](const auto& info) { return case_name(info.param.name); });

TEST(AssumedItemRect, OpensThePanelAtTheTopRightOfTheSameArea) {
  const ScreenRect panel{0, 0, 320, 360};
  const ScreenRect under_bar{0, 28, 1280, 772};
  ScreenRect item = assumed_item_rect(under_bar);
  // One less than the right end at 1280, so the point still lies inside the area.
  EXPECT_EQ(item.x, 1279);
  EXPECT_EQ(item.y, 28);
  EXPECT_EQ(panel_position(item, panel, under_bar), (PanelPosition{960, 28}));
  // The point lies on the area's top edge, so the top edge wins over the right one.
  EXPECT_EQ(edge_placement(item, panel, under_bar), (EdgePlacement{ScreenEdge::top, 960}));
  const ScreenRect second_output{1280, 0, 1920, 1080};
  // The assumed x is 1280 + 1920 - 1 = 3199, which is 1919 from the output's corner; 1919 - 160 =
  // 1759 is then cut to 1920 - 320 = 1600.
  EXPECT_EQ(edge_placement(assumed_item_rect(second_output), panel, second_output),
            (EdgePlacement{ScreenEdge::top, 1600}));
}

TEST(ChoosePanelSurface, LayerShellFirstThenXwaylandThenAToplevel) {
  struct Case {
    DisplayOffer offer;
    PanelSurface expected;
  };
  // Layer shell wins even when X11 is offered too, and a Wayland toplevel is used only when
  // neither is there. With nothing on offer the answer is x11_window.
  const Case cases[] = {
      {{.wayland = false, .layer_shell = false, .x11 = true}, PanelSurface::x11_window},
      {{.wayland = true, .layer_shell = true, .x11 = true}, PanelSurface::layer_surface},
      {{.wayland = true, .layer_shell = true, .x11 = false}, PanelSurface::layer_surface},
      {{.wayland = true, .layer_shell = false, .x11 = true}, PanelSurface::x11_window},
      {{.wayland = true, .layer_shell = false, .x11 = false}, PanelSurface::wayland_toplevel},
      {{.wayland = false, .layer_shell = false, .x11 = false}, PanelSurface::x11_window},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_panel_surface(c.offer), c.expected)
        << c.offer.wayland << c.offer.layer_shell << c.offer.x11;
}

TEST(TrayPositioner, RefusesToMoveBeforeAnyRectangle) {
  Journal journal;
  FakePanel panel(journal);
  TrayPositioner positioner;
  auto moved = positioner.move_below_item(panel);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "Tray position not set");
  EXPECT_TRUE(journal.entries.empty());
}

// The journal has to be declared before the panel and the events, because members are built in
// declaration order and both take it in their constructors.
struct PopOverFixture : testing::Test {
  Journal journal;
  FakePanel panel{journal};
  FakeEvents events{journal};
  // A separate pointer, so that a test can set it to null and play the case without a panel.
  PanelWindow* shown_panel = &panel;
  TrayPositioner positioner;

  void SetUp() override { panel.work_area = {0, 28, 1280, 772}; }

  static StatusItemEvent click(StatusItemEvent::Button button, StatusItemEvent::ButtonState state,
                               ScreenRect at) {
    return {StatusItemEvent::Kind::click, at, button, state};
  }
};

using Button = StatusItemEvent::Button;
using State = StatusItemEvent::ButtonState;
using Entries = std::vector<std::string>;

// Moving comes before showing so that the panel does not appear at its old place first, and the
// page is told last, once the panel is visible and focused.
TEST_F(PopOverFixture, LeftReleaseMovesShowsFocusesThenTellsThePanel) {
  handle_status_item_event(shown_panel, events, positioner, click(Button::left, State::up, {1210, 12, 0, 0}));
  EXPECT_EQ(journal.entries, (Entries{"move:960,28", "show", "focus", "emit:panel-shown:null"}));
  EXPECT_TRUE(panel.shown);
}

TEST_F(PopOverFixture, EveryLeftReleaseShowsAgainWithoutToggling) {
  handle_status_item_event(shown_panel, events, positioner, click(Button::left, State::up, {1210, 12, 0, 0}));
  // Cleared so that the comparison sees the second click alone; a toggling handler would leave
  // "hide" here.
  journal.entries.clear();
  handle_status_item_event(shown_panel, events, positioner, click(Button::left, State::up, {300, 12, 0, 0}));
  EXPECT_EQ(journal.entries, (Entries{"move:140,28", "show", "focus", "emit:panel-shown:null"}));
}

// Each event has its own x, so the check proves that every one replaced the rectangle before it.
// Pressing the left button records as well, but only its release opens the panel.
TEST_F(PopOverFixture, OtherEventsOnlyRecordTheRectangle) {
  const StatusItemEvent events_that_record[] = {
      click(Button::left, State::down, {10, 1, 0, 0}), click(Button::right, State::up, {20, 2, 0, 0}),
      click(Button::middle, State::up, {30, 3, 0, 0}), {StatusItemEvent::Kind::enter, {40, 4, 0, 0}},
      {StatusItemEvent::Kind::move, {50, 5, 0, 0}},    {StatusItemEvent::Kind::leave, {60, 6, 0, 0}},
  };
  for (const auto& event : events_that_record) {
    handle_status_item_event(shown_panel, events, positioner, event);
    ASSERT_TRUE(positioner.item_rect());
    EXPECT_EQ(positioner.item_rect()->x, event.rect.x);
  }
  EXPECT_TRUE(journal.entries.empty());
}

// With output_edge placement the panel is anchored instead of moved. The second click, at y 790,
// is 10 from the bottom of the 800 high output, and 300 - 160 = 140 is its offset.
TEST_F(PopOverFixture, OnALayerSurfaceAClickAnchorsToTheNearestEdge) {
  panel.placement_kind = PanelPlacement::output_edge;
  panel.work_area = {0, 0, 1280, 800};
  handle_status_item_event(shown_panel, events, positioner, click(Button::left, State::up, {1210, 12, 0, 0}));
  handle_status_item_event(shown_panel, events, positioner, click(Button::left, State::up, {300, 790, 0, 0}));
  EXPECT_EQ(journal.entries, (Entries{"anchor:top,960", "show", "focus", "emit:panel-shown:null",
                                      "anchor:bottom,140", "show", "focus", "emit:panel-shown:null"}));
}

// The first call has no rectangle and uses the assumed one at the top right, giving 960,28. The
// move event in between adds nothing to the journal but records x 300, from which the second call
// gets 140.
TEST_F(PopOverFixture, ShowingWithoutAClickUsesTheLastPointOrTheTopRightCorner) {
  show_panel_near_item(shown_panel, &events, positioner);
  handle_status_item_event(shown_panel, events, positioner, {StatusItemEvent::Kind::move, {300, 12, 0, 0}});
  show_panel_near_item(shown_panel, &events, positioner);
  EXPECT_EQ(journal.entries, (Entries{"move:960,28", "show", "focus", "emit:panel-shown:null", "move:140,28",
                                      "show", "focus", "emit:panel-shown:null"}));
  EXPECT_TRUE(panel.shown);
}

// Unlike enter, move or leave, a double click does not even record its rectangle.
TEST_F(PopOverFixture, DoubleClickIsIgnoredEntirely) {
  handle_status_item_event(shown_panel, events, positioner, {StatusItemEvent::Kind::double_click, {5, 5, 0, 0}});
  EXPECT_FALSE(positioner.item_rect());
  EXPECT_TRUE(journal.entries.empty());
}

// The rectangle is kept even though there is nothing to show.
TEST_F(PopOverFixture, WithoutAPanelAClickOnlyRecords) {
  shown_panel = nullptr;
  handle_status_item_event(shown_panel, events, positioner, click(Button::left, State::up, {1210, 12, 0, 0}));
  EXPECT_TRUE(positioner.item_rect());
  EXPECT_TRUE(journal.entries.empty());
}

// Clearing the journal after the click leaves "hide" as its one entry, which also proves that
// gaining the focus called nothing on the panel.
TEST_F(PopOverFixture, LosingTheFocusHidesGainingDoesNothing) {
  attach_panel_handlers(&panel);
  ASSERT_EQ(panel.focus_handlers.size(), 1u);
  handle_status_item_event(shown_panel, events, positioner, click(Button::left, State::up, {1210, 12, 0, 0}));
  journal.entries.clear();
  panel.change_focus(true);
  EXPECT_TRUE(panel.shown);
  panel.change_focus(false);
  EXPECT_FALSE(panel.shown);
  EXPECT_EQ(journal.entries, Entries{"hide"});
}

}  // namespace
}  // namespace vantro
