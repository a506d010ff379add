/*
 * Puts the page's web view into the window and has the window paint the page's background colour
 * behind it.
 */
#include "platform/linux/panel_window/gtk_panel.h"

#include <utility>

namespace vantro {

GtkPanel::GtkPanel(const WindowConfig& config, Hooks hooks)
    : GtkPanelWindow(config), view_(config, std::move(hooks)) {
  view_.on_background([this](const GdkRGBA& colour) { paint_behind_content(colour); });
  hold(view_.widget(), config.visible);
}

}  // namespace vantro
