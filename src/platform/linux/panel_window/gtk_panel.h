// The panel as the core drives it: the panel page's web view inside the
// panel window, each a class of its own.
#pragma once

#include <string>

#include "platform/linux/panel_window/gtk_panel_window.h"
#include "platform/linux/panel_window/panel_web_view.h"
#include "shell/config.h"

namespace vantro {

// The window is the base, so it is made before the web view it holds and
// destroyed after it (the view's handlers go first).
class GtkPanel : public GtkPanelWindow {
 public:
  GtkPanel(const WindowConfig& config, Hooks hooks);

  void load() override { view_.load(); }
  void deliver_event(const std::string& event, const nlohmann::ordered_json& payload) override {
    view_.deliver_event(event, payload);
  }

 protected:
  void content_for_app_window(bool on) override { view_.follow_background(on); }

 private:
  PanelWebView view_;
};

}  // namespace vantro
