#include "platform/linux/shell/run_shell.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "shell/app_handle.h"
#include "bridge/bridge.h"
#include "shell/config.h"
#include "bridge/facility_handlers.h"
#include "shell/setup.h"
#include "shell/world_changes.h"
#include "http/http_client.h"
#include "http/http_facility.h"
#include "tray/status_item_events.h"
#include "tray/status_menu.h"
#include "platform/linux/http/curl_http_client.h"
#include "platform/linux/desktop/desktop_notifications.h"
#include "platform/linux/panel_window/display_probe.h"
#include "platform/linux/desktop/gio_url_opener.h"
#include "platform/linux/shell/glib_ui_queue.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/http/curl_setup.h"
#include "platform/linux/panel_window/gtk_panel.h"
#include "platform/linux/push/push_providers.h"
#include "platform/linux/vault/secret_keyring.h"
#include "platform/linux/desktop/system_events.h"
#include "platform/linux/tray/tray_setup.h"
#include "platform/linux/desktop/xdg_login_item.h"
#include "push/push_bridge.h"
#include "tray/tray_clock.h"
#include "vault/keyring.h"

namespace vantro {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kPanelLabel = "panel";

int build_failure(const std::string& description) {
  std::fprintf(stderr, "error while building Vantro Desktop: %s\n", description.c_str());
  return 1;
}

/** What the application owns for the life of the event loop. */
struct Shell {
  AppConfig config;
  GlibUiQueue ui;
  TrayClockState clock;
  AppHandle app;
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<LoginItem> login_item;
  std::unique_ptr<UrlOpener> opener;
  std::unique_ptr<Keyring> keyring;
  std::unique_ptr<PushProvider> push;
  std::thread::id main_thread = std::this_thread::get_id();
  std::unique_ptr<EventHub> events;
  std::unique_ptr<HttpFacility> http_facility;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<GtkPanel> panel;
  SetupSteps setup_steps;
  bool panel_created = false;
  // After everything the tray reaches, so that its ticker stops first.
  std::unique_ptr<TraySetup> tray;
  std::unique_ptr<DesktopNotifier> notifier;
  std::unique_ptr<SystemEvents> system_events;
  int exit_status = 0;
};

void create_windows(Shell& shell) {
  for (const WindowConfig& window : shell.config.windows) {
    if (window.label != kPanelLabel) continue;
    GtkPanel::Hooks hooks;
    hooks.on_message = [&shell](const Json& message, Bridge::Reply reply) {
      shell.bridge->handle(message, shell.panel->label(), std::move(reply));
    };
    hooks.on_page_reset = [&shell] {
      shell.events->reset();
      shell.http_facility->reset();
    };
    hooks.open_externally = [&shell](const std::string& url) {
      if (url.rfind(shell.config.openUrlPrefix, 0) == 0) (void)shell.opener->open(url);
    };
    shell.panel = std::make_unique<GtkPanel>(window, std::move(hooks));
    shell.app.panel = shell.panel.get();
    shell.bridge->add_facility("window", window_facility(*shell.panel));
    shell.panel->on_focus_changed([&shell](bool focused) {
      shell.events->emit("window://focus", Json{{"focused", focused}});
    });
    shell.panel->load();
  }
}

/**
 * The ready step: asks for push registration, and starts the reminders'
 * notifications (their buttons run the menu's commands) and the watch on
 * suspend, network and screen lock.
 */
void on_ready(Shell& shell) {
  register_for_push(shell.app, *shell.push, shell.main_thread);
  shell.notifier = DesktopNotifier::create(shell.config.identity.productName, shell.config.identity.identifier,
                                           [&shell](const std::string& action) {
                                             if (shell.tray) handle_menu_event(shell.app, shell.tray->positioner(), action);
                                           });
  shell.app.notifier = shell.notifier.get();
  shell.system_events = std::make_unique<SystemEvents>(
      [&shell](WorldChange change) { on_world_change(shell.app, shell.clock, change, wall_clock_ms()); });
}

// GTK mentions a lost X display only as a debug message before it exits;
// say so on standard error, then leave at once as GTK does (exit handlers
// would touch the dead connection).
int on_display_lost(Display*) {
  static const char kText[] = "Vantro Desktop: lost the connection to the display\n";
  [[maybe_unused]] const auto written = write(STDERR_FILENO, kText, sizeof kText - 1);
  _exit(1);
}

/** How long the panel waits for a tray host to answer the item's registration before it is created anyway. */
constexpr guint kPanelAfterRegistrationMs = 500;

/** The panel's window, once: the web view, then its handlers. */
void create_panel_once(Shell& shell) {
  if (shell.panel_created) return;
  shell.panel_created = true;
  create_windows(shell);
  if (shell.setup_steps.attach_panel_handlers) shell.setup_steps.attach_panel_handlers();
  on_ready(shell);
}

gboolean on_loop_ready(gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // The status item first, so the clock mark does not wait for WebKit: the
  // web view is created once a tray host has answered the registration, on
  // the item's first click, or when no host has answered soon.
  SetupSteps tray_steps = shell.setup_steps;
  tray_steps.attach_panel_handlers = nullptr;
  auto setup = setup_shell(shell.app, tray_steps);
  if (!setup) {
    std::fprintf(stderr, "Vantro Desktop setup failed: %s\n", setup.error().c_str());
    shell.app.quit(1);
    return G_SOURCE_REMOVE;
  }
  g_timeout_add(
      kPanelAfterRegistrationMs,
      +[](gpointer data) -> gboolean {
        create_panel_once(*static_cast<Shell*>(data));
        return G_SOURCE_REMOVE;
      },
      &shell);
  return G_SOURCE_REMOVE;
}

/**
 * Owns the application's unique name on the session bus. Returns null when
 * another instance already owns it: that one was asked to show its panel.
 * Without a bus the process runs on its own, as it would without this.
 */
GPtr<GApplication> claim_single_instance(const std::string& app_id, bool& handed_over) {
  handed_over = false;
  if (!g_application_id_is_valid(app_id.c_str())) return nullptr;
  auto app = adopt(g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  if (!g_application_register(app.get(), nullptr, nullptr)) return nullptr;
  if (!g_application_get_is_remote(app.get())) return app;
  // The running instance gets Activate and shows its panel near its item.
  g_application_activate(app.get());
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

// Teardown, once the event loop has returned: every thread that posts to the
// UI thread (ticker, push relay, HTTP worker) is stopped before anything it
// posts to is destroyed, and the queue drops whatever they posted meanwhile.
void stop_producers(Shell& shell) {
  shell.ui.close();
  shell.system_events.reset();
  shell.app.notifier = nullptr;
  shell.notifier.reset();
  shell.tray.reset();
  shell.push.reset();
  shell.http_facility.reset();  // cancels what the page still waits for
  shell.app.http = nullptr;
  shell.http.reset();
}

}  // namespace

int run_shell() {
  auto config = parse_config(embedded_file("config.json"));
  if (!config) return build_failure(config.error());

  // One instance per session: a second launch hands over and ends here.
  bool handed_over = false;
  auto single_instance = claim_single_instance(config.value().identity.identifier, handed_over);
  if (handed_over) return 0;

  init_curl_once();  // before any thread uses curl
  Shell shell;
  shell.config = std::move(config).value();

  // Facilities the page and the shell's operations reach.
  shell.http = std::make_unique<CurlHttpClient>(shell.config, shell.ui);
  shell.opener = std::make_unique<GioUrlOpener>();
  shell.login_item = std::make_unique<XdgLoginItem>(shell.config.identity);
  shell.keyring = std::make_unique<SecretKeyring>();
  shell.push = make_push_provider(shell.config, shell.ui);

  shell.app.ui = &shell.ui;
  shell.app.http = shell.http.get();
  shell.app.opener = shell.opener.get();
  shell.app.login_item = shell.login_item.get();
  shell.app.keyring = shell.keyring.get();
  shell.app.quit = [&shell](int status) {
    shell.exit_status = status;
    gtk_main_quit();
  };

  shell.events = std::make_unique<EventHub>([&shell](const std::string& event, const Json& payload) {
    if (shell.panel) shell.panel->deliver_event(event, payload);
  });
  shell.app.events = shell.events.get();
  shell.tray = std::make_unique<TraySetup>(shell.app, shell.clock, shell.config);
  shell.setup_steps = shell.tray->steps();
  shell.tray->on_panel_needed([&shell] { create_panel_once(shell); });
  shell.http_facility = std::make_unique<HttpFacility>(*shell.http, shell.config.http);
  shell.bridge =
      std::make_unique<Bridge>(AccessPolicy(shell.config.grants), DispatchContext{shell.app, shell.clock});
  shell.bridge->add_facility("event", [&shell](const std::string& op, const Json& args, Bridge::Reply reply) {
    shell.events->handle(op, args, reply);
  });
  shell.bridge->add_facility("http", [&shell](const std::string& op, const Json& args, Bridge::Reply reply) {
    shell.http_facility->handle(op, args, std::move(reply));
  });
  shell.bridge->add_facility("opener", opener_facility(*shell.opener, shell.config.openUrlPrefix));
  shell.bridge->add_facility("loginItem", login_item_facility(*shell.login_item));

  choose_display_backend();
  if (!gtk_init_check(nullptr, nullptr)) return build_failure("cannot open the display");
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(&on_display_lost);
  g_set_prgname(shell.config.identity.identifier.c_str());
  g_set_application_name(shell.config.identity.productName.c_str());

  const auto quit_on_signal = +[](gpointer data) -> gboolean {
    static_cast<Shell*>(data)->app.quit(0);
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit_on_signal, &shell);
  g_unix_signal_add(SIGINT, quit_on_signal, &shell);
  g_idle_add(on_loop_ready, &shell);
  if (single_instance) {
    const auto show_panel = +[](GApplication*, gpointer data) {
      auto& me = *static_cast<Shell*>(data);
      if (me.tray) show_panel_near_item(me.app, me.tray->positioner());
    };
    g_signal_connect(single_instance.get(), "activate", G_CALLBACK(show_panel), &shell);
  }
  gtk_main();
  if (single_instance) g_signal_handlers_disconnect_by_data(single_instance.get(), &shell);
  stop_producers(shell);
  return shell.exit_status;
}

}  // namespace vantro
