// A fake tray host for tests: serves org.kde.StatusNotifierWatcher on its own
// connection to the session bus, records registrations, reads the item's
// properties, calls its methods and its menu's and listens to its signals,
// the way a desktop panel does — through the code generated from the same
// interface files the item is built from. Every call is asynchronous and
// the GLib main context is iterated until the answer arrives or a timeout
// passes, because the item under test runs in the same thread.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/c_ptr.h"
#include "dbus/dbusmenu.h"
#include "dbus/sni_item.h"
#include "dbus/sni_watcher.h"
#include "platform/linux/glib_ptr.h"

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

using Variant = CPtr<GVariant, g_variant_unref>;
using ItemProxy = GPtr<VantroStatusNotifierItem>;
using MenuProxy = GPtr<VantroDbusmenu>;
using AsyncResult = GPtr<GAsyncResult>;

/**
 * Runs one asynchronous call of generated code to its end: `start` sends it
 * with the given callback and data, `finish` reads the answer (returning
 * false and setting the error on failure). False, and a test failure, when
 * it fails or no answer comes.
 */
template <class Start, class Finish>
bool await_call(const std::string& what, Start start, Finish finish) {
  AsyncResult result;
  start(
      +[](GObject*, GAsyncResult* answer, gpointer data) {
        static_cast<AsyncResult*>(data)->reset(G_ASYNC_RESULT(g_object_ref(answer)));
      },
      &result);
  // Calls time out after 5 s (kCallTimeoutMs), so the callback has run by then.
  if (!pump_until([&] { return result != nullptr; }, std::chrono::seconds(6))) {
    ADD_FAILURE() << what << ": no answer";
    return false;
  }
  GError* raw = nullptr;
  const bool ok = finish(result.get(), &raw);
  GErrorPtr error(raw);
  EXPECT_TRUE(ok) << what << ": " << (error ? error->message : "");
  return ok;
}

class FakeTrayHost {
 public:
  static constexpr int kCallTimeoutMs = 5000;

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
  /** The unique bus name each registration came from, in the same order. */
  const std::vector<std::string>& registration_senders() const { return registration_senders_; }

  /**
   * Throws the item registered as `service` away, as a host that failed to
   * set it up does: it leaves RegisteredStatusNotifierItems and the watcher
   * says StatusNotifierItemUnregistered.
   */
  void drop(const std::string& service) {
    std::erase(listed_, service);
    publish_listed();
    vantro_status_notifier_watcher_emit_status_notifier_item_unregistered(watcher_.get(), service.c_str());
  }

  /** A tray host registers with the watcher (true) or goes (false), as the watcher then says. */
  void set_host_registered(bool registered) {
    vantro_status_notifier_watcher_set_is_status_notifier_host_registered(watcher_.get(), registered);
    if (registered)
      vantro_status_notifier_watcher_emit_status_notifier_host_registered(watcher_.get());
    else
      vantro_status_notifier_watcher_emit_status_notifier_host_unregistered(watcher_.get());
  }

  /** Tells of an item that went which the watcher never listed (another application's). */
  void announce_unregistered(const std::string& service) {
    vantro_status_notifier_watcher_emit_status_notifier_item_unregistered(watcher_.get(), service.c_str());
  }

  /** The item at `bus_name`, its properties read afresh (GetAll) as hosts do after a signal; null on an
   * error. */
  ItemProxy read_item(const std::string& bus_name) { return item_proxy(bus_name, G_DBUS_PROXY_FLAGS_NONE); }

  /** Reads one property of the item with Properties.Get, as some hosts do; null on an error. */
  Variant get(const std::string& bus_name, const char* property) {
    ItemProxy item = item_proxy(bus_name, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES);
    if (!item) return nullptr;
    GDBusProxy* proxy = G_DBUS_PROXY(item.get());
    Variant reply;
    await_call(
        std::string("Get ") + property,
        [&](GAsyncReadyCallback done, gpointer data) {
          g_dbus_proxy_call(proxy, "org.freedesktop.DBus.Properties.Get",
                            g_variant_new("(ss)", g_dbus_proxy_get_interface_name(proxy), property),
                            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
          reply.reset(g_dbus_proxy_call_finish(proxy, result, error));
          return reply != nullptr;
        });
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return Variant(value);
  }

  /** One of the item's click methods: they all take the click point and answer nothing. */
  struct Click {
    const char* method;
    void (*call)(VantroStatusNotifierItem*, gint, gint, GCancellable*, GAsyncReadyCallback, gpointer);
    gboolean (*finish)(VantroStatusNotifierItem*, GAsyncResult*, GError**);
  };
  static constexpr Click kActivate{"Activate", vantro_status_notifier_item_call_activate,
                                   vantro_status_notifier_item_call_activate_finish};
  static constexpr Click kSecondaryActivate{"SecondaryActivate",
                                            vantro_status_notifier_item_call_secondary_activate,
                                            vantro_status_notifier_item_call_secondary_activate_finish};
  static constexpr Click kContextMenu{"ContextMenu", vantro_status_notifier_item_call_context_menu,
                                      vantro_status_notifier_item_call_context_menu_finish};

  /** Reports a click at (x, y) to the item, as the host's tray slot does. */
  void click_item(const std::string& bus_name, const Click& click, gint x, gint y) {
    ItemProxy item = item_proxy(bus_name, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES);
    if (!item) return;
    await_call(
        click.method,
        [&](GAsyncReadyCallback done, gpointer data) { click.call(item.get(), x, y, nullptr, done, data); },
        [&](GAsyncResult* result, GError** error) { return click.finish(item.get(), result, error); });
  }

  /** The menu at `path` of `bus_name` from its root: (id, properties, children); null on an error. */
  Variant menu_layout(const std::string& bus_name, const std::string& path) {
    MenuProxy menu = menu_proxy(bus_name, path);
    if (!menu) return nullptr;
    const gchar* const no_names[] = {nullptr};
    guint revision = 0;
    GVariant* layout = nullptr;
    await_call(
        "GetLayout",
        [&](GAsyncReadyCallback done, gpointer data) {
          vantro_dbusmenu_call_get_layout(menu.get(), 0, -1, no_names, nullptr, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
          return vantro_dbusmenu_call_get_layout_finish(menu.get(), &revision, &layout, result, error);
        });
    return Variant(layout);
  }

  /** Sends a menu event ("clicked", "opened", "closed") for the entry `id`. */
  void menu_event(const std::string& bus_name, const std::string& path, gint id, const char* event) {
    MenuProxy menu = menu_proxy(bus_name, path);
    if (!menu) return;
    await_call(
        event,
        [&](GAsyncReadyCallback done, gpointer data) {
          vantro_dbusmenu_call_event(menu.get(), id, event, g_variant_new_variant(g_variant_new_int32(0)), 0,
                                     nullptr, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
          return vantro_dbusmenu_call_event_finish(menu.get(), result, error);
        });
  }

  /** One property of the menu entry `id`; null on an error. */
  Variant menu_property(const std::string& bus_name, const std::string& path, gint id, const char* name) {
    MenuProxy menu = menu_proxy(bus_name, path);
    if (!menu) return nullptr;
    GVariant* value = nullptr;
    await_call(
        std::string("GetProperty ") + name,
        [&](GAsyncReadyCallback done, gpointer data) {
          vantro_dbusmenu_call_get_property(menu.get(), id, name, nullptr, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
          return vantro_dbusmenu_call_get_property_finish(menu.get(), &value, result, error);
        });
    return Variant(value);
  }

  /** Counts the signals the item at `bus_name` sends, by member name, with their arguments. */
  void listen(const std::string& bus_name) {
    subscription_ids_.push_back(g_dbus_connection_signal_subscribe(
        connection_.get(), bus_name.c_str(), nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
           GVariant* parameters, gpointer data) {
          static_cast<FakeTrayHost*>(data)->signals_[member].push_back(Variant(g_variant_ref(parameters)));
        },
        this, nullptr));
    // The match rule goes to the bus asynchronously; a synchronous call on the
    // same connection returns only after the bus has handled it, so no
    // signal emitted from here on can be missed.
    Variant reply(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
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
    GError* raw = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    ASSERT_TRUE(address) << (error ? error->message : "");
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    error.reset(raw);
    ASSERT_TRUE(connection_) << (error ? error->message : "");

    watcher_.reset(vantro_status_notifier_watcher_skeleton_new());
    vantro_status_notifier_watcher_set_is_status_notifier_host_registered(watcher_.get(), TRUE);
    vantro_status_notifier_watcher_set_protocol_version(watcher_.get(), 0);
    const gchar* const none[] = {nullptr};
    vantro_status_notifier_watcher_set_registered_status_notifier_items(watcher_.get(), none);
    g_signal_connect(watcher_.get(), "handle-register-status-notifier-item", G_CALLBACK(on_register_item),
                     this);
    g_signal_connect(watcher_.get(), "handle-register-status-notifier-host", G_CALLBACK(on_register_host),
                     this);
    ASSERT_TRUE(g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(watcher_.get()), connection_.get(),
                                                 "/StatusNotifierWatcher", &raw));

    owned_ = false;
    registrations_.clear();
    registration_senders_.clear();
    listed_.clear();
    owner_id_ = g_bus_own_name_on_connection(
        connection_.get(), "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<FakeTrayHost*>(data)->owned_ = true;
        },
        nullptr, this, nullptr);
  }

  void stop() {
    if (!connection_) return;
    for (guint id : subscription_ids_) g_dbus_connection_signal_unsubscribe(connection_.get(), id);
    subscription_ids_.clear();
    g_bus_unown_name(owner_id_);
    if (watcher_) {
      g_signal_handlers_disconnect_by_data(watcher_.get(), this);
      g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(watcher_.get()));
      watcher_.reset();
    }
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    connection_.reset();
  }

  ItemProxy item_proxy(const std::string& bus_name, GDBusProxyFlags flags) {
    VantroStatusNotifierItem* proxy = nullptr;
    await_call(
        "the item's proxy",
        [&](GAsyncReadyCallback done, gpointer data) {
          vantro_status_notifier_item_proxy_new(connection_.get(), flags, bus_name.c_str(),
                                                "/StatusNotifierItem", nullptr, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
          proxy = vantro_status_notifier_item_proxy_new_finish(result, error);
          return proxy != nullptr;
        });
    if (proxy) g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(proxy), kCallTimeoutMs);
    return ItemProxy(proxy);
  }

  MenuProxy menu_proxy(const std::string& bus_name, const std::string& path) {
    VantroDbusmenu* proxy = nullptr;
    await_call(
        "the menu's proxy",
        [&](GAsyncReadyCallback done, gpointer data) {
          vantro_dbusmenu_proxy_new(connection_.get(), G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES,
                                    bus_name.c_str(), path.c_str(), nullptr, done, data);
        },
        [&](GAsyncResult* result, GError** error) {
          proxy = vantro_dbusmenu_proxy_new_finish(result, error);
          return proxy != nullptr;
        });
    if (proxy) g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(proxy), kCallTimeoutMs);
    return MenuProxy(proxy);
  }

  static gboolean on_register_item(VantroStatusNotifierWatcher* watcher, GDBusMethodInvocation* invocation,
                                   const gchar* service, gpointer data) {
    auto* host = static_cast<FakeTrayHost*>(data);
    host->registrations_.push_back(service);
    host->registration_senders_.push_back(g_dbus_method_invocation_get_sender(invocation));
    if (std::find(host->listed_.begin(), host->listed_.end(), service) == host->listed_.end()) {
      host->listed_.push_back(service);
      host->publish_listed();
    }
    vantro_status_notifier_watcher_complete_register_status_notifier_item(watcher, invocation);
    return TRUE;
  }

  static gboolean on_register_host(VantroStatusNotifierWatcher* watcher, GDBusMethodInvocation* invocation,
                                   const gchar*, gpointer) {
    vantro_status_notifier_watcher_complete_register_status_notifier_host(watcher, invocation);
    return TRUE;
  }

  void publish_listed() {
    std::vector<const gchar*> names;
    for (const std::string& name : listed_) names.push_back(name.c_str());
    names.push_back(nullptr);
    vantro_status_notifier_watcher_set_registered_status_notifier_items(watcher_.get(), names.data());
  }

  GPtr<GDBusConnection> connection_;
  GPtr<VantroStatusNotifierWatcher> watcher_;
  guint owner_id_ = 0;
  bool owned_ = false;
  std::vector<guint> subscription_ids_;
  std::vector<std::string> registrations_;
  std::vector<std::string> registration_senders_;
  std::vector<std::string> listed_;
  std::map<std::string, std::vector<Variant>> signals_;
};

}  // namespace vantro::testing_host
