/*
 * Rewrites all four anchors and margins of a layer surface on every call, so nothing is left over
 * from the edge it was placed by before.
 */
#include "platform/linux/panel_window/layer_edge.h"

#include <gtk-layer-shell/gtk-layer-shell.h>

#include <utility>

namespace vantro {

void anchor_layer_to_edge(GtkWindow* window, ScreenEdge edge, int offset) {
  const bool along_top_or_bottom = edge == ScreenEdge::top || edge == ScreenEdge::bottom;
  const GtkLayerShellEdge start = along_top_or_bottom ? GTK_LAYER_SHELL_EDGE_LEFT : GTK_LAYER_SHELL_EDGE_TOP;
  const std::pair<ScreenEdge, GtkLayerShellEdge> edges[] = {{ScreenEdge::top, GTK_LAYER_SHELL_EDGE_TOP},
                                                            {ScreenEdge::bottom, GTK_LAYER_SHELL_EDGE_BOTTOM},
                                                            {ScreenEdge::left, GTK_LAYER_SHELL_EDGE_LEFT},
                                                            {ScreenEdge::right, GTK_LAYER_SHELL_EDGE_RIGHT}};
  for (const auto& [ours, theirs] : edges) {
    // For the right edge and offset 40, `start` is the top: right and top are anchored, left and
    // bottom are released, and the top margin is 40 while the others are 0.
    gtk_layer_set_anchor(window, theirs, ours == edge || theirs == start);
    gtk_layer_set_margin(window, theirs, theirs == start ? offset : 0);
  }
}

}  // namespace vantro
