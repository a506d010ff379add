/*
 * Works out where the panel goes and moves it there. The recorded item rectangle, or an assumed
 * one, is combined with the panel's frame and the monitor's area; the panel's placement kind then
 * selects screen coordinates or an edge with an offset. Sums are done in 64 bits on saturated
 * 32-bit pixels, so extreme input ends at the limits instead of overflowing. Only the recorded
 * rectangle is shared state, and it has its own lock.
 */
#include "panel_window/positioning.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace vantro {

std::int32_t to_whole_pixels(double value) {
  if (std::isnan(value)) return 0;
  // The range is tested before the cast because converting an out-of-range double to an integer is
  // undefined.
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);  // truncates towards zero
}

namespace {

// Keeps [start, start + length) inside [area_start, area_start + area_length),
// the start edge winning when it does not fit.
std::int64_t keep_inside(std::int64_t start, std::int64_t length, std::int64_t area_start,
                         std::int64_t area_length) {
  // A 400 wide panel starting at 1800 in an area from 0 to 1920 moves back to 1520.
  start = std::min(start, area_start + area_length - length);
  // Applied last so that the start edge wins: a length of 2000 in 1920 gives -80 above and 0 here.
  return std::max(start, area_start);
}

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

PanelPosition panel_position(const ScreenRect& item, const ScreenRect& panel_frame,
                             const ScreenRect& work_area) {
  // An item at 1000, 24 wide, and a 400 wide panel give 1000 + 12 - 200 = 812.
  std::int64_t x = std::int64_t{to_whole_pixels(item.x)} + to_whole_pixels(item.width) / 2 -
                   to_whole_pixels(panel_frame.width) / 2;
  std::int64_t y = to_whole_pixels(item.y);
  // This is also what clears the bars: an item at y 0 with a work area starting at 32 puts the
  // panel at 32.
  if (work_area.width > 0 && work_area.height > 0) {
    x = keep_inside(x, to_whole_pixels(panel_frame.width), to_whole_pixels(work_area.x),
                    to_whole_pixels(work_area.width));
    y = keep_inside(y, to_whole_pixels(panel_frame.height), to_whole_pixels(work_area.y),
                    to_whole_pixels(work_area.height));
  }
  return {saturate(x), saturate(y)};
}

EdgePlacement edge_placement(const ScreenRect& item, const ScreenRect& panel_frame,
                             const ScreenRect& output) {
  const std::int64_t centre_x = std::int64_t{to_whole_pixels(item.x)} + to_whole_pixels(item.width) / 2;
  const std::int64_t centre_y = std::int64_t{to_whole_pixels(item.y)} + to_whole_pixels(item.height) / 2;
  const std::int64_t out_x = to_whole_pixels(output.x), out_y = to_whole_pixels(output.y);
  const std::int64_t out_w = to_whole_pixels(output.width), out_h = to_whole_pixels(output.height);
  const std::int64_t panel_w = to_whole_pixels(panel_frame.width),
                     panel_h = to_whole_pixels(panel_frame.height);
  if (out_w <= 0 || out_h <= 0) return {ScreenEdge::top, saturate(centre_x - panel_w / 2)};

  const std::pair<std::int64_t, ScreenEdge> distances[] = {
      {centre_y - out_y, ScreenEdge::top},
      {out_y + out_h - centre_y, ScreenEdge::bottom},
      {centre_x - out_x, ScreenEdge::left},
      {out_x + out_w - centre_x, ScreenEdge::right},
  };
  // `min_element` returns the first of equal entries, so the order of the array is the tie-break.
  // In a 1920 by 1080 output at the origin, a centre at (1800, 12) has distances 12, 1068, 1800
  // and 120, which selects the top.
  const auto nearest = std::min_element(std::begin(distances), std::end(distances),
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
  const ScreenEdge edge = nearest->second;
  if (edge == ScreenEdge::top || edge == ScreenEdge::bottom)
    return {edge, saturate(keep_inside(centre_x - out_x - panel_w / 2, panel_w, 0, out_w))};
  return {edge, saturate(keep_inside(centre_y - out_y - panel_h / 2, panel_h, 0, out_h))};
}

ScreenRect assumed_item_rect(const ScreenRect& work_area) {
  // One pixel in from the right end, since the end itself already belongs to the next monitor; an
  // empty width does not shift the point left.
  return {work_area.x + std::max(work_area.width - 1, 0.0), work_area.y, 0, 0};
}

PanelSurface choose_panel_surface(const DisplayOffer& offer) {
  if (offer.wayland && offer.layer_shell) return PanelSurface::layer_surface;
  if (offer.x11) return PanelSurface::x11_window;
  // With no display reachable at all the answer is still an X11 window.
  return offer.wayland ? PanelSurface::wayland_toplevel : PanelSurface::x11_window;
}

namespace {

Result<void> place_panel(PanelWindow& panel, const ScreenRect& item) {
  ScreenRect frame = panel.frame();
  // The same centre point selects the area and is handed to the anchoring call, so both refer to
  // one monitor.
  const double at_x = item.x + item.width / 2, at_y = item.y + item.height / 2;
  ScreenRect area = panel.work_area_at(at_x, at_y);
  if (panel.placement() == PanelPlacement::output_edge) {
    EdgePlacement placement = edge_placement(item, frame, area);
    return panel.anchor_to_edge(placement.edge, placement.offset, at_x, at_y);
  }
  PanelPosition at = panel_position(item, frame, area);
  return panel.move_to(at.x, at.y);
}

}  // namespace

void TrayPositioner::record(const ScreenRect& item_rect) {
  std::lock_guard guard(lock_);
  item_rect_ = item_rect;
}

std::optional<ScreenRect> TrayPositioner::item_rect() const {
  std::lock_guard guard(lock_);
  return item_rect_;
}

Result<void> TrayPositioner::move_below_item(PanelWindow& panel) const {
  // Works on a copy, so the lock is not held while the panel is called.
  auto item = item_rect();
  if (!item) return fail("Tray position not set");
  return place_panel(panel, *item);
}

Result<void> TrayPositioner::move_near_item(PanelWindow& panel) const {
  if (auto item = item_rect()) return place_panel(panel, *item);
  // The monitor at the origin: the first one, or the only one, on most set-ups.
  return place_panel(panel, assumed_item_rect(panel.work_area_at(0, 0)));
}

}  // namespace vantro
