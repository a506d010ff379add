/*
 * Makes the window, notifier and system watch when the shell's core asks for them, and runs its
 * timers on GTK's main loop, so delayed work runs on the thread inside gtk_main.
 */
#include "platform/linux/shell/gtk_desktop.h"

#include <gtk/gtk.h>
#include <systemd/sd-daemon.h>

#include "platform/linux/desktop/desktop_notifications.h"
#include "platform/linux/desktop/system_events.h"
#include "platform/linux/panel_window/gtk_panel.h"

namespace vantro {

GtkDesktop::GtkDesktop(const AppConfig& config)
    : product_name_(config.identity.productName), identifier_(config.identity.identifier) {}

std::unique_ptr<PanelPage> GtkDesktop::make_panel(const WindowConfig& window, PanelPage::Hooks hooks) {
  return std::make_unique<GtkPanel>(window, std::move(hooks));
}

std::unique_ptr<Notifier> GtkDesktop::make_notifier(std::function<void(const std::string&)> on_action) {
  return DesktopNotifier::create(product_name_, identifier_, std::move(on_action));
}

std::unique_ptr<SystemWatch> GtkDesktop::watch_world(std::function<void(WorldChange)> on_change) {
  return std::make_unique<SystemEvents>(std::move(on_change));
}

// The work moves to the heap for GLib to hold: it runs once, and the destroy callback deletes it
// when the source goes. The delay must not be negative: as a guint, -1 becomes 4294967295 ms.
void GtkDesktop::run_later(std::chrono::milliseconds delay, std::function<void()> work) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkDesktop::quit_loop() { gtk_main_quit(); }

// With no notification socket in the environment this does nothing, so the result is ignored.
void GtkDesktop::notify_ready() { (void)sd_notify(0, "READY=1"); }

}  // namespace vantro
