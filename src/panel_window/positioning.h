// Placing the panel under the status item, pop-over style.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "base/result.h"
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

/** Where a window anchored to an output's edge goes: the edge and the offset along it. */
struct EdgePlacement {
  ScreenEdge edge = ScreenEdge::top;
  std::int32_t offset = 0;

  friend bool operator==(const EdgePlacement&, const EdgePlacement&) = default;
};

/**
 * For a window that the compositor places by an output's edge: the edge of
 * `output` nearest the item's centre (top, then bottom, left, right on a
 * tie), and the offset along that edge that centres the panel on the item,
 * kept inside the output (the start end winning when the panel is larger).
 * The compositor puts the window against the edge, past any bar that
 * reserves space there, so that it opens under a top bar and above a bottom
 * one. With an empty output, the top edge and an offset from the origin.
 */
EdgePlacement edge_placement(const ScreenRect& item, const ScreenRect& panel_frame, const ScreenRect& output);

/**
 * Where the item is assumed to be when the panel is shown before any click
 * told it: the top right corner of the work area, where the tray area sits
 * on most desktops.
 */
ScreenRect assumed_item_rect(const ScreenRect& work_area);

/** How the panel window is realised on the display the session offers. */
enum class PanelSurface {
  /** An X11 window, positioned by the shell (an X11 session, or Xwayland). */
  x11_window,
  /** A layer-shell surface anchored to an output's edge. */
  layer_surface,
  /** A plain Wayland toplevel that the compositor places. */
  wayland_toplevel,
};

/** What the session's display offers the panel. */
struct DisplayOffer {
  bool wayland = false;      // a Wayland compositor is reachable
  bool layer_shell = false;  // and it offers the layer-shell protocol
  bool x11 = false;          // an X11 display (or Xwayland) is reachable
};

/**
 * Layer-shell where the Wayland compositor offers it; otherwise an X11
 * window through Xwayland when there is one, because there the shell places
 * the window itself; a Wayland toplevel only when nothing else is there.
 */
PanelSurface choose_panel_surface(const DisplayOffer& offer);

/**
 * The window-positioning facility: remembers the status item's last reported
 * rectangle (under its own lock) and moves the panel below it.
 */
class TrayPositioner {
 public:
  void record(const ScreenRect& item_rect);
  std::optional<ScreenRect> item_rect() const;
  /**
   * Moves the panel under the item (or anchors it to the output's edge
   * nearest the item, as the panel's placement needs). Fails with "Tray
   * position not set" until a rectangle was recorded.
   */
  Result<void> move_below_item(PanelWindow& panel) const;
  /** As move_below_item, at `assumed_item_rect` while no rectangle was recorded. */
  Result<void> move_near_item(PanelWindow& panel) const;

 private:
  mutable std::mutex lock_;
  std::optional<ScreenRect> item_rect_;
};

}  // namespace vantro
