#include "platform/linux/tray/sni_status_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <cstdio>

#include "dbus/sni_item.h"
#include "platform/linux/glib_ptr.h"
#include "shell/no_tray_window.h"
#include "tray/time_in_icon.h"

namespace vantro {

namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kLabelGuide[] = "00:00:00";

using ItemSkeleton = GPtr<VantroStatusNotifierItem>;

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

GVariant* pixmap_of(const std::vector<std::uint8_t>& argb, std::uint32_t width, std::uint32_t height) {
  // Trusted (bytes are always in normal form): the skeleton compares each
  // new value with the old one, and an untrusted array is compared as
  // printed text — some 10 ms for a 64 × 64 image.
  GBytesPtr data(g_bytes_new(argb.data(), argb.size()));
  GVariant* bytes = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, data.get(), TRUE);
  return g_variant_new("(ii@ay)", static_cast<gint32>(width), static_cast<gint32>(height), bytes);
}

GVariant* pixmaps_of(const std::vector<std::uint8_t>& argb, std::uint32_t width, std::uint32_t height) {
  if (argb.empty()) return empty_pixmaps();
  GVariant* pixmap = pixmap_of(argb, width, height);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
}

GVariant* pixmaps_of(const std::vector<RgbaImage>& images) {
  std::vector<GVariant*> pixmaps;
  for (const RgbaImage& image : images)
    if (!image.pixels.empty()) pixmaps.push_back(pixmap_of(sni_argb_pixels(image), image.width, image.height));
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), pixmaps.data(), pixmaps.size());
}

std::string read_small_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
  GCharPtr owned(contents);
  return std::string(contents, length);
}

}  // namespace

bool watcher_lists_item(const std::vector<std::string>& entries, const std::string& unique_name,
                        const std::string& well_known_name) {
  // Watchers list an item as the name it registered, or that name followed
  // by its object path ("name/path", or "name@/path").
  const auto names_item = [](const std::string& entry, const std::string& name) {
    if (name.empty() || !entry.starts_with(name)) return false;
    return entry.size() == name.size() || entry[name.size()] == '/' || entry[name.size()] == '@';
  };
  for (const std::string& entry : entries)
    if (names_item(entry, unique_name) || names_item(entry, well_known_name)) return true;
  return false;
}

std::string process_program(std::uint32_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/";
  std::string comm = read_small_file(folder + "comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return program_name(read_small_file(folder + "cmdline"), comm);
}

std::vector<std::uint8_t> sni_argb_pixels(const RgbaImage& image) {
  std::vector<std::uint8_t> argb(image.pixels.size());
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    argb[i] = image.pixels[i + 3];
    argb[i + 1] = image.pixels[i];
    argb[i + 2] = image.pixels[i + 1];
    argb[i + 3] = image.pixels[i + 2];
  }
  return argb;
}

struct SniStatusItem::State {
  State(StatusItemListener& told, TrayMenu* popped_up) : listener(told), menu(popped_up) {}

  SniItemSettings settings;
  StatusItemListener& listener;
  TrayMenu* menu;
  std::string bus_name;

  GPtr<GDBusConnection> connection;
  GPtr<GCancellable> cancellable{g_cancellable_new()};
  // What hosts read and call. Its properties never signal by themselves
  // (the interface file says so): the New* signals below are sent by hand,
  // only when what a host shows has changed.
  ItemSkeleton item{vantro_status_notifier_item_skeleton_new()};
  bool exported = false;
  guint name_owner_id = 0;
  guint watcher_watch_id = 0;
  guint dropped_subscription = 0;
  guint host_subscription = 0;
  guint no_host_timer = 0;
  bool name_owned = false;
  bool watcher_present = false;
  /** What the watcher last said of IsStatusNotifierHostRegistered; none: not (yet) known. */
  std::optional<bool> host_registered;
  GPtr<GCancellable> host_query;
  std::optional<bool> told_presence;
  /** The present watcher has accepted the item. */
  bool registered = false;
  /** The exported menu answers (or was given up on): hosts may be told of the item. */
  bool menu_answers = false;
  bool menu_check_pending = false;
  int menu_checks = 0;
  guint menu_retry_timer = 0;

  // What the item's properties are made of. `state_source` is the state
  // image `icon_argb` was converted from: a tick that brings the same one
  // converts nothing.
  std::shared_ptr<const RgbaImage> state_source;
  std::vector<std::uint8_t> icon_argb;
  std::uint32_t icon_width = 0;
  std::uint32_t icon_height = 0;
  std::string tooltip;
  std::string time_text;
  std::string tooltip_time;
  std::string title_text;
  // The running time in square pictures, shown instead of the state image
  // while `time_in_icon` holds.
  std::shared_ptr<const std::vector<RgbaImage>> time_images;
  std::string drawn_text;
  bool time_in_icon = false;

  bool shows_time_picture() const { return time_in_icon && time_images && !time_images->empty(); }
  /** What the icon shows, to tell whether it changed: the drawn time, or the state image's bytes. */
  std::string icon_key() const { return shows_time_picture() ? "time " + drawn_text : "state"; }
  std::string label() const { return time_text.empty() || shows_time_picture() ? title_text : time_text; }

  void publish_icon() {
    vantro_status_notifier_item_set_icon_pixmap(
        item.get(), shows_time_picture() ? pixmaps_of(*time_images) : pixmaps_of(icon_argb, icon_width, icon_height));
  }
  void publish_tooltip() {
    vantro_status_notifier_item_set_tool_tip(
        item.get(), g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip.c_str(),
                                  tooltip_time.c_str()));
  }

  /** Fails as sending a signal on a closed connection would. */
  Result<void> can_signal() const {
    if (g_dbus_connection_is_closed(connection.get())) return fail("The connection is closed");
    return {};
  }

  Result<void> signal_icon() {
    auto sendable = can_signal();
    if (!sendable) return sendable;
    vantro_status_notifier_item_emit_new_icon(item.get());
    return {};
  }
  Result<void> signal_tooltip() {
    auto sendable = can_signal();
    if (!sendable) return sendable;
    vantro_status_notifier_item_emit_new_tool_tip(item.get());
    return {};
  }
  Result<void> show_label() {
    vantro_status_notifier_item_set_xayatana_label(item.get(), label().c_str());
    auto sendable = can_signal();
    if (!sendable) return sendable;
    vantro_status_notifier_item_emit_xayatana_new_label(item.get(), label().c_str(), kLabelGuide);
    return {};
  }

  // The item registers under its connection's unique name, not under the
  // well-known name it owns: GNOME's AppIndicator extension watches a
  // registered well-known name and, when that watch first reports the owner
  // just after its proxy has loaded the item's properties, drops the cached
  // Id and Menu and then fails on them ("Argument two may not be null") and
  // throws the item away. Registered under a unique name, the extension
  // follows the proxy's own owner and never drops what it loaded.
  void register_with_watcher() {
    if (!name_owned || !watcher_present) return;
    if (!menu_answers) return check_menu();
    const gchar* service = g_dbus_connection_get_unique_name(connection.get());
    if (!service) return;
    g_dbus_connection_call(connection.get(), kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", service), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, cancellable.get(), on_registered, this);
  }

  // A host reads the menu as soon as it has the item, and libdbusmenu
  // exports it on a later turn of the loop (a slow one on a busy machine):
  // the item registers once the menu answers at its path, asked over the bus
  // as a host asks it. After kMaxMenuChecks tries it registers anyway.
  static constexpr int kMaxMenuChecks = 100;
  static constexpr guint kMenuRetryMs = 100;

  void check_menu() {
    if (menu_check_pending || menu_retry_timer) return;
    const gchar* self = g_dbus_connection_get_unique_name(connection.get());
    if (settings.menu_path.empty() || !self) {
      menu_answers = true;
      return register_with_watcher();
    }
    menu_check_pending = true;
    g_dbus_connection_call(connection.get(), self, settings.menu_path.c_str(), "org.freedesktop.DBus.Properties",
                           "Get", g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, 5000, cancellable.get(), on_menu_checked, this);
  }

  static void on_menu_checked(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    GErrorPtr error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* state = static_cast<State*>(data);
    state->menu_check_pending = false;
    if (reply || ++state->menu_checks >= kMaxMenuChecks) {
      state->menu_answers = true;
      return state->register_with_watcher();
    }
    state->menu_retry_timer = g_timeout_add(
        kMenuRetryMs,
        +[](gpointer data) -> gboolean {
          auto* state = static_cast<State*>(data);
          state->menu_retry_timer = 0;
          state->check_menu();
          return G_SOURCE_REMOVE;
        },
        state);
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    GErrorPtr error(raw);
    // Cancelled: the item is being destroyed and `data` may be gone.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* state = static_cast<State*>(data);
    state->registered = !error;
    state->listener.item_registered();
    // A watcher that refuses the item is not fatal: the next watcher that
    // appears gets asked again.
  }

  // A host may still throw an item away; the watcher then says that some
  // item went. When the list it keeps no longer holds this one, register
  // again.
  static void on_item_unregistered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant*, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (!state->registered) return;
    g_dbus_connection_call(state->connection.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                           "Get", g_variant_new("(ss)", kWatcherName, "RegisteredStatusNotifierItems"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, state->cancellable.get(),
                           on_registered_items, state);
  }

  static void on_registered_items(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    GErrorPtr error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    if (!reply) return;  // a watcher that cannot list its items is taken at its word
    auto* state = static_cast<State*>(data);
    GVariant* listed = nullptr;
    g_variant_get(reply.get(), "(v)", &listed);
    GVariantPtr value(listed);
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING_ARRAY)) return;
    std::vector<std::string> entries;
    GVariantIter iter;
    g_variant_iter_init(&iter, value.get());
    const gchar* entry = nullptr;
    while (g_variant_iter_next(&iter, "&s", &entry)) entries.emplace_back(entry);
    const gchar* unique_name = g_dbus_connection_get_unique_name(state->connection.get());
    if (!state->registered || watcher_lists_item(entries, unique_name ? unique_name : "", state->bus_name))
      return;
    state->registered = false;
    state->register_with_watcher();
  }

  void clicked(StatusItemEvent::Button button, gint x, gint y) {
    // Hosts report the click point, not the item's rectangle.
    StatusItemEvent event;
    event.button = button;
    event.kind = StatusItemEvent::Kind::click;
    event.state = StatusItemEvent::ButtonState::up;
    event.rect = ScreenRect{static_cast<double>(x), static_cast<double>(y), 0, 0};
    listener.item_event(event);
  }

  static gboolean on_activate(VantroStatusNotifierItem* item, GDBusMethodInvocation* invocation, gint x,
                              gint y, gpointer data) {
    vantro_status_notifier_item_complete_activate(item, invocation);
    static_cast<State*>(data)->clicked(StatusItemEvent::Button::left, x, y);
    return TRUE;
  }

  static gboolean on_secondary_activate(VantroStatusNotifierItem* item, GDBusMethodInvocation* invocation,
                                        gint x, gint y, gpointer data) {
    vantro_status_notifier_item_complete_secondary_activate(item, invocation);
    static_cast<State*>(data)->clicked(StatusItemEvent::Button::middle, x, y);
    return TRUE;
  }

  // Most hosts draw the exported menu and never ask; those that do get
  // the application's own. The click counts either way.
  static gboolean on_context_menu(VantroStatusNotifierItem* item, GDBusMethodInvocation* invocation, gint x,
                                  gint y, gpointer data) {
    vantro_status_notifier_item_complete_context_menu(item, invocation);
    auto* state = static_cast<State*>(data);
    state->clicked(StatusItemEvent::Button::right, x, y);
    if (state->menu) state->menu->pop_up(x, y);
    return TRUE;
  }

  static gboolean on_scroll(VantroStatusNotifierItem* item, GDBusMethodInvocation* invocation, gint,
                            const gchar*, gpointer) {
    vantro_status_notifier_item_complete_scroll(item, invocation);  // nothing to do
    return TRUE;
  }

  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->name_owned = true;
    state->register_with_watcher();
  }

  static void on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<State*>(data)->name_owned = false;
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->watcher_present = true;
    state->registered = false;
    if (state->no_host_timer) g_source_remove(state->no_host_timer);
    state->no_host_timer = 0;
    state->register_with_watcher();
    state->identify_host(owner);
    state->ask_host_registered();
  }

  // Whether a host shows items: the watcher's IsStatusNotifierHostRegistered,
  // asked when the watcher appears and each time it says a host came or went.
  void ask_host_registered() {
    if (host_query) g_cancellable_cancel(host_query.get());
    host_query = adopt(g_cancellable_new());
    g_dbus_connection_call(connection.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, host_query.get(),
                           on_host_registered, this);
  }

  static void on_host_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    GErrorPtr error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* state = static_cast<State*>(data);
    state->host_registered.reset();  // a watcher that cannot say is taken to have a host
    if (reply) {
      GVariant* inner = nullptr;
      g_variant_get(reply.get(), "(v)", &inner);
      GVariantPtr value(inner);
      if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN))
        state->host_registered = g_variant_get_boolean(value.get()) != FALSE;
    }
    state->tell_presence();
  }

  static void on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                             GVariant*, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (state->watcher_present && g_str_has_prefix(signal, "StatusNotifierHost")) state->ask_host_registered();
  }

  void tell_presence() {
    const bool present = tray_host_present(watcher_present, host_registered);
    if (told_presence == present) return;
    told_presence = present;
    listener.tray_host_present(present);
  }

  // Which program the watcher's owner runs: its process id from the bus,
  // then its command line.
  void identify_host(const gchar* owner) {
    if (!owner) return;
    g_dbus_connection_call(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixProcessID", g_variant_new("(s)", owner),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, cancellable.get(), on_host_pid,
                           this);
  }

  static void on_host_pid(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    GErrorPtr error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* state = static_cast<State*>(data);
    std::string program;
    if (reply) {
      guint32 pid = 0;
      g_variant_get(reply.get(), "(u)", &pid);
      program = process_program(pid);
    }
    state->listener.tray_host_program(program);
  }

  // Also called at once when no watcher runs at start.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->watcher_present = false;
    state->registered = false;
    if (state->host_query) g_cancellable_cancel(state->host_query.get());
    state->host_registered.reset();
    state->tell_presence();
    if (!state->no_host_timer)
      state->no_host_timer = g_timeout_add_seconds(kNoTrayHostGraceSeconds, on_no_host_for_a_while, state);
  }

  static gboolean on_no_host_for_a_while(gpointer data) {
    auto* state = static_cast<State*>(data);
    state->no_host_timer = 0;
    if (!state->watcher_present) std::fprintf(stderr, "%s\n", kNoTrayHostNotice);
    return G_SOURCE_REMOVE;
  }
};

Result<std::unique_ptr<SniStatusItem>> SniStatusItem::create(SniItemSettings settings,
                                                             StatusItemListener& listener, TrayMenu* menu) {
  static std::atomic<int> instance = 0;
  auto state = std::make_unique<State>(listener, menu);
  state->bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++instance);
  state->tooltip = settings.tooltip;
  state->icon_argb = sni_argb_pixels(settings.icon);
  state->icon_width = settings.icon.width;
  state->icon_height = settings.icon.height;
  state->settings = std::move(settings);

  VantroStatusNotifierItem* item = state->item.get();
  vantro_status_notifier_item_set_category(item, "ApplicationStatus");
  vantro_status_notifier_item_set_id(item, state->settings.id.c_str());
  vantro_status_notifier_item_set_title(item, state->settings.title.c_str());
  vantro_status_notifier_item_set_status(item, "Active");
  vantro_status_notifier_item_set_window_id(item, 0);
  vantro_status_notifier_item_set_icon_name(item, "");
  vantro_status_notifier_item_set_overlay_icon_name(item, "");
  vantro_status_notifier_item_set_overlay_icon_pixmap(item, empty_pixmaps());
  vantro_status_notifier_item_set_attention_icon_name(item, "");
  vantro_status_notifier_item_set_attention_icon_pixmap(item, empty_pixmaps());
  vantro_status_notifier_item_set_attention_movie_name(item, "");
  vantro_status_notifier_item_set_item_is_menu(item, FALSE);
  vantro_status_notifier_item_set_menu(item, state->settings.menu_path.c_str());
  vantro_status_notifier_item_set_xayatana_label(item, state->label().c_str());
  vantro_status_notifier_item_set_xayatana_label_guide(item, kLabelGuide);
  state->publish_icon();
  state->publish_tooltip();
  g_signal_connect(item, "handle-activate", G_CALLBACK(State::on_activate), state.get());
  g_signal_connect(item, "handle-secondary-activate", G_CALLBACK(State::on_secondary_activate), state.get());
  g_signal_connect(item, "handle-context-menu", G_CALLBACK(State::on_context_menu), state.get());
  g_signal_connect(item, "handle-scroll", G_CALLBACK(State::on_scroll), state.get());

  GError* raw = nullptr;
  state->connection.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!state->connection) {
    GErrorPtr error(raw);
    return fail(std::string("no session bus for the tray item: ") + (error ? error->message : "unknown"));
  }
  state->exported = g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(item), state->connection.get(),
                                                     kItemPath, &raw);
  if (!state->exported) {
    GErrorPtr error(raw);
    return fail(std::string("cannot export the tray item: ") + (error ? error->message : "unknown"));
  }
  state->name_owner_id = g_bus_own_name_on_connection(state->connection.get(), state->bus_name.c_str(),
                                                      G_BUS_NAME_OWNER_FLAGS_NONE, State::on_name_acquired,
                                                      State::on_name_lost, state.get(), nullptr);
  state->watcher_watch_id = g_bus_watch_name_on_connection(
      state->connection.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, State::on_watcher_appeared,
      State::on_watcher_vanished, state.get(), nullptr);
  state->dropped_subscription = g_dbus_connection_signal_subscribe(
      state->connection.get(), kWatcherName, kWatcherName, "StatusNotifierItemUnregistered", kWatcherPath,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, State::on_item_unregistered, state.get(), nullptr);
  // StatusNotifierHostRegistered and StatusNotifierHostUnregistered.
  state->host_subscription = g_dbus_connection_signal_subscribe(
      state->connection.get(), kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, State::on_host_signal, state.get(), nullptr);
  return std::unique_ptr<SniStatusItem>(new SniStatusItem(std::move(state)));
}

SniStatusItem::SniStatusItem(std::unique_ptr<State> state) : state_(std::move(state)) {}

SniStatusItem::~SniStatusItem() {
  g_cancellable_cancel(state_->cancellable.get());
  if (state_->host_query) g_cancellable_cancel(state_->host_query.get());
  if (state_->host_subscription)
    g_dbus_connection_signal_unsubscribe(state_->connection.get(), state_->host_subscription);
  if (state_->no_host_timer) g_source_remove(state_->no_host_timer);
  if (state_->menu_retry_timer) g_source_remove(state_->menu_retry_timer);
  if (state_->watcher_watch_id) g_bus_unwatch_name(state_->watcher_watch_id);
  if (state_->dropped_subscription)
    g_dbus_connection_signal_unsubscribe(state_->connection.get(), state_->dropped_subscription);
  if (state_->name_owner_id) g_bus_unown_name(state_->name_owner_id);
  // A call already queued must not reach the state that is going away.
  g_signal_handlers_disconnect_by_data(state_->item.get(), state_.get());
  if (state_->exported) g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(state_->item.get()));
}

const std::string& SniStatusItem::bus_name() const { return state_->bus_name; }

Result<void> SniStatusItem::set_picture(const StatusPicture& picture) {
  State& s = *state_;
  std::string old_label = s.label();
  std::string old_icon = s.icon_key();
  // The state image changes with the state, the time text every second, the
  // time pictures once a minute: only what changed is converted.
  bool state_image_changed = false;
  if (picture.state_image != s.state_source) {
    std::vector<std::uint8_t> argb =
        picture.state_image ? sni_argb_pixels(*picture.state_image) : std::vector<std::uint8_t>{};
    const std::uint32_t width = picture.state_image ? picture.state_image->width : 0;
    const std::uint32_t height = picture.state_image ? picture.state_image->height : 0;
    state_image_changed = argb != s.icon_argb || width != s.icon_width || height != s.icon_height;
    s.state_source = picture.state_image;
    s.icon_argb = std::move(argb);
    s.icon_width = width;
    s.icon_height = height;
  }
  bool tooltip_changed = picture.tooltip_text != s.tooltip_time;
  s.time_text = picture.time_text;
  s.tooltip_time = picture.tooltip_text;
  s.time_images = picture.time_images;
  s.drawn_text = picture.drawn_text;
  bool icon_changed = s.icon_key() != old_icon || (state_image_changed && !s.shows_time_picture());

  if (icon_changed) {
    s.publish_icon();
    auto sent = s.signal_icon();
    if (!sent) return sent;
  }
  if (tooltip_changed) {
    s.publish_tooltip();
    auto sent = s.signal_tooltip();
    if (!sent) return sent;
  }
  if (s.label() != old_label) return s.show_label();
  return {};
}

void SniStatusItem::set_time_in_icon(bool shown) {
  State& s = *state_;
  if (shown == s.time_in_icon) return;
  std::string old_label = s.label();
  std::string old_icon = s.icon_key();
  s.time_in_icon = shown;
  if (s.icon_key() != old_icon) {
    s.publish_icon();
    (void)s.signal_icon();
  }
  if (s.label() != old_label) (void)s.show_label();
}

bool SniStatusItem::shows_time_in_picture() const { return state_->time_in_icon; }

Result<void> SniStatusItem::set_title(const std::string& title) {
  State& s = *state_;
  std::string old_label = s.label();
  s.title_text = title;
  if (s.label() != old_label) return s.show_label();
  return {};
}

Result<void> SniStatusItem::set_tooltip(const std::string& tooltip) {
  if (tooltip == state_->tooltip) return {};
  state_->tooltip = tooltip;
  state_->publish_tooltip();
  return state_->signal_tooltip();
}

}  // namespace vantro
