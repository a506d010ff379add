// A fake tray host for tests: owns org.kde.StatusNotifierWatcher on its own
// connection to the session bus, records registrations, reads the item's
// properties, calls its methods and listens to its signals, the way a
// desktop panel does. Every call is asynchronous and the GLib main context
// is iterated until the answer arrives or a timeout passes, because the item
// under test runs in the same thread.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/tray/sni_watcher_interface.h"

namespace vantro::testing_host {

/** Iterates the default main context until `done` or the timeout; answers `done()`. */
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

/** Lets pending work run for a short while (for checks that something did not happen). */
inline void pump_for(std::chrono::milliseconds duration) {
  pump_until([] { return false; }, duration);
}

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

class FakeTrayHost {
 public:
  FakeTrayHost() { start(); }
  ~FakeTrayHost() { stop(); }

  /** Goes away and comes back as a new process would: new connection, name owned again. */
  void restart() {
    stop();
    start();
  }

  bool wait_owned() {
    return pump_until([this] { return owned_; });
  }

  const std::vector<std::string>& registrations() const { return registrations_; }

  /** Reads one property of the item at `bus_name`. */
  Variant get(const std::string& bus_name, const char* property, const char* path = "/StatusNotifierItem",
              const char* interface = "org.kde.StatusNotifierItem") {
    Variant reply = call(bus_name, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, property));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return Variant(value);
  }

  /** Calls a method and waits for its reply; null (and a test failure) on an error. */
  Variant call(const std::string& bus_name, const char* path, const char* interface, const char* method,
               GVariant* parameters) {
    struct Pending {
      bool done = false;
      GVariant* reply = nullptr;
      std::string error;
    } pending;
    g_dbus_connection_call(
        connection_, bus_name.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* error = nullptr;
          p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (error) {
            p->error = error->message;
            g_error_free(error);
          }
          p->done = true;
        },
        &pending);
    EXPECT_TRUE(pump_until([&] { return pending.done; }, std::chrono::seconds(6))) << method;
    EXPECT_EQ(pending.error, "") << method;
    return Variant(pending.reply);
  }

  /** Counts the signals the item at `bus_name` sends, by member name, with their arguments. */
  void listen(const std::string& bus_name) {
    subscription_ids_.push_back(g_dbus_connection_signal_subscribe(
        connection_, bus_name.c_str(), nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
           GVariant* parameters, gpointer data) {
          static_cast<FakeTrayHost*>(data)->signals_[member].push_back(Variant(g_variant_ref(parameters)));
        },
        this, nullptr));
    // The match rule goes to the bus asynchronously; a synchronous call on the
    // same connection returns only after the bus has handled it, so no
    // signal emitted from here on can be missed.
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  std::size_t signal_count(const std::string& member) const {
    auto found = signals_.find(member);
    return found == signals_.end() ? 0 : found->second.size();
  }
  GVariant* last_signal(const std::string& member) const {
    auto found = signals_.find(member);
    return found == signals_.end() || found->second.empty() ? nullptr : found->second.back().get();
  }

 private:
  void start() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_TRUE(address) << (error ? error->message : "");
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    ASSERT_TRUE(connection_) << (error ? error->message : "");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(vantro::kWatcherInterfaceXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
    object_id_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0],
                                                   &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    owned_ = false;
    registrations_.clear();
    owner_id_ = g_bus_own_name_on_connection(
        connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<FakeTrayHost*>(data)->owned_ = true;
        },
        nullptr, this, nullptr);
  }

  void stop() {
    if (!connection_) return;
    for (guint id : subscription_ids_) g_dbus_connection_signal_unsubscribe(connection_, id);
    subscription_ids_.clear();
    g_bus_unown_name(owner_id_);
    g_dbus_connection_unregister_object(connection_, object_id_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
  }

  static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto* host = static_cast<FakeTrayHost*>(data);
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      host->registrations_.push_back(service);
      host->registration_senders_.push_back(sender);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError**, gpointer) {
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  GDBusConnection* connection_ = nullptr;
  guint owner_id_ = 0;
  guint object_id_ = 0;
  bool owned_ = false;
  std::vector<guint> subscription_ids_;
  std::vector<std::string> registrations_;
  std::vector<std::string> registration_senders_;
  std::map<std::string, std::vector<Variant>> signals_;
};

}  // namespace vantro::testing_host
