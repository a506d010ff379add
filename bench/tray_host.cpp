// A minimal tray host for the benchmarks, and the passive observer of
// start-up. It owns org.kde.StatusNotifierWatcher on the session bus and
// reads every registered item's IconPixmap after each NewIcon, as a desktop
// panel does, with the code generated from the app's own interface files; a
// second connection monitors calls to the Secret Service.
// Everything it sees goes to standard output, one line per event, stamped
// with CLOCK_MONOTONIC in microseconds (the clock Python's time.monotonic_ns
// reads):
//
//   ready    T
//   register T PID SERVICE         RegisterStatusNotifierItem
//   icon     T PID WIDTHxHEIGHT    IconPixmap read after NewIcon
//   tooltip  T PID                 NewToolTip (the tooltip is read, as hosts do)
//   label    T PID TEXT            XAyatanaNewLabel (the text beside the icon)
//   keyring  T PID                 a call to the Secret Service (a bus monitor
//                                  sees it; the panel's first keyring read
//                                  follows its first render at once)
//
// PID is the process behind the bus connection that registered or called.
// Ends on SIGTERM or SIGINT.
//
// With --observe it hosts nothing: a desktop's own tray host (Xfce's panel)
// owns the watcher and reads the items, and the monitor connection reports
// the same events from the traffic it sees (registrations, the items'
// signals and the Secret Service calls; "icon" then has no size).
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbus/sni_item.h"
#include "dbus/sni_watcher.h"

namespace {

constexpr int kCallTimeoutMs = 5000;

struct Item {
  std::string owner;  // unique bus name
  std::string path;
  unsigned pid = 0;
  VantroStatusNotifierItem* proxy = nullptr;  // its signals and reads; kept while the host runs
};

GDBusConnection* bus = nullptr;
VantroStatusNotifierWatcher* watcher = nullptr;
std::map<std::string, Item> items;  // by owner

void line(const char* kind, const std::string& rest) {
  std::printf("%s %lld %s\n", kind, static_cast<long long>(g_get_monotonic_time()), rest.c_str());
  std::fflush(stdout);
}

unsigned owner_pid(const std::string& owner) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", owner.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return 0;
  unsigned pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return pid;
}

const Item* item_of(VantroStatusNotifierItem* proxy) {
  auto found = items.find(g_dbus_proxy_get_name(G_DBUS_PROXY(proxy)));
  return found == items.end() ? nullptr : &found->second;
}

// Items never send PropertiesChanged: after each of its signals a host reads
// the property afresh (Get) into the item's proxy, then reads the proxy.
struct Refresh {
  VantroStatusNotifierItem* proxy;  // a reference of its own
  std::string property;
  void (*then)(VantroStatusNotifierItem* proxy);
};

void on_refreshed(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Refresh> refresh(static_cast<Refresh*>(data));
  GDBusProxy* proxy = G_DBUS_PROXY(refresh->proxy);
  GVariant* reply = g_dbus_proxy_call_finish(proxy, result, nullptr);
  if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_dbus_proxy_set_cached_property(proxy, refresh->property.c_str(), value);
    g_variant_unref(value);
    if (refresh->then) refresh->then(refresh->proxy);
  }
  if (reply) g_variant_unref(reply);
  g_object_unref(refresh->proxy);
}

void refresh(VantroStatusNotifierItem* item, const char* property, void (*then)(VantroStatusNotifierItem*)) {
  GDBusProxy* proxy = G_DBUS_PROXY(item);
  g_dbus_proxy_call(proxy, "org.freedesktop.DBus.Properties.Get",
                    g_variant_new("(ss)", g_dbus_proxy_get_interface_name(proxy), property),
                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_refreshed,
                    new Refresh{static_cast<VantroStatusNotifierItem*>(g_object_ref(item)), property, then});
}

void report_icon(VantroStatusNotifierItem* proxy) {
  GVariant* pixmaps = vantro_status_notifier_item_get_icon_pixmap(proxy);
  int width = 0, height = 0;
  if (pixmaps && g_variant_n_children(pixmaps) > 0) {
    GVariant* first = g_variant_get_child_value(pixmaps, 0);
    GVariant* bytes = nullptr;
    g_variant_get(first, "(ii@ay)", &width, &height, &bytes);
    g_variant_unref(bytes);
    g_variant_unref(first);
  }
  if (const Item* item = item_of(proxy))
    line("icon", std::to_string(item->pid) + " " + std::to_string(width) + "x" + std::to_string(height));
}

void on_new_icon(VantroStatusNotifierItem* proxy, gpointer) {
  if (item_of(proxy)) refresh(proxy, "IconPixmap", report_icon);
}

void on_new_tool_tip(VantroStatusNotifierItem* proxy, gpointer) {
  const Item* item = item_of(proxy);
  if (!item) return;
  line("tooltip", std::to_string(item->pid));
  refresh(proxy, "ToolTip", nullptr);  // read, as hosts do
}

void on_new_label(VantroStatusNotifierItem* proxy, const char* label, const char*, gpointer) {
  if (const Item* item = item_of(proxy)) line("label", std::to_string(item->pid) + " " + label);
}

/** The item at `path` of `owner`: its signals, and no properties loaded (they are read on signals). */
VantroStatusNotifierItem* item_proxy(const std::string& owner, const std::string& path) {
  VantroStatusNotifierItem* proxy = vantro_status_notifier_item_proxy_new_sync(
      bus,
      static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                   G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START),
      owner.c_str(), path.c_str(), nullptr, nullptr);
  if (!proxy) return nullptr;
  g_signal_connect(proxy, "new-icon", G_CALLBACK(on_new_icon), nullptr);
  g_signal_connect(proxy, "new-tool-tip", G_CALLBACK(on_new_tool_tip), nullptr);
  g_signal_connect(proxy, "xayatana-new-label", G_CALLBACK(on_new_label), nullptr);
  return proxy;
}

gboolean on_register_item(VantroStatusNotifierWatcher* object, GDBusMethodInvocation* invocation,
                          const char* service, gpointer) {
  const char* sender = g_dbus_method_invocation_get_sender(invocation);
  Item item;
  item.owner = sender;
  item.path = service[0] == '/' ? service : "/StatusNotifierItem";
  item.pid = owner_pid(sender);
  auto known = items.find(sender);
  if (known != items.end() && known->second.path == item.path) {
    item.proxy = known->second.proxy;
    known->second.proxy = nullptr;
  } else {
    item.proxy = item_proxy(item.owner, item.path);
  }
  if (known != items.end() && known->second.proxy) g_object_unref(known->second.proxy);
  items[sender] = item;
  line("register", std::to_string(item.pid) + " " + service);
  if (item.proxy) refresh(item.proxy, "IconPixmap", report_icon);

  std::vector<const char*> owners;
  for (const auto& [owner, registered] : items) owners.push_back(owner.c_str());
  owners.push_back(nullptr);
  vantro_status_notifier_watcher_set_registered_status_notifier_items(object, owners.data());
  vantro_status_notifier_watcher_complete_register_status_notifier_item(object, invocation);
  return TRUE;
}

gboolean on_register_host(VantroStatusNotifierWatcher* object, GDBusMethodInvocation* invocation, const char*,
                          gpointer) {
  vantro_status_notifier_watcher_complete_register_status_notifier_host(object, invocation);
  return TRUE;
}

// ---- Secret Service calls, seen by a monitor connection --------------------------

struct SeenCall {
  gint64 at;
  std::string sender;
  std::string kind;
  std::string rest;
};

/** The event a monitored message stands for: kind and what follows the PID; empty kind: none. */
std::pair<std::string, std::string> classify(GDBusMessage* message) {
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  if (!interface || !member) return {};
  GVariant* body = g_dbus_message_get_body(message);
  const auto first_text = [body]() -> std::string {
    if (!body || g_variant_n_children(body) == 0) return "";
    GVariant* child = g_variant_get_child_value(body, 0);
    std::string text =
        g_variant_is_of_type(child, G_VARIANT_TYPE_STRING) ? g_variant_get_string(child, nullptr) : "";
    g_variant_unref(child);
    return text;
  };
  const auto type = g_dbus_message_get_message_type(message);
  if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
      std::strcmp(interface, "org.freedesktop.Secret.Service") == 0)
    return {"keyring", ""};
  if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL && std::strcmp(member, "RegisterStatusNotifierItem") == 0)
    return {"register", " " + first_text()};
  if (type != G_DBUS_MESSAGE_TYPE_SIGNAL || std::strcmp(interface, "org.kde.StatusNotifierItem") != 0)
    return {};
  if (std::strcmp(member, "NewToolTip") == 0) return {"tooltip", ""};
  if (std::strcmp(member, "NewIcon") == 0) return {"icon", " -"};
  if (std::strcmp(member, "XAyatanaNewLabel") == 0) return {"label", " " + first_text()};
  return {};
}

GDBusMessage* on_monitored(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  // Replies are the monitor's own (BecomeMonitor's); everything else is watched traffic.
  const auto type = g_dbus_message_get_message_type(message);
  if (!incoming || type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR)
    return message;
  auto [kind, rest] = classify(message);
  if (!kind.empty()) {
    const char* sender = g_dbus_message_get_sender(message);
    auto* call = new SeenCall{g_get_monotonic_time(), sender ? sender : "", kind, rest};
    // The filter runs on GDBus's worker thread; the PID is asked for on the main one.
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* seen = static_cast<SeenCall*>(data);
          std::printf("%s %lld %u%s\n", seen->kind.c_str(), static_cast<long long>(seen->at),
                      owner_pid(seen->sender), seen->rest.c_str());
          std::fflush(stdout);
          delete seen;
          return G_SOURCE_REMOVE;
        },
        call);
  }
  g_object_unref(message);
  return nullptr;  // a monitor only watches
}

void monitor_calls(bool observe) {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return;
  GDBusConnection* monitor = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!monitor) return;
  g_dbus_connection_add_filter(monitor, on_monitored, nullptr, nullptr);
  const char* keyring_only[] = {"type='method_call',interface='org.freedesktop.Secret.Service'", nullptr};
  const char* everything[] = {"type='method_call',interface='org.freedesktop.Secret.Service'",
                              "type='method_call',member='RegisterStatusNotifierItem'",
                              "type='signal',interface='org.kde.StatusNotifierItem'", nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      monitor, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
      "BecomeMonitor", g_variant_new("(^asu)", observe ? everything : keyring_only, 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply)
    g_variant_unref(reply);
  else
    std::fprintf(stderr, "bench-tray-host: cannot monitor the bus\n");
}

}  // namespace

int main(int argc, char** argv) {
  const bool observe = argc > 1 && std::strcmp(argv[1], "--observe") == 0;
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "bench-tray-host: no session bus: %s\n", error->message);
    return 1;
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const auto quit = +[](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  if (observe) {
    monitor_calls(true);
    line("ready", "");
    g_main_loop_run(loop);
    return 0;
  }

  watcher = vantro_status_notifier_watcher_skeleton_new();
  vantro_status_notifier_watcher_set_is_status_notifier_host_registered(watcher, TRUE);
  vantro_status_notifier_watcher_set_protocol_version(watcher, 0);
  const char* const none[] = {nullptr};
  vantro_status_notifier_watcher_set_registered_status_notifier_items(watcher, none);
  g_signal_connect(watcher, "handle-register-status-notifier-item", G_CALLBACK(on_register_item), nullptr);
  g_signal_connect(watcher, "handle-register-status-notifier-host", G_CALLBACK(on_register_host), nullptr);
  if (!g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(watcher), bus, "/StatusNotifierWatcher",
                                        &error)) {
    std::fprintf(stderr, "bench-tray-host: cannot serve the watcher: %s\n", error->message);
    return 1;
  }
  monitor_calls(false);
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) { line("ready", ""); },
      [](GDBusConnection*, const char*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); },
      loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}
