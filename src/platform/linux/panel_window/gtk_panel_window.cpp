#include "platform/linux/panel_window/gtk_panel_window.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <cmath>
#include <utility>

#include "platform/linux/panel_window/layer_edge.h"
#include "platform/linux/tray/no_tray_note_file.h"

namespace vantro {

namespace {

// How long an announcement stays in the accessible tree.
constexpr guint kAnnouncementSeconds = 5;

gboolean clear_surface(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

GtkPanelWindow::GtkPanelWindow(const WindowConfig& config)
    : window_(own_widget(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)))), config_(config) {
  apply_window_hints(config);
  // Wayland ignores positions a client asks for; where the compositor offers
  // layer-shell the panel is a layer surface instead, which it places by an
  // output's edge (see anchor_to_edge). Decided before the window is realised.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
  layer_surface_ = GDK_IS_WAYLAND_DISPLAY(display) && gtk_layer_is_supported();
  if (layer_surface_) {
    become_layer_surface();
    create_click_catcher();
  }
  if (config.transparent) make_transparent();
  (void)set_size(config.width, config.height);
  follow_focus();
}

GtkPanelWindow::~GtkPanelWindow() {
  if (announcement_timer_ != 0) g_source_remove(announcement_timer_);
  if (note_) g_signal_handlers_disconnect_by_data(note_, this);
  if (click_catcher_) g_signal_handlers_disconnect_by_data(click_catcher_.get(), this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
}

void GtkPanelWindow::apply_window_hints(const WindowConfig& config) {
  GtkWindow* window = window_.get();
  gtk_window_set_title(window, config.title.c_str());
  // GTK never shrinks a non-resizable window below the size it first had, so
  // a window that the user may not resize is kept resizable for the program
  // and pinned by equal minimum and maximum size hints (see set_size).
  fixed_size_ = !config.resizable;
  gtk_window_set_decorated(window, config.decorations);
  apply_stacking_hints();
  gtk_window_set_accept_focus(window, config.focus);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
}

// Kept above other windows and out of the task lists as the pop-over; an
// application window is neither.
void GtkPanelWindow::apply_stacking_hints() {
  GtkWindow* window = window_.get();
  gtk_window_set_keep_above(window, !app_window_ && config_.alwaysOnTop);
  gtk_window_set_skip_taskbar_hint(window, !app_window_ && config_.skipTaskbar);
  gtk_window_set_skip_pager_hint(window, !app_window_ && config_.skipTaskbar);
}

gboolean GtkPanelWindow::on_map(GtkWidget*, GdkEvent*, gpointer data) {
  // Asked again of the window manager now that the window is mapped: set
  // while it was hidden, they can be lost, when the window manager clears a
  // hidden window's state after they were set (xfwm4 does).
  static_cast<GtkPanelWindow*>(data)->apply_stacking_hints();
  return FALSE;
}

void GtkPanelWindow::become_layer_surface() {
  GtkWindow* window = window_.get();
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "vantro-panel");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_TOP);
  // Typing reaches the panel while it has the focus; a click elsewhere
  // takes the focus away, and losing it hides the panel.
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  // The default exclusive zone (0) keeps the panel clear of bars that
  // reserve space at the edge it is anchored to.
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
}

void GtkPanelWindow::create_click_catcher() {
  // Compositors keep an on-demand layer surface focused when the click goes
  // to no other surface (sway: the empty desktop), so focus loss alone
  // misses such clicks.
  click_catcher_ = own_widget(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* catcher = click_catcher_.get();
  GtkWidget* widget = GTK_WIDGET(catcher);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
    gtk_widget_set_visual(widget, rgba);
  gtk_widget_set_app_paintable(widget, TRUE);
  g_signal_connect(widget, "draw", G_CALLBACK(clear_surface), nullptr);
  gtk_layer_init_for_window(catcher);
  gtk_layer_set_namespace(catcher, "vantro-panel-outside");
  gtk_layer_set_layer(catcher, GTK_LAYER_SHELL_LAYER_TOP);
  gtk_layer_set_keyboard_mode(catcher, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  // Every edge, clear of bars that reserve space: a click on the bar (the
  // item included) still reaches the bar.
  for (GtkLayerShellEdge edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT,
                                 GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM})
    gtk_layer_set_anchor(catcher, edge, TRUE);
  gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(&GtkPanelWindow::on_click_outside), this);
}

void GtkPanelWindow::make_transparent() {
  GtkWidget* widget = GTK_WIDGET(window_.get());
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
    gtk_widget_set_visual(widget, rgba);
  gtk_widget_set_app_paintable(widget, TRUE);
}

void GtkPanelWindow::follow_focus() {
  GtkWindow* window = window_.get();
  g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkPanelWindow::on_focus_event), this);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkPanelWindow::on_focus_event), this);
  g_signal_connect(window, "map-event", G_CALLBACK(&GtkPanelWindow::on_map), this);
  // The window only hides; closing it (Alt+F4 and the like) must not destroy the panel.
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  // After the children: the web view copies its pixels, clear ones included,
  // over whatever lies under it.
  g_signal_connect_after(window, "draw", G_CALLBACK(&GtkPanelWindow::on_draw), this);
}

gboolean GtkPanelWindow::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkPanelWindow*>(data);
  if (!self->app_window_) return FALSE;
  // Under what is drawn: only the pixels the content left clear take the colour.
  gdk_cairo_set_source_rgba(cr, &self->behind_content_);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
  cairo_paint(cr);
  return FALSE;
}

void GtkPanelWindow::paint_behind_content(const GdkRGBA& colour) {
  behind_content_ = colour;
  behind_content_.alpha = 1.0;
  if (app_window_) gtk_widget_queue_draw(GTK_WIDGET(window_.get()));
}

void GtkPanelWindow::hold(GtkWidget* content, bool visible) {
  GtkWidget* window = GTK_WIDGET(window_.get());
  // The announcer lies over the content's corner, drawn fully transparent and
  // letting every pointer event through; it takes no part in the size.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  announcer_ = gtk_label_new(nullptr);
  atk_object_set_role(gtk_widget_get_accessible(announcer_), ATK_ROLE_NOTIFICATION);
  gtk_widget_set_opacity(announcer_, 0.0);
  gtk_widget_set_halign(announcer_, GTK_ALIGN_START);
  gtk_widget_set_valign(announcer_, GTK_ALIGN_START);
  gtk_widget_set_no_show_all(announcer_, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), announcer_);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), announcer_, TRUE);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  note_ = create_note();
  gtk_box_pack_start(GTK_BOX(column), note_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), overlay, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), column);
  content_ = content;
  gtk_widget_show(content);
  gtk_widget_show(overlay);
  gtk_widget_show(column);
  gtk_widget_realize(window);
  if (visible) gtk_widget_show(window);
}

void GtkPanelWindow::tell_focus(bool focused) const {
  for (const auto& handler : focus_handlers_) handler(focused);
}

gboolean GtkPanelWindow::on_focus_event(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* self = static_cast<GtkPanelWindow*>(data);
  // A loss that arrives before the window had the focus since it was last
  // shown belongs to its time before (hidden and shown again at once, when
  // it changes between the pop-over and an application window).
  if (event->in) self->focused_since_shown_ = true;
  if (event->in || self->focused_since_shown_) self->tell_focus(event->in != 0);
  return FALSE;
}

gboolean GtkPanelWindow::on_click_outside(GtkWidget*, GdkEventButton*, gpointer self) {
  static_cast<GtkPanelWindow*>(self)->tell_focus(false);
  return TRUE;
}

void GtkPanelWindow::present() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  // A fresh server timestamp keeps window managers' focus-stealing prevention
  // from refusing the panel the focus after a tray click.
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
    gtk_window_present_with_time(window_.get(), gdk_x11_get_server_time(gdk_window));
  else
    gtk_window_present(window_.get());
}

Result<void> GtkPanelWindow::show() {
  // Under the panel: of two surfaces in one layer, the one mapped later is on top.
  if (click_catcher_ && !visible()) gtk_widget_show(GTK_WIDGET(click_catcher_.get()));
  if (!visible()) {
    focused_since_shown_ = false;
    // Typing reaches the page, not the note's close button above it (the
    // first in the window's focus chain).
    if (content_) gtk_window_set_focus(window_.get(), content_);
    // The page's colour may have changed with the desktop's appearance.
    if (app_window_) content_for_app_window(true);
  }
  gtk_widget_show(GTK_WIDGET(window_.get()));
  present();
  return {};
}

Result<void> GtkPanelWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_.get()));
  if (click_catcher_) gtk_widget_hide(GTK_WIDGET(click_catcher_.get()));
  return {};
}

Result<void> GtkPanelWindow::focus() {
  if (!visible()) return fail("the panel window is hidden");
  present();
  return {};
}

Result<void> GtkPanelWindow::set_size(double width, double height) {
  content_width_ = static_cast<int>(std::ceil(width));
  content_height_ = static_cast<int>(std::ceil(height));
  apply_size();
  return {};
}

// The content's size, and the note's height above it while it shows.
void GtkPanelWindow::apply_size() {
  const int w = content_width_;
  const int h = content_height_ + note_height();
  if (fixed_size_) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = w;
    hints.min_height = hints.max_height = h;
    gtk_window_set_geometry_hints(window_.get(), nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(window_.get(), w, h);
  // A layer surface holding a web view stays blank (never gets a buffer)
  // unless its window has a size request.
  if (layer_surface_) gtk_widget_set_size_request(GTK_WIDGET(window_.get()), w, h);
}

int GtkPanelWindow::note_height() const {
  if (!note_ || !gtk_widget_get_visible(note_)) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height_for_width(note_, content_width_, &minimum, &natural);
  return natural;
}

GtkWidget* GtkPanelWindow::create_note() {
  const std::string& product = config_.title;
  const std::string text = "This desktop shows no tray icons, so " + product +
                           " opens in this window. On GNOME, the \u201CAppIndicator and KStatusNotifierItem "
                           "Support\u201D extension (in the Extensions app) puts the running time in the top bar.";
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 30);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_widget_show(label);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  gtk_widget_set_no_show_all(bar, TRUE);
  g_signal_connect(bar, "response", G_CALLBACK(&GtkPanelWindow::on_note_response), this);
  return bar;
}

void GtkPanelWindow::on_note_response(GtkInfoBar*, gint, gpointer data) {
  auto* self = static_cast<GtkPanelWindow*>(data);
  dismiss_no_tray_note();
  gtk_widget_hide(self->note_);
  self->apply_size();
}

Result<void> GtkPanelWindow::set_app_window(bool on) {
  if (visible()) return fail("the panel window is shown");
  if (on == app_window_) return {};
  // Where the compositor places the panel as a layer surface, it stays one.
  app_window_ = on;
  GtkWindow* window = window_.get();
  // Decorated by the desktop, opaque, in its lists and switcher, not kept
  // above other windows; the pop-over's attributes back when a tray returns.
  gtk_window_set_decorated(window, on || config_.decorations);
  apply_stacking_hints();
  gtk_window_set_type_hint(window, on ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_UTILITY);
  // Opaque and square as a window: the page's own colour behind its rounded
  // corners (the note draws its own background). The page stays as it is.
  gtk_widget_set_visible(note_, on && !no_tray_note_dismissed());
  content_for_app_window(on);
  if (!on) (void)set_title(config_.title);
  apply_size();
  return {};
}

Result<void> GtkPanelWindow::set_title(const std::string& title) {
  gtk_window_set_title(window_.get(), title.c_str());
  return {};
}

Result<void> GtkPanelWindow::move_to(double x, double y) {
  if (layer_surface_) return fail("the panel is placed by an output's edge");
  gtk_window_move(window_.get(), static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  return {};
}

PanelPlacement GtkPanelWindow::placement() const {
  return layer_surface_ ? PanelPlacement::output_edge : PanelPlacement::screen_coordinates;
}

Result<void> GtkPanelWindow::anchor_to_edge(ScreenEdge edge, double offset, double at_x, double at_y) {
  if (!layer_surface_) return fail("the panel is not a layer surface");
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
  if (GdkMonitor* monitor =
          gdk_display_get_monitor_at_point(display, static_cast<int>(at_x), static_cast<int>(at_y))) {
    gtk_layer_set_monitor(window_.get(), monitor);
    gtk_layer_set_monitor(click_catcher_.get(), monitor);
  }
  anchor_layer_to_edge(window_.get(), edge, static_cast<int>(std::lround(offset)));
  return {};
}

ScreenRect GtkPanelWindow::frame() const {
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_.get(), &x, &y);
  gtk_window_get_size(window_.get(), &w, &h);
  return {double(x), double(y), double(w), double(h)};
}

bool GtkPanelWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_.get())); }

// Screen readers speak a notification as it is shown (ATK's "showing" state),
// whatever has the focus; a web view cannot make one (its alerts and live
// regions go unspoken by some readers), and a web view's report of a newly
// focused text field can reach a reader in an order that makes it take the
// field silently. So what must be heard goes through this label: hidden
// first, so that showing it again is a change, and hidden again a few
// seconds later, so that it does not linger in the accessible tree.
Result<void> GtkPanelWindow::announce(const std::string& text) {
  if (!announcer_) return fail("the panel window holds no page yet");
  if (!visible()) return fail("the panel window is hidden");
  gtk_widget_hide(announcer_);
  gtk_label_set_text(GTK_LABEL(announcer_), text.c_str());
  gtk_widget_show(announcer_);
  if (announcement_timer_ != 0) g_source_remove(announcement_timer_);
  announcement_timer_ =
      g_timeout_add_seconds(kAnnouncementSeconds, &GtkPanelWindow::on_announcement_over, this);
  return {};
}

gboolean GtkPanelWindow::on_announcement_over(gpointer self) {
  auto* window = static_cast<GtkPanelWindow*>(self);
  window->announcement_timer_ = 0;
  gtk_widget_hide(window->announcer_);
  return G_SOURCE_REMOVE;
}

ScreenRect GtkPanelWindow::work_area_at(double x, double y) const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor =
      display ? gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y)) : nullptr;
  if (!monitor) return {};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {double(area.x), double(area.y), double(area.width), double(area.height)};
}

void GtkPanelWindow::on_focus_changed(std::function<void(bool)> handler) {
  focus_handlers_.push_back(std::move(handler));
}

}  // namespace vantro
