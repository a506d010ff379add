#include "platform/linux/run_shell.h"

#include <curl/curl.h>
#include <glib-unix.h>
#include <X11/Xlib.h>
#include <unistd.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "lib/app_handle.h"
#include "lib/bridge.h"
#include "lib/config.h"
#include "lib/facility_handlers.h"
#include "lib/setup.h"
#include "net/http_client.h"
#include "net/http_facility.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/gio_url_opener.h"
#include "platform/linux/glib_ui_queue.h"
#include "platform/linux/gtk_panel.h"
#include "platform/linux/push_providers.h"
#include "platform/linux/secret_keyring.h"
#include "platform/linux/tray_setup.h"
#include "platform/linux/xdg_login_item.h"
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
  // After everything the tray reaches, so that its ticker stops first.
  std::unique_ptr<TraySetup> tray;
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
    shell.panel->on_focus_changed(
        [&shell](bool focused) { shell.events->emit("window://focus", Json{{"focused", focused}}); });
    shell.panel->load();
  }
}

/** The ready step: keeps the handle and asks for push registration. */
void on_ready(Shell& shell) { register_for_push(shell.app, *shell.push, shell.main_thread); }

// GTK mentions a lost X display only as a debug message before it exits;
// say so on standard error, then leave at once as GTK does (exit handlers
// would touch the dead connection).
int on_display_lost(Display*) {
  static const char kText[] = "Vantro Desktop: lost the connection to the display\n";
  [[maybe_unused]] const auto written = write(STDERR_FILENO, kText, sizeof kText - 1);
  _exit(1);
}

gboolean on_loop_ready(gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  create_windows(shell);
  auto setup = setup_shell(shell.app, shell.setup_steps);
  if (!setup) {
    std::fprintf(stderr, "Vantro Desktop setup failed: %s\n", setup.error().c_str());
    shell.app.quit(1);
    return G_SOURCE_REMOVE;
  }
  on_ready(shell);
  return G_SOURCE_REMOVE;
}

// Teardown, once the event loop has returned: every thread that posts to the
// UI thread (ticker, push relay, HTTP worker) is stopped before anything it
// posts to is destroyed, and the queue drops whatever they posted meanwhile.
void stop_producers(Shell& shell) {
  shell.ui.close();
  shell.tray.reset();
  shell.push.reset();
  shell.http_facility.reset();  // cancels what the page still waits for
  shell.app.http = nullptr;
  shell.http.reset();
}

}  // namespace

int run_shell() {
  curl_global_init(CURL_GLOBAL_DEFAULT);  // once, before any thread uses curl
  Shell shell;
  auto config = parse_config(embedded_file("config.json"));
  if (!config) return build_failure(config.error());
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
  shell.http_facility = std::make_unique<HttpFacility>(*shell.http, shell.config.http);
  shell.bridge = std::make_unique<Bridge>(AccessPolicy(shell.config.grants), DispatchContext{shell.app, shell.clock});
  shell.bridge->add_facility("event", [&shell](const std::string& op, const Json& args, Bridge::Reply reply) {
    shell.events->handle(op, args, reply);
  });
  shell.bridge->add_facility("http", [&shell](const std::string& op, const Json& args, Bridge::Reply reply) {
    shell.http_facility->handle(op, args, std::move(reply));
  });
  shell.bridge->add_facility("opener", opener_facility(*shell.opener, shell.config.openUrlPrefix));
  shell.bridge->add_facility("loginItem", login_item_facility(*shell.login_item));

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
  gtk_main();
  stop_producers(shell);
  return shell.exit_status;
}

}  // namespace vantro
