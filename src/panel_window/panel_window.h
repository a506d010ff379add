// The panel window as the core sees it. The Linux implementation wraps the
// GtkWindow that holds the web view; the unit tests use a fake.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace vantro {

/** A rectangle in screen coordinates (logical pixels, origin top-left). */
struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

/** An edge of a monitor's area. */
enum class ScreenEdge { top, bottom, left, right };

/** How a window gets its place on screen. */
enum class PanelPlacement {
  /** At screen coordinates (X11, Xwayland; a Wayland toplevel ignores them). */
  screen_coordinates,
  /** Anchored to an edge of its output with an offset along it (a layer surface). */
  output_edge,
};

class PanelWindow {
 public:
  virtual ~PanelWindow() = default;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> focus() = 0;
  virtual Result<void> set_size(double width, double height) = 0;
  virtual Result<void> move_to(double x, double y) = 0;
  virtual PanelPlacement placement() const = 0;
  /**
   * Anchors the window to `edge` of the output containing (`at_x`, `at_y`),
   * `offset` pixels from that output's left end (top and bottom edges) or top
   * end (left and right edges). Only for the output_edge placement.
   */
  virtual Result<void> anchor_to_edge(ScreenEdge edge, double offset, double at_x, double at_y) = 0;
  virtual ScreenRect frame() const = 0;
  virtual bool visible() const = 0;
  /**
   * Has a screen reader say `text` once, as a notification of the window,
   * while the window is shown; nothing is drawn.
   */
  virtual Result<void> announce(const std::string& text) = 0;
  /**
   * The work area (screen minus panels and docks) of the monitor containing
   * the point; where the desktop does not publish one, the whole monitor.
   */
  virtual ScreenRect work_area_at(double x, double y) const = 0;
  /** Adds a handler told each time the window gains (true) or loses (false) the focus. */
  virtual void on_focus_changed(std::function<void(bool focused)> handler) = 0;
  /**
   * Makes the window an ordinary application window (true: decorated,
   * listed by the desktop, not kept on top, placed by the desktop, square)
   * or the pop-over again (false). Call while it is hidden.
   */
  virtual Result<void> set_app_window(bool on) = 0;
  /** Whether it is an application window now. */
  virtual bool app_window() const = 0;
  /** The title an application window shows in its title bar and the desktop's lists. */
  virtual Result<void> set_title(const std::string& title) = 0;
};

}  // namespace vantro
