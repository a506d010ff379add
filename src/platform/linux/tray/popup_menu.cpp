#include "platform/linux/tray/popup_menu.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <utility>

#include "panel_window/positioning.h"
#include "platform/linux/panel_window/layer_edge.h"

namespace vantro {

namespace {

constexpr char kIdKey[] = "vantro-menu-id";

struct Gravities {
  GdkGravity rect;
  GdkGravity menu;
};

// The menu opens away from the edge it is placed by, its left (or top)
// edge at the point.
Gravities gravities_for(ScreenEdge edge) {
  switch (edge) {
    case ScreenEdge::top:
      return {GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST};
    case ScreenEdge::bottom:
      return {GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_SOUTH_WEST};
    case ScreenEdge::left:
      return {GDK_GRAVITY_NORTH_EAST, GDK_GRAVITY_NORTH_WEST};
    case ScreenEdge::right:
      return {GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_EAST};
  }
  return {GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST};
}

ScreenRect monitor_at(GdkDisplay* display, int x, int y) {
  GdkRectangle area{0, 0, 0, 0};
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y))
    gdk_monitor_get_geometry(monitor, &area);
  return ScreenRect{static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.width),
                    static_cast<double>(area.height)};
}

// The edge of the monitor nearest the point, and the point's offset along it.
EdgePlacement placement_at(GdkDisplay* display, int x, int y) {
  const ScreenRect point{static_cast<double>(x), static_cast<double>(y), 0, 0};
  return edge_placement(point, ScreenRect{0, 0, 1, 1}, monitor_at(display, x, y));
}

gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  return TRUE;
}

gboolean destroy_later(gpointer widget) {
  const WidgetPtr<GtkWidget> owned(GTK_WIDGET(widget));
  return G_SOURCE_REMOVE;
}

// Destroyed from the main loop, never inside one of the menu's own signals:
// GTK still uses the menu and the picked item after "deactivate".
template <class T>
void dispose_later(WidgetPtr<T> widget) {
  if (widget) g_idle_add(destroy_later, widget.release());
}

void set_spoken(GtkWidget* item, const MenuEntry& entry) {
  if (!entry.spoken.empty()) atk_object_set_name(gtk_widget_get_accessible(item), entry.spoken.c_str());
}

GtkWidget* new_item(const MenuEntry& entry) {
  switch (entry.kind) {
    case MenuEntry::Kind::separator:
      return gtk_separator_menu_item_new();
    case MenuEntry::Kind::check_item:
      return gtk_check_menu_item_new_with_label(entry.text.c_str());
    case MenuEntry::Kind::item:
      break;
  }
  return gtk_menu_item_new_with_label(entry.text.c_str());
}

}  // namespace

PopupMenu::PopupMenu(PickHandler on_pick, OpenHandler on_open)
    : on_pick_(std::move(on_pick)), on_open_(std::move(on_open)) {}

PopupMenu::~PopupMenu() {
  if (pop_up_source_) g_source_remove(pop_up_source_);
  if (menu_) g_signal_handlers_disconnect_by_data(menu_.get(), this);
  if (anchor_) g_signal_handlers_disconnect_by_data(anchor_.get(), this);
  for (GtkWidget* item : items_) g_signal_handlers_disconnect_by_data(item, this);
  if (menu_) gtk_menu_popdown(menu_.get());
  menu_.reset();  // before the surface it hangs from
  anchor_.reset();
}

bool PopupMenu::show(const std::vector<MenuEntry>& entries, int x, int y) {
  close();
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  const bool wayland = GDK_IS_WAYLAND_DISPLAY(display);
  if (wayland && !gtk_layer_is_supported()) return false;
  if (!wayland && !GDK_IS_X11_DISPLAY(display)) return false;

  menu_ = own_widget(GTK_MENU(gtk_menu_new()));
  gtk_widget_set_name(GTK_WIDGET(menu_.get()), "vantro-status-menu");
  g_signal_connect(menu_.get(), "deactivate", G_CALLBACK(on_deactivate), this);
  fill(entries);
  x_ = x;
  y_ = y;
  // Told before the menu goes up, so that a menu GTK cannot show is told
  // closed after it and nothing counts it open.
  if (on_open_) on_open_(true);

  if (!wayland) {
    pop_up();
  } else {
    // A one-pixel, see-through layer surface by the output's edge at the
    // point (past any bar there, as the panel is placed), which holds the
    // keyboard while the menu is up so that the menu can be used with it.
    anchor_ = own_widget(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = GTK_WINDOW(anchor_.get());
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, "vantro-menu");
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y))
      gtk_layer_set_monitor(window, monitor);
    const EdgePlacement placement = placement_at(display, x, y);
    anchor_layer_to_edge(window, placement.edge, placement.offset);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(anchor_.get())))
      gtk_widget_set_visual(anchor_.get(), visual);
    gtk_widget_set_app_paintable(anchor_.get(), TRUE);
    gtk_widget_set_size_request(anchor_.get(), 1, 1);
    g_signal_connect(anchor_.get(), "draw", G_CALLBACK(clear_background), nullptr);
    g_signal_connect(anchor_.get(), "map-event", G_CALLBACK(on_anchor_mapped), this);
    gtk_widget_show(anchor_.get());
  }
  return shown();
}

void PopupMenu::pop_up() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(menu_.get()));
  const Gravities gravities = gravities_for(placement_at(display, x_, y_).edge);
  gtk_widget_show_all(GTK_WIDGET(menu_.get()));
  if (anchor_) {
    gtk_menu_popup_at_widget(menu_.get(), anchor_.get(), gravities.rect, gravities.menu, nullptr);
  } else {
    const GdkRectangle point{x_, y_, 1, 1};
    gtk_menu_popup_at_rect(menu_.get(), gdk_get_default_root_window(), &point, gravities.rect, gravities.menu,
                           nullptr);
  }
  // GTK shows nothing when it cannot take the pointer and keyboard; then
  // the parent surface must not keep the keyboard either.
  if (!gtk_widget_get_visible(gtk_widget_get_toplevel(GTK_WIDGET(menu_.get())))) closed();
}

gboolean PopupMenu::on_anchor_mapped(GtkWidget*, GdkEvent*, gpointer data) {
  // Not from inside the map event: GTK would take the event's (missing)
  // seat for the menu's grab, and the menu would get no keyboard.
  auto* self = static_cast<PopupMenu*>(data);
  if (!self->pop_up_source_) self->pop_up_source_ = g_idle_add(pop_up_now, self);
  return FALSE;
}

gboolean PopupMenu::pop_up_now(gpointer data) {
  auto* self = static_cast<PopupMenu*>(data);
  self->pop_up_source_ = 0;
  if (self->menu_) self->pop_up();
  return G_SOURCE_REMOVE;
}

void PopupMenu::fill(const std::vector<MenuEntry>& entries) {
  for (GtkWidget* item : items_) gtk_widget_destroy(item);
  items_.clear();
  entries_ = entries;
  for (const MenuEntry& entry : entries) {
    GtkWidget* item = new_item(entry);
    gtk_widget_set_sensitive(item, entry.enabled);
    set_spoken(item, entry);
    if (entry.kind == MenuEntry::Kind::check_item)
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
    g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(entry.id.c_str()), g_free);
    if (entry.kind != MenuEntry::Kind::separator)
      g_signal_connect(item, "activate", G_CALLBACK(on_item_activated), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), item);
    gtk_widget_show(item);
    items_.push_back(item);
  }
}

void PopupMenu::update(const std::vector<MenuEntry>& entries) {
  if (!menu_ || entries == entries_) return;
  if (!menu_shape_equal(entries, entries_)) {
    fill(entries);
    return;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& entry = entries[i];
    GtkWidget* item = items_[i];
    if (entry.kind == MenuEntry::Kind::separator) continue;
    if (entry.text != entries_[i].text) gtk_menu_item_set_label(GTK_MENU_ITEM(item), entry.text.c_str());
    if (entry.spoken != entries_[i].spoken) set_spoken(item, entry);
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == MenuEntry::Kind::check_item) {
      // Setting the mark activates the item: not a pick.
      g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_item_activated), this);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
      g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_item_activated), this);
    }
  }
  entries_ = entries;
}

void PopupMenu::close() {
  if (menu_) gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu_.get()));
  // A menu that never popped up is not deactivated by GTK.
  if (menu_) closed();
}

void PopupMenu::closed() {
  if (pop_up_source_) g_source_remove(pop_up_source_);
  pop_up_source_ = 0;
  g_signal_handlers_disconnect_by_data(menu_.get(), this);
  if (anchor_) g_signal_handlers_disconnect_by_data(anchor_.get(), this);
  // The picked item still has to be activated, so its handler stays.
  dispose_later(std::move(menu_));
  dispose_later(std::move(anchor_));
  items_.clear();
  entries_.clear();
  if (on_open_) on_open_(false);
}

void PopupMenu::on_deactivate(GtkMenuShell*, gpointer data) {
  auto* self = static_cast<PopupMenu*>(data);
  if (self->menu_) self->closed();
}

void PopupMenu::on_item_activated(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<PopupMenu*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  // Copied: the handler may show the menu anew.
  const std::string picked = id ? id : "";
  g_signal_handlers_disconnect_by_data(item, self);
  if (self->on_pick_ && !picked.empty()) self->on_pick_(picked);
}

}  // namespace vantro
