#include "platform/linux/tray/sni_status_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/c_ptr.h"

namespace vantro {

namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kLabelGuide[] = "00:00:00";

// The interface as hosts read it, with the label extension of Ayatana-based
// panels and of GNOME's AppIndicator extension.
constexpr char kItemXml[] = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)XML";

using ErrorPtr = CPtr<GError, g_error_free>;

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

GVariant* pixmaps_of(const std::vector<std::uint8_t>& argb, std::uint32_t width, std::uint32_t height) {
  if (argb.empty()) return empty_pixmaps();
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* pixmap = g_variant_new("(ii@ay)", static_cast<gint32>(width), static_cast<gint32>(height), bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
}

}  // namespace

std::string tooltip_time_text(const std::string& time_text) {
  // H:MM:SS, the hours any number of digits: drop ":SS".
  std::size_t last = time_text.rfind(':');
  if (last == std::string::npos || last + 3 != time_text.size() || last < 4) return time_text;
  const auto digit = [&](std::size_t i) { return time_text[i] >= '0' && time_text[i] <= '9'; };
  if (!digit(last + 1) || !digit(last + 2) || time_text[last - 3] != ':' || !digit(last - 1) ||
      !digit(last - 2) || !digit(last - 4))
    return time_text;
  return time_text.substr(0, last);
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
  SniItemSettings settings;
  EventHandler on_event;
  std::string bus_name;

  CPtr<GDBusConnection, g_object_unref> connection;
  CPtr<GCancellable, g_object_unref> cancellable{g_cancellable_new()};
  guint object_id = 0;
  guint name_owner_id = 0;
  guint watcher_watch_id = 0;
  guint no_host_timer = 0;
  bool name_owned = false;
  bool watcher_present = false;

  // What the host reads.
  std::vector<std::uint8_t> icon_argb;
  std::uint32_t icon_width = 0;
  std::uint32_t icon_height = 0;
  std::string tooltip;
  std::string time_text;
  std::string title_text;

  std::string label() const { return time_text.empty() ? title_text : time_text; }

  Result<void> emit(const char* signal, GVariant* parameters = nullptr) {
    GError* raw = nullptr;
    if (!g_dbus_connection_emit_signal(connection.get(), nullptr, kItemPath, kItemInterface, signal,
                                       parameters, &raw)) {
      ErrorPtr error(raw);
      return fail(error ? error->message : "cannot signal the tray");
    }
    return {};
  }

  void register_with_watcher() {
    if (!name_owned || !watcher_present) return;
    g_dbus_connection_call(connection.get(), kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, cancellable.get(), on_registered, this);
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    ErrorPtr error(raw);
    if (reply) g_variant_unref(reply);
    // Cancelled: the item is being destroyed and `data` may be gone.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* state = static_cast<State*>(data);
    if (state->settings.on_registered) state->settings.on_registered();
    // A watcher that refuses the item is not fatal: the next watcher that
    // appears gets asked again.
  }

  GVariant* property(const gchar* name) const {
    const auto is = [name](const char* candidate) { return std::strcmp(name, candidate) == 0; };
    if (is("Category")) return g_variant_new_string("ApplicationStatus");
    if (is("Id")) return g_variant_new_string(settings.id.c_str());
    if (is("Title")) return g_variant_new_string(settings.title.c_str());
    if (is("Status")) return g_variant_new_string("Active");
    if (is("WindowId")) return g_variant_new_int32(0);
    if (is("IconPixmap")) return pixmaps_of(icon_argb, icon_width, icon_height);
    if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return empty_pixmaps();
    if (is("IconName") || is("OverlayIconName") || is("AttentionIconName") || is("AttentionMovieName"))
      return g_variant_new_string("");
    if (is("ToolTip"))
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip.c_str(),
                           tooltip_time_text(time_text).c_str());
    if (is("ItemIsMenu")) return g_variant_new_boolean(FALSE);
    if (is("Menu")) return g_variant_new_object_path(settings.menu_path.c_str());
    if (is("XAyatanaLabel")) return g_variant_new_string(label().c_str());
    if (is("XAyatanaLabelGuide")) return g_variant_new_string(kLabelGuide);
    return nullptr;
  }

  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GError** error, gpointer data) {
    GVariant* value = static_cast<State*>(data)->property(name);
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return value;
  }

  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<State*>(data);
    StatusItemEvent event;
    if (std::strcmp(method, "Activate") == 0) {
      event.button = StatusItemEvent::Button::left;
    } else if (std::strcmp(method, "SecondaryActivate") == 0) {
      event.button = StatusItemEvent::Button::middle;
    } else if (std::strcmp(method, "ContextMenu") == 0) {
      // Hosts show the exported menu themselves; the click still counts.
      event.button = StatusItemEvent::Button::right;
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);  // Scroll: nothing to do
      return;
    }
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Hosts report the click point, not the item's rectangle.
    event.kind = StatusItemEvent::Kind::click;
    event.state = StatusItemEvent::ButtonState::up;
    event.rect = ScreenRect{static_cast<double>(x), static_cast<double>(y), 0, 0};
    if (state->on_event) state->on_event(event);
  }

  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->name_owned = true;
    state->register_with_watcher();
  }

  static void on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<State*>(data)->name_owned = false;
  }

  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->watcher_present = true;
    if (state->no_host_timer) g_source_remove(state->no_host_timer);
    state->no_host_timer = 0;
    state->register_with_watcher();
  }

  // Also called at once when no watcher runs at start.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->watcher_present = false;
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

namespace {
const GDBusInterfaceVTable kItemVTable = {
    SniStatusItem::State::method_call, SniStatusItem::State::get_property, nullptr, {}};
}  // namespace

Result<std::unique_ptr<SniStatusItem>> SniStatusItem::create(SniItemSettings settings,
                                                             EventHandler on_event) {
  static std::atomic<int> instance = 0;
  auto state = std::make_unique<State>();
  state->bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++instance);
  state->on_event = std::move(on_event);
  state->tooltip = settings.tooltip;
  state->icon_argb = sni_argb_pixels(settings.icon);
  state->icon_width = settings.icon.width;
  state->icon_height = settings.icon.height;
  state->settings = std::move(settings);

  GError* raw = nullptr;
  state->connection.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!state->connection) {
    ErrorPtr error(raw);
    return fail(std::string("no session bus for the tray item: ") + (error ? error->message : "unknown"));
  }
  CPtr<GDBusNodeInfo, g_dbus_node_info_unref> node(g_dbus_node_info_new_for_xml(kItemXml, nullptr));
  state->object_id = g_dbus_connection_register_object(
      state->connection.get(), kItemPath, node->interfaces[0], &kItemVTable, state.get(), nullptr, &raw);
  if (state->object_id == 0) {
    ErrorPtr error(raw);
    return fail(std::string("cannot export the tray item: ") + (error ? error->message : "unknown"));
  }
  state->name_owner_id = g_bus_own_name_on_connection(state->connection.get(), state->bus_name.c_str(),
                                                      G_BUS_NAME_OWNER_FLAGS_NONE, State::on_name_acquired,
                                                      State::on_name_lost, state.get(), nullptr);
  state->watcher_watch_id = g_bus_watch_name_on_connection(
      state->connection.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, State::on_watcher_appeared,
      State::on_watcher_vanished, state.get(), nullptr);
  return std::unique_ptr<SniStatusItem>(new SniStatusItem(std::move(state)));
}

SniStatusItem::SniStatusItem(std::unique_ptr<State> state) : state_(std::move(state)) {}

SniStatusItem::~SniStatusItem() {
  g_cancellable_cancel(state_->cancellable.get());
  if (state_->no_host_timer) g_source_remove(state_->no_host_timer);
  if (state_->watcher_watch_id) g_bus_unwatch_name(state_->watcher_watch_id);
  if (state_->name_owner_id) g_bus_unown_name(state_->name_owner_id);
  if (state_->object_id) g_dbus_connection_unregister_object(state_->connection.get(), state_->object_id);
}

const std::string& SniStatusItem::bus_name() const { return state_->bus_name; }

Result<void> SniStatusItem::set_picture(const StatusPicture& picture) {
  State& s = *state_;
  std::string old_label = s.label();
  std::vector<std::uint8_t> argb = sni_argb_pixels(picture.state_image);
  bool icon_changed = argb != s.icon_argb || picture.state_image.width != s.icon_width ||
                      picture.state_image.height != s.icon_height;
  bool tooltip_changed = tooltip_time_text(picture.time_text) != tooltip_time_text(s.time_text);
  s.icon_argb = std::move(argb);
  s.icon_width = picture.state_image.width;
  s.icon_height = picture.state_image.height;
  s.time_text = picture.time_text;

  if (icon_changed) {
    auto sent = s.emit("NewIcon");
    if (!sent) return sent;
  }
  if (tooltip_changed) {
    auto sent = s.emit("NewToolTip");
    if (!sent) return sent;
  }
  if (s.label() != old_label)
    return s.emit("XAyatanaNewLabel", g_variant_new("(ss)", s.label().c_str(), kLabelGuide));
  return {};
}

Result<void> SniStatusItem::set_title(const std::string& title) {
  State& s = *state_;
  std::string old_label = s.label();
  s.title_text = title;
  if (s.label() != old_label)
    return s.emit("XAyatanaNewLabel", g_variant_new("(ss)", s.label().c_str(), kLabelGuide));
  return {};
}

Result<void> SniStatusItem::set_tooltip(const std::string& tooltip) {
  if (tooltip == state_->tooltip) return {};
  state_->tooltip = tooltip;
  return state_->emit("NewToolTip");
}

}  // namespace vantro
