// What the session's display offers, asked before GTK opens it: whether a
// Wayland compositor answers and offers layer-shell, and whether an X11
// display (a native one or Xwayland) is reachable.
#pragma once

#include "panel_window/positioning.h"

namespace vantro {

DisplayOffer probe_display();

}  // namespace vantro
