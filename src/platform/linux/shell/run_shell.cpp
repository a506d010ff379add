#include "platform/linux/shell/run_shell.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/desktop/desktop_notifications.h"
#include "platform/linux/desktop/gio_url_opener.h"
#include "platform/linux/desktop/system_events.h"
#include "platform/linux/desktop/xdg_login_item.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/http/curl_http_client.h"
#include "platform/linux/http/curl_setup.h"
#include "platform/linux/panel_window/display_probe.h"
#include "platform/linux/panel_window/gtk_panel.h"
#include "platform/linux/push/push_providers.h"
#include "platform/linux/shell/desktop_command_service.h"
#include "platform/linux/shell/glib_ui_queue.h"
#include "platform/linux/shell/gtk_desktop.h"
#include "platform/linux/tray/tray_setup.h"
#include "platform/linux/vault/secret_keyring.h"
#include "shell/config.h"
#include "shell/shell_core.h"

namespace vantro {

namespace {

int build_failure(const std::string& description) {
  std::fprintf(stderr, "error while building Vantro Desktop: %s\n", description.c_str());
  return 1;
}

// GTK mentions a lost X display only as a debug message before it exits;
// say so on standard error, then leave at once as GTK does (exit handlers
// would touch the dead connection).
int on_display_lost(Display*) {
  static const char kText[] = "Vantro Desktop: lost the connection to the display\n";
  [[maybe_unused]] const auto written = write(STDERR_FILENO, kText, sizeof kText - 1);
  _exit(1);
}

/**
 * Owns the application's unique name on the session bus. Returns null when
 * another instance already owns it: that one was asked to show its panel
 * (unless this is a login start).
 * Without a bus the process runs on its own, as it would without this.
 */
GPtr<GApplication> claim_single_instance(const std::string& app_id, StartKind start, bool& handed_over) {
  handed_over = false;
  if (!g_application_id_is_valid(app_id.c_str())) return nullptr;
  auto app = adopt(g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  if (!g_application_register(app.get(), nullptr, nullptr)) return nullptr;
  if (!g_application_get_is_remote(app.get())) return app;
  // The running instance gets Activate and shows its panel near its item;
  // a login start asks it nothing.
  if (start == StartKind::by_user) g_application_activate(app.get());
  if (GDBusConnection* bus = g_application_get_dbus_connection(app.get()))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  handed_over = true;
  return nullptr;
}

/**
 * Which GDK backend opens the display. A Wayland compositor ignores the
 * positions a client asks for, so where it offers no layer-shell (GNOME's
 * mutter) the panel goes through Xwayland: there the shell places it under
 * the item exactly as on an X11 desktop, undecorated, and focus loss hides
 * it. A plain Wayland toplevel, placed by the compositor (undecorated, but
 * not at the item), is the last resort when there is no X server at all.
 * A GDK_BACKEND the user set wins.
 */
void choose_display_backend() {
  const char* forced = std::getenv("GDK_BACKEND");
  if (forced && *forced) return;
  const DisplayOffer offer = probe_display();
  switch (choose_panel_surface(offer)) {
    case PanelSurface::layer_surface:
      gdk_set_allowed_backends("wayland");
      break;
    case PanelSurface::x11_window:
      if (offer.wayland) gdk_set_allowed_backends("x11");
      break;
    case PanelSurface::wayland_toplevel:
      break;
  }
}

/** The Linux adapters, handed to the shell's core. */
ShellPlatform linux_platform(const AppConfig& config, StartKind start, GlibUiQueue& ui) {
  ShellPlatform platform;
  platform.start = start;
  platform.ui = &ui;
  platform.http = std::make_unique<CurlHttpClient>(config, ui);
  platform.opener = std::make_unique<GioUrlOpener>();
  auto login_item = std::make_unique<XdgLoginItem>(config.identity);
  // Entries written before the login item said "--at-login" get it.
  login_item->mark_login_start();
  platform.login_item = std::move(login_item);
  platform.keyring = std::make_unique<SecretKeyring>();
  platform.push = make_push_provider(config, ui);
  platform.tray = std::make_unique<LinuxTray>(config);
  platform.desktop = std::make_unique<GtkDesktop>(config);
  return platform;
}

}  // namespace

int run_shell(StartKind start) {
  const AppConfig config = build_config();

  // One instance per session: a second launch hands over and ends here.
  bool handed_over = false;
  auto single_instance = claim_single_instance(config.identity.identifier, start, handed_over);
  if (handed_over) return 0;

  init_curl_once();  // before any thread uses curl
  GlibUiQueue ui;
  ShellCore shell(config, linux_platform(config, start, ui));

  choose_display_backend();
  if (!gtk_init_check(nullptr, nullptr)) return build_failure("cannot open the display");
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(&on_display_lost);
  // The desktop's commands ("vantro --clock-in", the entry's actions), on the name claimed above,
  // once the app can show what they ask for.
  const auto take_command = [&shell](DesktopCommand command, DesktopCommandDesk::Reply reply) {
    shell.desktop_command(command, std::move(reply));
  };
  auto desktop_commands =
      single_instance ? DbusDesktopCommands::create(config.identity.identifier, take_command) : nullptr;
  g_set_prgname(config.identity.identifier.c_str());
  g_set_application_name(config.identity.productName.c_str());

  const auto quit_on_signal = +[](gpointer data) -> gboolean {
    static_cast<ShellCore*>(data)->quit(0);
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit_on_signal, &shell);
  g_unix_signal_add(SIGINT, quit_on_signal, &shell);
  g_idle_add(
      +[](gpointer data) -> gboolean {
        static_cast<ShellCore*>(data)->start();
        return G_SOURCE_REMOVE;
      },
      &shell);
  if (single_instance) {
    const auto show_panel =
        +[](GApplication*, gpointer data) { static_cast<ShellCore*>(data)->show_panel_near_item(); };
    g_signal_connect(single_instance.get(), "activate", G_CALLBACK(show_panel), &shell);
  }
  gtk_main();
  // The second launch's request is not taken while the producers stop.
  if (single_instance) g_signal_handlers_disconnect_by_data(single_instance.get(), &shell);
  desktop_commands.reset();
  shell.stop();
  return shell.exit_status();
}

}  // namespace vantro
