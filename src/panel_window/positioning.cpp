#include "panel_window/positioning.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantro {

std::int32_t to_whole_pixels(double value) {
  if (std::isnan(value)) return 0;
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
  start = std::min(start, area_start + area_length - length);
  return std::max(start, area_start);
}

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

PanelPosition panel_position(const ScreenRect& item, const ScreenRect& panel_frame,
                             const ScreenRect& work_area) {
  std::int64_t x = std::int64_t{to_whole_pixels(item.x)} + to_whole_pixels(item.width) / 2 -
                   to_whole_pixels(panel_frame.width) / 2;
  std::int64_t y = to_whole_pixels(item.y);
  if (work_area.width > 0 && work_area.height > 0) {
    x = keep_inside(x, to_whole_pixels(panel_frame.width), to_whole_pixels(work_area.x),
                    to_whole_pixels(work_area.width));
    y = keep_inside(y, to_whole_pixels(panel_frame.height), to_whole_pixels(work_area.y),
                    to_whole_pixels(work_area.height));
  }
  return {saturate(x), saturate(y)};
}

void TrayPositioner::record(const ScreenRect& item_rect) {
  std::lock_guard guard(lock_);
  item_rect_ = item_rect;
}

std::optional<ScreenRect> TrayPositioner::item_rect() const {
  std::lock_guard guard(lock_);
  return item_rect_;
}

Result<void> TrayPositioner::move_below_item(PanelWindow& panel) const {
  auto item = item_rect();
  if (!item) return fail("Tray position not set");
  ScreenRect frame = panel.frame();
  ScreenRect work_area = panel.work_area_at(item->x + item->width / 2, item->y + item->height / 2);
  PanelPosition at = panel_position(*item, frame, work_area);
  return panel.move_to(at.x, at.y);
}

}  // namespace vantro
