// The desktop's parts on Linux: the panel's GTK window, freedesktop
// notifications, the logind/NetworkManager/GIO watch, timers on GTK's main
// loop and its end.
#pragma once

#include <string>

#include "shell/config.h"
#include "shell/shell_core.h"

namespace vantro {

class GtkDesktop : public ShellDesktop {
 public:
  explicit GtkDesktop(const AppConfig& config);

  std::unique_ptr<PanelPage> make_panel(const WindowConfig& window, PanelPage::Hooks hooks) override;
  std::unique_ptr<Notifier> make_notifier(std::function<void(const std::string&)> on_action) override;
  std::unique_ptr<SystemWatch> watch_world(std::function<void(WorldChange)> on_change) override;
  void run_later(std::chrono::milliseconds delay, std::function<void()> work) override;
  void quit_loop() override;
  /** Tells a user service of type "notify" (and the tests) that the app is up. */
  void notify_ready() override;

 private:
  std::string product_name_;
  std::string identifier_;
};

}  // namespace vantro
