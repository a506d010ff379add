// A minimal tray host for the benchmarks, and the passive observer of
// start-up. It owns org.kde.StatusNotifierWatcher on the session bus and
// reads every registered item's IconPixmap after each NewIcon, as a desktop
// panel does; a second connection monitors calls to the Secret Service.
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
#include <string>
#include <utility>

#include "platform/linux/tray/sni_watcher_interface.h"

namespace {

struct Item {
  std::string owner;  // unique bus name
  std::string path;
  unsigned pid = 0;
};

GDBusConnection* bus = nullptr;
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

void on_pixmap(GObject* source, GAsyncResult* result, gpointer data) {
  const std::string owner = static_cast<const char*>(data);
  g_free(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) return;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  int width = 0, height = 0;
  if (value && g_variant_n_children(value) > 0) {
    GVariant* first = g_variant_get_child_value(value, 0);
    GVariant* bytes = nullptr;
    g_variant_get(first, "(ii@ay)", &width, &height, &bytes);
    g_variant_unref(bytes);
    g_variant_unref(first);
  }
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  auto found = items.find(owner);
  if (found != items.end())
    line("icon",
         std::to_string(found->second.pid) + " " + std::to_string(width) + "x" + std::to_string(height));
}

void read_pixmap(const Item& item) {
  g_dbus_connection_call(bus, item.owner.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_pixmap,
                         g_strdup(item.owner.c_str()));
}

void read_tooltip(const Item& item) {
  g_dbus_connection_call(
      bus, item.owner.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply) g_variant_unref(reply);
      },
      nullptr);
}

void on_item_signal(GDBusConnection*, const char* sender, const char*, const char*, const char* signal,
                    GVariant* parameters, gpointer) {
  auto found = items.find(sender);
  if (found == items.end()) return;
  const std::string pid = std::to_string(found->second.pid);
  if (std::strcmp(signal, "NewIcon") == 0) read_pixmap(found->second);
  if (std::strcmp(signal, "NewToolTip") == 0) {
    line("tooltip", pid);
    read_tooltip(found->second);
  }
  if (std::strcmp(signal, "XAyatanaNewLabel") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
    const char* text = nullptr;
    g_variant_get(parameters, "(&s&s)", &text, nullptr);
    line("label", pid + " " + text);
  }
}

void on_watcher_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    Item item;
    item.owner = sender;
    item.path = service[0] == '/' ? service : "/StatusNotifierItem";
    item.pid = owner_pid(sender);
    const bool known = items.count(sender) != 0;
    items[sender] = item;
    line("register", std::to_string(item.pid) + " " + service);
    if (!known)
      g_dbus_connection_signal_subscribe(bus, sender, "org.kde.StatusNotifierItem", nullptr, nullptr, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_item_signal, nullptr, nullptr);
    read_pixmap(items[sender]);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                              GError**, gpointer) {
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& [owner, item] : items) g_variant_builder_add(&builder, "s", owner.c_str());
  return g_variant_builder_end(&builder);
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

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(vantro::kWatcherInterfaceXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_watcher_call, on_watcher_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(node);
  monitor_calls(false);
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) { line("ready", ""); },
      [](GDBusConnection*, const char*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); },
      loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}
