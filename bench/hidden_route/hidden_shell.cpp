/*
 * Assembles the shell core from the Linux platform parts and a panel supplied by the caller, then
 * runs it on the GTK main loop until it quits. The single-instance claim comes first: a later
 * launch activates the running one and leaves before anything else is built. Signals, activations
 * and desktop commands all reach the one ShellCore on the stack through raw pointers or
 * references. Teardown therefore cuts activations and commands off before the core is stopped.
 */
#include "hidden_shell.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <string>

#include "platform/linux/desktop/desktop_notifications.h"
#include "platform/linux/desktop/gio_url_opener.h"
#include "platform/linux/desktop/system_events.h"
#include "platform/linux/desktop/xdg_login_item.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/http/curl_http_client.h"
#include "platform/linux/http/curl_setup.h"
#include "platform/linux/push/push_providers.h"
#include "platform/linux/shell/desktop_command_service.h"
#include "platform/linux/shell/glib_ui_queue.h"
#include "platform/linux/shell/gtk_desktop.h"
#include "platform/linux/tray/tray_setup.h"
#include "platform/linux/vault/secret_keyring.h"
#include "shell/shell_core.h"

namespace vantro::bench {
namespace {

// Has three outcomes. A returned application means this process is the first instance; null with
// handed_over set means another one was activated; null without it means the id is invalid or
// registration failed, and the caller runs on without the single-instance features.
GPtr<GApplication> claim_single_instance(const std::string& app_id, bool& handed_over) {
  handed_over = false;
  if (!g_application_id_is_valid(app_id.c_str())) return nullptr;
  auto app = adopt(g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  if (!g_application_register(app.get(), nullptr, nullptr)) return nullptr;
  if (!g_application_get_is_remote(app.get())) return app;
  // Activation of a remote instance is a D-Bus message, and this process exits soon after, so the
  // connection is flushed to make sure it is sent.
  g_application_activate(app.get());
  if (GDBusConnection* bus = g_application_get_dbus_connection(app.get()))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  handed_over = true;
  return nullptr;
}

/** The app's desktop parts, with the panel the caller makes and the "ready" mark the measurement waits for. */
class BenchDesktop final : public GtkDesktop {
 public:
  BenchDesktop(const AppConfig& config, MakePanel make_panel)
      : GtkDesktop(config), make_panel_(std::move(make_panel)) {}

  std::unique_ptr<PanelPage> make_panel(const WindowConfig& window, PanelPage::Hooks hooks) override {
    return make_panel_(window, std::move(hooks));
  }
  // Replaces the base class's behaviour with the mark alone.
  void notify_ready() override { mark("ready"); }

 private:
  MakePanel make_panel_;
};

// The platform owns its parts but only borrows the UI queue, so the queue must outlive the
// returned value.
ShellPlatform platform_with(const AppConfig& config, GlibUiQueue& ui, MakePanel make_panel) {
  ShellPlatform platform;
  platform.ui = &ui;
  platform.http = std::make_unique<CurlHttpClient>(config, ui);
  platform.opener = std::make_unique<GioUrlOpener>();
  platform.login_item = std::make_unique<XdgLoginItem>(config.identity);
  platform.keyring = std::make_unique<SecretKeyring>();
  platform.push = make_push_provider(config, ui);
  platform.tray = std::make_unique<LinuxTray>(config);
  platform.desktop = std::make_unique<BenchDesktop>(config, std::move(make_panel));
  return platform;
}

}  // namespace

int run_hidden_shell(MakePanel make_panel) {
  const AppConfig config = build_config();
  bool handed_over = false;
  auto single_instance = claim_single_instance(config.identity.identifier, handed_over);
  if (handed_over) return 0;
  init_curl_once();
  // Declared before the shell so that it is destroyed after it.
  GlibUiQueue ui;
  ShellCore shell(config, platform_with(config, ui, std::move(make_panel)));
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const auto take_command = [&shell](DesktopCommand command, DesktopCommandDesk::Reply reply) {
    shell.desktop_command(command, std::move(reply));
  };
  // Commands are offered only by the process that holds the single-instance claim; otherwise this
  // stays null.
  auto desktop_commands =
      single_instance ? DbusDesktopCommands::create(config.identity.identifier, take_command) : nullptr;
  g_set_prgname(config.identity.identifier.c_str());
  g_set_application_name(config.identity.productName.c_str());
  // GLib runs this from the main loop, not inside the signal handler, so it may call into the
  // core.
  const auto quit_on_signal = +[](gpointer data) -> gboolean {
    static_cast<ShellCore*>(data)->quit(0);
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit_on_signal, &shell);
  g_unix_signal_add(SIGINT, quit_on_signal, &shell);
  // Starting from an idle callback means the main loop is already running and the activation
  // handler below is connected.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        static_cast<ShellCore*>(data)->start();
        return G_SOURCE_REMOVE;
      },
      &shell);
  // A second launch shows up here as "activate", which marks the request and asks the core for the
  // panel.
  if (single_instance) {
    const auto show_panel = +[](GApplication*, gpointer data) {
      mark("show-asked");
      static_cast<ShellCore*>(data)->show_panel_near_item();
    };
    g_signal_connect(single_instance.get(), "activate", G_CALLBACK(show_panel), &shell);
  }
  gtk_main();
  // Both the handler and the command callback refer to the shell, so they go before stop() to keep
  // late requests from reaching a stopped core.
  if (single_instance) g_signal_handlers_disconnect_by_data(single_instance.get(), &shell);
  desktop_commands.reset();
  shell.stop();
  return shell.exit_status();
}

}  // namespace vantro::bench
