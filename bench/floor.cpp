// The floor the app is measured against: the least a tray clock with a web
// panel can cost on this platform.
//
//   vantro-floor [--page] [--tray]
//
// --page  a hidden 320 × 360 GTK window holding a WebKit view that shows a
//         small static page; the page posts one message when it has run, and
//         the window then takes the size 320 × 200, as the app's panel does
//         after its first render (with --tray, NewToolTip is emitted too).
// --tray  a StatusNotifierItem that shows one image drawn at start (a pill,
//         with Cairo and Pango) and ticks its label: once a second an H:MM:SS
//         text signalled with XAyatanaNewLabel, as a tray clock on Linux does
//         at the least; registered with whatever watcher is on the session bus.
//
// Ends on SIGTERM or SIGINT.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "floor_image.h"

namespace {

constexpr char kPage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Floor</title>
<style>body{margin:0;font:14px sans-serif;background:#fff;color:#0e3a3a}main{padding:16px}</style></head>
<body><main><h1>Vantro</h1><p>A static page.</p><p id="time">0:00:00</p></main>
<script>window.webkit.messageHandlers.floor.postMessage('ready');</script></body></html>)HTML";

// ---- page -------------------------------------------------------------------

GtkWindow* page_window = nullptr;

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GBytes* bytes = g_bytes_new_static(kPage, sizeof kPage - 1);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kPage - 1);
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void set_window_size(int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(page_window, nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_resize(page_window, width, height);
}

GDBusConnection* bus = nullptr;

// The page has run: size the window to it and, with a tray item, tell the
// tray host (its NewToolTip is the start-up benchmark's page-ready signal).
void on_page_message(WebKitUserContentManager*, JSCValue*, gpointer) {
  set_window_size(320, 200);
  if (bus)
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                  "NewToolTip", nullptr, nullptr);
}

void start_page() {
  page_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_decorated(page_window, FALSE);
  gtk_window_set_type_hint(page_window, GDK_WINDOW_TYPE_HINT_UTILITY);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "floor", serve_page, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_page_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "floor");
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(page_window), GTK_WIDGET(view));
  set_window_size(320, 360);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(GTK_WIDGET(page_window));
  webkit_web_view_load_uri(view, "floor://page/");
}

// ---- tray item ----------------------------------------------------------------

constexpr char kItemXml[] = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)XML";

std::string item_name;
vantro::bench::FloorImage* image = nullptr;
std::vector<std::uint8_t> icon_argb;
unsigned seconds = 0;
char label[32] = "0:00:00";

void draw_image() { icon_argb = image->draw("0:00:00"); }

GVariant* pixmaps() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_argb.data(), icon_argb.size(), 1);
  g_variant_builder_add(&builder, "(ii@ay)", vantro::bench::FloorImage::kWidth,
                        vantro::bench::FloorImage::kHeight, bytes);
  return g_variant_builder_end(&builder);
}

GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                       gpointer) {
  if (std::strcmp(name, "IconPixmap") == 0) return pixmaps();
  if (std::strcmp(name, "Category") == 0) return g_variant_new_string("ApplicationStatus");
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string("Active");
  if (std::strcmp(name, "XAyatanaLabel") == 0) return g_variant_new_string(label);
  return g_variant_new_string("vantro-floor");
}

gboolean tick(gpointer) {
  ++seconds;
  std::snprintf(label, sizeof label, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                "XAyatanaNewLabel", g_variant_new("(ss)", label, "00:00:00"), nullptr);
  return G_SOURCE_CONTINUE;
}

bool name_owned = false;
std::string watcher;

// Registers once the item's name is owned and a watcher is there, as the app does.
void register_item() {
  if (!name_owned || watcher.empty()) return;
  g_dbus_connection_call(bus, watcher.c_str(), "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                         "RegisterStatusNotifierItem", g_variant_new("(s)", item_name.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void on_name_acquired(GDBusConnection*, const char*, gpointer) {
  name_owned = true;
  register_item();
}

void on_watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer) {
  watcher = owner;
  register_item();
}

void start_tray() {
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "vantro-floor: no session bus: %s\n", error->message);
    g_error_free(error);
    return;
  }
  image = new vantro::bench::FloorImage();  // lives as long as the process
  draw_image();

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  static const GDBusInterfaceVTable vtable = {nullptr, get_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierItem", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(node);
  item_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  g_bus_own_name_on_connection(bus, item_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired, nullptr,
                               nullptr, nullptr);
  g_bus_watch_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 on_watcher_appeared, nullptr, nullptr, nullptr);
  g_timeout_add(1000, tick, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool page = false, tray = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--page") == 0)
      page = true;
    else if (std::strcmp(argv[i], "--tray") == 0)
      tray = true;
    else {
      std::fprintf(stderr, "usage: vantro-floor [--page] [--tray]\n");
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "vantro-floor: cannot open the display\n");
    return 1;
  }
  const auto quit = +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit, nullptr);
  g_unix_signal_add(SIGINT, quit, nullptr);
  if (tray) start_tray();
  if (page) start_page();
  gtk_main();
  return 0;
}
