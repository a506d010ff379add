// Placing the panel under the status item, pop-over style.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "lib/result.h"
#include "panel_window/panel_window.h"

namespace vantro {

/** Truncates towards zero, saturating at the ends of the signed 32-bit range; not-a-number gives 0. */
std::int32_t to_whole_pixels(double value);

struct PanelPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const PanelPosition&, const PanelPosition&) = default;
};

/**
 * The panel's horizontal centre on the item's centre and its top edge at the
 * item's top, then moved inside `work_area` (when it has a size) so that it
 * lands below a panel bar at the top of the screen and above one at the
 * bottom. A panel larger than the work area keeps its top-left corner inside.
 */
PanelPosition panel_position(const ScreenRect& item, const ScreenRect& panel_frame,
                             const ScreenRect& work_area);

/**
 * The window-positioning facility: remembers the status item's last reported
 * rectangle (under its own lock) and moves the panel below it.
 */
class TrayPositioner {
 public:
  void record(const ScreenRect& item_rect);
  std::optional<ScreenRect> item_rect() const;
  /** Fails with "Tray position not set" until a rectangle was recorded. */
  Result<void> move_below_item(PanelWindow& panel) const;

 private:
  mutable std::mutex lock_;
  std::optional<ScreenRect> item_rect_;
};

}  // namespace vantro
