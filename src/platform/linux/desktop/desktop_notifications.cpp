/*
 * Shows notifications through the server's Notify call and turns its signals back into action ids.
 * notify sends without waiting, and the reply brings the server's id, which is stored in shown
 * under the tag. That map ties the parts together: a later notify with the same tag sends the
 * stored id as the one to replace, an ActionInvoked signal is passed on only for an id found
 * there, and NotificationClosed removes the id.
 */
#include "platform/linux/desktop/desktop_notifications.h"

#include <gio/gio.h>

#include <cstdio>
#include <map>

#include "base/c_ptr.h"
#include "platform/linux/glib_ptr.h"

namespace vantro {

namespace {
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
}  // namespace

// Shared so that a pending Notify reply can hold a weak reference; the signal subscriptions hold a
// raw pointer instead, so they must be dropped before this is destroyed.
struct DesktopNotifier::State {
  std::string app_name;
  std::string desktop_entry;
  ActionHandler on_action;
  GPtr<GDBusConnection> bus;
  GPtr<GCancellable> cancellable;
  guint action_subscription = 0;
  guint closed_subscription = 0;
  /** The server's id of the notification shown for each tag, so a newer one replaces it. */
  std::map<std::string, guint32> shown;

  // The map is keyed by tag while signals carry the server's id, hence the scan over the values.
  bool ours(guint32 id) const {
    for (const auto& [tag, shown_id] : shown)
      if (shown_id == id) return true;
    return false;
  }

  void forget(guint32 id) {
    for (auto it = shown.begin(); it != shown.end(); ++it)
      if (it->second == id) {
        // The erase invalidates the iterator, so the loop must end here.
        shown.erase(it);
        return;
      }
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                        GVariant* parameters, gpointer data) {
    auto* state = static_cast<State*>(data);
    // The type is checked before unpacking because g_variant_get demands a matching format, and
    // the signal's content comes from another process.
    if (g_strcmp0(member, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      if (!state->ours(id)) return;
      // The "&s" format lends a pointer into parameters, so the handler gets a string of its own.
      const std::string picked = action;
      if (state->on_action) state->on_action(picked);
    } else if (g_strcmp0(member, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0;
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      // An action arrives before the close; later ones cannot belong to it.
      state->forget(id);
    }
  }
};

std::unique_ptr<DesktopNotifier> DesktopNotifier::create(std::string app_name, std::string desktop_entry,
                                                         ActionHandler on_action) {
  // Blocks until the bus answers; the reason for a failure is dropped and the caller just gets
  // null.
  GPtr<GDBusConnection> bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return nullptr;
  auto state = std::make_shared<State>();
  state->app_name = std::move(app_name);
  state->desktop_entry = std::move(desktop_entry);
  state->on_action = std::move(on_action);
  state->bus = std::move(bus);
  state->cancellable = adopt(g_cancellable_new());
  // Both signals share one handler, which tells them apart by member name, while the subscription
  // ids are kept apart for the destructor.
  for (const char* member : {"ActionInvoked", "NotificationClosed"}) {
    guint id = g_dbus_connection_signal_subscribe(state->bus.get(), kService, kInterface, member, kPath, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, &State::on_signal, state.get(), nullptr);
    (g_strcmp0(member, "ActionInvoked") == 0 ? state->action_subscription : state->closed_subscription) = id;
  }
  return std::unique_ptr<DesktopNotifier>(new DesktopNotifier(std::move(state)));
}

DesktopNotifier::DesktopNotifier(std::shared_ptr<State> state) : state_(std::move(state)) {}

DesktopNotifier::~DesktopNotifier() {
  // Cancelled calls still run their callback later, when this object may be gone; they end there
  // with G_IO_ERROR_CANCELLED and print nothing.
  g_cancellable_cancel(state_->cancellable.get());
  g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->action_subscription);
  g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->closed_subscription);
}

Result<void> DesktopNotifier::notify(const std::string& tag, const std::string& title,
                                     const std::vector<NotificationAction>& actions) {
  GVariantBuilder action_list;
  g_variant_builder_init(&action_list, G_VARIANT_TYPE("as"));
  // The interface takes actions as one flat list, id and label in turn: two actions give four
  // strings.
  for (const NotificationAction& action : actions) {
    g_variant_builder_add(&action_list, "s", action.id.c_str());
    g_variant_builder_add(&action_list, "s", action.label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(state_->desktop_entry.c_str()));
  const auto replaces = state_->shown.find(tag);
  // Zero asks for a new notification. If the tag's last reply carried 7, then 7 is sent and the
  // server replaces that one.
  const guint32 replaces_id = replaces == state_->shown.end() ? 0 : replaces->second;
  // g_variant_new consumes both builders, so they need no clearing, and the final -1 leaves the
  // expiry time to the server.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", state_->app_name.c_str(), replaces_id, "", title.c_str(),
                                       "", &action_list, &hints, -1);

  struct Call {
    std::weak_ptr<State> state;
    std::string tag;
  };
  const auto answered = +[](GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the Call allocated for this request, so each return path below frees it.
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* raw_error = nullptr;
    const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    const GErrorPtr error(raw_error);
    if (!reply) {
      if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        std::fprintf(stderr, "Vantro Desktop: the notification was not shown: %s\n", error->message);
      return;
    }
    // Keeps the state alive while the id is stored; when the notifier is already gone, the id is
    // dropped.
    auto state = call->state.lock();
    if (!state) return;
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    state->shown[call->tag] = id;
  };
  // GDBus checks the reply against "(u)", so the callback can unpack it without a type test. The
  // call also takes over the floating parameters.
  g_dbus_connection_call(state_->bus.get(), kService, kPath, kInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, state_->cancellable.get(), answered,
                         new Call{state_, tag});
  return {};
}

}  // namespace vantro
