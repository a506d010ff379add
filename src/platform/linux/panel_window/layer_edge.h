// Placing a layer-shell surface by an output's edge.
#pragma once

#include <gtk/gtk.h>

#include "panel_window/positioning.h"

namespace vantro {

/**
 * Anchors the layer surface `window` to `edge` and to the start of the other
 * axis (left along the top and bottom, top along the sides), `offset` pixels
 * from that start. The compositor puts it against the edge, past any bar
 * that reserves space there.
 */
void anchor_layer_to_edge(GtkWindow* window, ScreenEdge edge, int offset);

}  // namespace vantro
