/*
 * Collects sleep, screen lock and network changes and passes them to one handler. Each source's
 * callback first hands its raw reading to the shared WorldChangeFilter, and report calls the
 * handler only when the filter returns a change. The constructor connects the network monitor
 * first and then the system bus, where the lock state takes a chain of asynchronous steps: ask for
 * the session's path, subscribe to its property changes, read the current value. The callbacks
 * hold a raw pointer to State, so the destructor cancels pending calls and disconnects every
 * source before State is freed.
 */
#include "platform/linux/desktop/system_events.h"

#include <gio/gio.h>

#include <string>

#include "base/c_ptr.h"
#include "platform/linux/glib_ptr.h"

namespace vantro {

namespace {
constexpr char kLogin[] = "org.freedesktop.login1";
constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSession[] = "org.freedesktop.login1.Session";
}  // namespace

struct SystemEvents::State {
  Handler on_change;
  WorldChangeFilter changes;
  GPtr<GDBusConnection> system_bus;
  // Shared by the asynchronous calls, so a single cancel in the destructor ends whichever is
  // pending.
  GPtr<GCancellable> cancellable = adopt(g_cancellable_new());
  GNetworkMonitor* network = nullptr;  // GIO's singleton, not owned
  gulong network_handler = 0;
  gulong availability_handler = 0;
  guint sleep_subscription = 0;
  guint lock_subscription = 0;

  // An empty optional means the filter found nothing to tell.
  void report(std::optional<WorldChange> change) {
    if (change && on_change) on_change(*change);
  }

  static void on_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean going = FALSE;
    g_variant_get(parameters, "(b)", &going);
    auto* state = static_cast<State*>(data);
    state->report(state->changes.sleep_reported(going));
  }

  static void on_session_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer data) {
    // The signal carries the interface name, a dictionary of changed properties and a list of
    // invalidated names; child 1 is the dictionary.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariantPtr changed(g_variant_get_child_value(parameters, 1));
    gboolean locked = FALSE;
    // Changes of other session properties arrive here too and are skipped, since they carry no
    // LockedHint.
    if (!g_variant_lookup(changed.get(), "LockedHint", "b", &locked)) return;
    auto* state = static_cast<State*>(data);
    state->report(state->changes.lock_reported(locked));
  }

  static void on_network(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->report(state->changes.network_reported(available));
  }

  // The NetworkManager-backed monitor tells a change of availability only as a property change.
  static void on_availability(GNetworkMonitor* monitor, GParamSpec*, gpointer data) {
    on_network(monitor, g_network_monitor_get_network_available(monitor), data);
  }

  /** Follows the lock state of the session logind calls ours ("auto": this process's, or the user's display one). */
  void watch_session_lock() {
    const auto found = +[](GObject* source, GAsyncResult* result, gpointer data) {
      const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
      // After a cancel the State behind data may already be freed, so data must not be used before
      // this check.
      if (!reply) return;  // cancelled, or no logind: no lock reports
      auto* state = static_cast<State*>(data);
      const gchar* path = nullptr;
      // The path is lent by reply, which lives until the end of this callback and so covers both
      // uses below.
      g_variant_get(reply.get(), "(&o)", &path);
      // Passing kSession as the first-argument match limits the signal to property changes of the
      // session interface.
      state->lock_subscription = g_dbus_connection_signal_subscribe(
          state->system_bus.get(), kLogin, "org.freedesktop.DBus.Properties", "PropertiesChanged", path, kSession,
          G_DBUS_SIGNAL_FLAGS_NONE, &State::on_session_properties, state, nullptr);
      // Read only after subscribing, so a change that falls between the two steps is not lost.
      state->read_lock_hint(path);
    };
    g_dbus_connection_call(system_bus.get(), kLogin, kManagerPath, kManager, "GetSession",
                           g_variant_new("(s)", "auto"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           cancellable.get(), found, this);
  }

  void read_lock_hint(const gchar* path) {
    const auto read = +[](GObject* source, GAsyncResult* result, gpointer data) {
      const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
      // As in the session lookup, a cancelled call must return before data is touched.
      if (!reply) return;
      // Get answers with a tuple holding a variant, so the value is unwrapped in two steps: "(v)"
      // to "v" to the boolean.
      GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
      GVariantPtr value(g_variant_get_variant(boxed.get()));
      if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return;
      auto* state = static_cast<State*>(data);
      state->report(state->changes.lock_reported(g_variant_get_boolean(value.get())));
    };
    g_dbus_connection_call(system_bus.get(), kLogin, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kSession, "LockedHint"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(), read, this);
  }
};

SystemEvents::SystemEvents(Handler on_change) : state_(std::make_unique<State>()) {
  state_->on_change = std::move(on_change);

  state_->network = g_network_monitor_get_default();
  // The first reading goes to the filter but its answer is dropped, so the state at start is never
  // reported to the handler as a change.
  if (state_->network) {
    (void)state_->changes.network_reported(g_network_monitor_get_network_available(state_->network));
    state_->network_handler =
        g_signal_connect(state_->network, "network-changed", G_CALLBACK(State::on_network), state_.get());
    // One change may arrive through both signals; both end in on_network and pass through the same
    // filter.
    state_->availability_handler = g_signal_connect(state_->network, "notify::network-available",
                                                    G_CALLBACK(State::on_availability), state_.get());
  }

  state_->system_bus = adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
  // The network watch stays in place without a system bus, and the zero subscription ids tell the
  // destructor there is nothing to drop.
  if (!state_->system_bus) return;
  // Subscribing by the well-known name and path needs no reply from logind, unlike the lock state,
  // whose object path must be asked for first.
  state_->sleep_subscription = g_dbus_connection_signal_subscribe(
      state_->system_bus.get(), kLogin, kManager, "PrepareForSleep", kManagerPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &State::on_sleep, state_.get(), nullptr);
  state_->watch_session_lock();
}

SystemEvents::~SystemEvents() {
  g_cancellable_cancel(state_->cancellable.get());
  // The monitor is a singleton that outlives this object, so its handlers must be removed by hand.
  // An id of zero means the handler was never connected.
  if (state_->network_handler) g_signal_handler_disconnect(state_->network, state_->network_handler);
  if (state_->availability_handler) g_signal_handler_disconnect(state_->network, state_->availability_handler);
  if (state_->system_bus) {
    if (state_->sleep_subscription)
      g_dbus_connection_signal_unsubscribe(state_->system_bus.get(), state_->sleep_subscription);
    // Still zero when the session lookup failed or has not been answered.
    if (state_->lock_subscription)
      g_dbus_connection_signal_unsubscribe(state_->system_bus.get(), state_->lock_subscription);
  }
}

}  // namespace vantro
