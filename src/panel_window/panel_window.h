// The panel window as the core sees it. The Linux implementation wraps the
// GtkWindow that holds the web view; the unit tests use a fake.
#pragma once

#include <functional>

#include "lib/result.h"

namespace vantro {

/** A rectangle in screen coordinates (logical pixels, origin top-left). */
struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class PanelWindow {
 public:
  virtual ~PanelWindow() = default;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> focus() = 0;
  virtual Result<void> set_size(double width, double height) = 0;
  virtual Result<void> move_to(double x, double y) = 0;
  virtual ScreenRect frame() const = 0;
  virtual bool visible() const = 0;
  /** The work area (screen minus panels and docks) of the monitor containing the point. */
  virtual ScreenRect work_area_at(double x, double y) const = 0;
  /** Adds a handler told each time the window gains (true) or loses (false) the focus. */
  virtual void on_focus_changed(std::function<void(bool focused)> handler) = 0;
};

}  // namespace vantro
