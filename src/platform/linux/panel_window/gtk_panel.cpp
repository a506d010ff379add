#include "platform/linux/panel_window/gtk_panel.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "bridge/bridge_args.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/panel_window/layer_edge.h"

namespace vantro {

using Json = nlohmann::ordered_json;

namespace {

const char* content_type_for(const std::string& name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  return "application/octet-stream";
}

/** Answers one page message exactly once; an answer never given becomes a failure. */
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (reply_) answer(fail("the shell dropped the call"));
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const Result<Json>& result) {
    if (!reply_) return;
    if (result) {
      const std::string text = result.value().dump(-1, ' ', false, Json::error_handler_t::replace);
      auto value = adopt(jsc_value_new_from_json(context_, text.c_str()));
      webkit_script_message_reply_return_value(reply_, value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
    }
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

#ifdef VANTRO_AUTOMATION
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Vantro");
  webkit_application_info_set_version(info, 0, 5, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), view);
}
#endif

}  // namespace

std::string event_script(const std::string& event, const Json& payload) {
  // ASCII-only JSON is a valid script expression whatever the payload holds
  // (quotes, "</script>", U+2028): it reaches the page as data.
  const auto ascii = [](const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); };
  return "window.__vantroEmit&&window.__vantroEmit(" + ascii(Json(event)) + "," + ascii(payload) + ");";
}

GtkPanel::GtkPanel(const WindowConfig& config, Hooks hooks)
    : label_(config.label), start_url_(std::string(kPanelOrigin) + config.url), hooks_(std::move(hooks)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  // GTK never shrinks a non-resizable window below the size it first had, so
  // a window that the user may not resize is kept resizable for the program
  // and pinned by equal minimum and maximum size hints (see set_size).
  fixed_size_ = !config.resizable;
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_keep_above(window_, config.alwaysOnTop);
  gtk_window_set_skip_taskbar_hint(window_, config.skipTaskbar);
  gtk_window_set_skip_pager_hint(window_, config.skipTaskbar);
  gtk_window_set_accept_focus(window_, config.focus);
  gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);
  // Wayland ignores positions a client asks for; where the compositor offers
  // layer-shell the panel is a layer surface instead, which it places by an
  // output's edge (see anchor_to_edge). Decided before the window is realised.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  layer_surface_ = GDK_IS_WAYLAND_DISPLAY(display) && gtk_layer_is_supported();
  if (layer_surface_) {
    gtk_layer_init_for_window(window_);
    gtk_layer_set_namespace(window_, "vantro-panel");
    gtk_layer_set_layer(window_, GTK_LAYER_SHELL_LAYER_TOP);
    // Typing reaches the panel while it has the focus; a click elsewhere
    // takes the focus away, and losing it hides the panel.
    gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    // The default exclusive zone (0) keeps the panel clear of bars that
    // reserve space at the edge it is anchored to.
    gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
    create_click_catcher();
  }
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  }

  // Local storage (the timer-basis preference) must persist, so the data
  // manager keeps its files under the user's data and cache homes.
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), "vantro-desktop", "webkit", nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), "vantro-desktop", "webkit", nullptr));
  auto data_manager = adopt(webkit_website_data_manager_new("base-data-directory", data_dir.get(),
                                                            "base-cache-directory", cache_dir.get(), nullptr));
  context_ = webkit_web_context_new_with_website_data_manager(data_manager.get());
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, kPanelScheme, &GtkPanel::serve_file, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPanelScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPanelScheme);

  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, "script-message-with-reply-received::vantro", G_CALLBACK(&GtkPanel::on_script_message),
                   this);
  // The handler exists only in the bridge's own script world, whose one
  // script runs in the top frame alone (see bridge_script()).
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "vantro", kBridgeWorld);
  const std::string script(bridge_script());
  WebKitUserScript* user_script = webkit_user_script_new_for_world(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  webkit_user_script_unref(user_script);
  compile_content_rules(cache_dir.get());

  gboolean automation = FALSE;
#ifdef VANTRO_AUTOMATION
  automation = TRUE;
#endif
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content_, "is-controlled-by-automation", automation, nullptr));
#ifdef VANTRO_AUTOMATION
  webkit_web_context_set_automation_allowed(context_, TRUE);
  g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), view_);
#endif
  const GdkRGBA clear = {0, 0, 0, 0};
  if (config.transparent) webkit_web_view_set_background_color(view_, &clear);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Peer connections and media capture reach the network outside the content rules.
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
#ifdef VANTRO_AUTOMATION
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkPanel::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkPanel::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkPanel::on_web_process_terminated), this);
  contrast_ = std::make_unique<DesktopContrast>(view_, content_);
  // window.close() (or a driver ending its session) must not end the app.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {}), nullptr);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  (void)set_size(config.width, config.height);

  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkPanel::on_focus_event), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkPanel::on_focus_event), this);
  // The window only hides; closing it (Alt+F4 and the like) must not destroy the panel.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

  // Realised but not shown: the page loads and runs before the first click.
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_realize(GTK_WIDGET(window_));
  if (config.visible) gtk_widget_show(GTK_WIDGET(window_));
}

GtkPanel::~GtkPanel() {
  contrast_.reset();
  g_cancellable_cancel(rules_cancellable_);
  g_object_unref(rules_cancellable_);
  if (rules_store_) g_object_unref(rules_store_);
  if (reload_source_) g_source_remove(reload_source_);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  if (click_catcher_) {
    g_signal_handlers_disconnect_by_data(click_catcher_, this);
    gtk_widget_destroy(GTK_WIDGET(click_catcher_));
  }
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(content_);
  g_object_unref(context_);
}

void GtkPanel::load() {
  // Nothing loads before the content rules are in force.
  if (!rules_ready_) {
    load_pending_ = true;
    return;
  }
  webkit_web_view_load_uri(view_, start_url_.c_str());
}

void GtkPanel::compile_content_rules(const char* cache_dir) {
  rules_cancellable_ = g_cancellable_new();
  GCharPtr store_dir(g_build_filename(cache_dir, "content-rules", nullptr));
  rules_store_ = webkit_user_content_filter_store_new(store_dir.get());
  const std::string_view rules = content_rules_json();
  GBytes* source = g_bytes_new_static(rules.data(), rules.size());
  webkit_user_content_filter_store_save(rules_store_, "panel-origin-only", source, rules_cancellable_,
                                        &GtkPanel::on_content_rules_compiled, this);
  g_bytes_unref(source);
}

void GtkPanel::on_content_rules_compiled(GObject* store, GAsyncResult* result, gpointer data) {
  GError* raw_error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &raw_error);
  GErrorPtr error(raw_error);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the panel is gone
  auto* self = static_cast<GtkPanel*>(data);
  if (!filter) {
    // Without the rules the page could reach any host: it is not shown at all.
    std::fprintf(stderr, "Vantro Desktop: the web view's content rules failed to compile: %s\n",
                 error ? error->message : "unknown error");
    return;
  }
  webkit_user_content_manager_add_filter(self->content_, filter);
  webkit_user_content_filter_unref(filter);
  self->rules_ready_ = true;
  if (self->load_pending_) {
    self->load_pending_ = false;
    self->load();
  }
}

void GtkPanel::deliver_event(const std::string& event, const Json& payload) {
  const std::string script = event_script(event, payload);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkPanel::serve_file(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  std::string name = path.empty() || path == "/" ? "index.html" : path.substr(path[0] == '/' ? 1 : 0);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view bytes = is_panel_url(uri) && name != "config.json" ? embedded_file(name) : std::string_view{};
  if (bytes.empty()) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  GBytes* data = g_bytes_new_static(bytes.data(), bytes.size());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(data));
  g_bytes_unref(data);
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type_for(name));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean GtkPanel::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
  auto* self = static_cast<GtkPanel*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const char* page = webkit_web_view_get_uri(self->view_);
  // Only the top frame's bridge script can send (see bridge_script()).
  if (!bridge_accepts(page ? page : "", true)) {
    pending->answer(fail("the shell answers the panel page only"));
    return TRUE;
  }
  GCharPtr raw(jsc_value_to_json(value, 0));
  auto message = args::parse_message(raw ? raw.get() : "null");
  if (!message) {
    pending->answer(fail(message.error()));
    return TRUE;
  }
  self->hooks_.on_message(message.value(), [pending](Result<Json> result) { pending->answer(result); });
  return TRUE;
}

gboolean GtkPanel::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* self = static_cast<GtkPanel*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);  // no downloads
      return TRUE;
    }
    return FALSE;
  }
  auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
  // The panel never leaves its own origin: dropped files, links and script
  // navigations elsewhere are cancelled; a followed https link goes to the browser.
  switch (decide_navigation(uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                            webkit_navigation_action_is_user_gesture(navigation))) {
    case NavigationVerdict::Load:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::OpenInBrowser:
      if (self->hooks_.open_externally) self->hooks_.open_externally(uri);
      break;
    case NavigationVerdict::Refuse:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkPanel::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkPanel*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && self->hooks_.on_page_reset) self->hooks_.on_page_reset();
}

gboolean GtkPanel::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<GtkPanel*>(data);
  if (self->hooks_.on_page_reset) self->hooks_.on_page_reset();
  // Bring the panel back; it restores the session from the keyring by itself.
  if (!self->reload_source_) {
    self->reload_source_ = g_timeout_add(
        300,
        [](gpointer panel) -> gboolean {
          auto* me = static_cast<GtkPanel*>(panel);
          me->reload_source_ = 0;
          me->load();
          return G_SOURCE_REMOVE;
        },
        self);
  }
  return TRUE;
}

gboolean GtkPanel::on_focus_event(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* self = static_cast<GtkPanel*>(data);
  const bool focused = event->in != 0;
  for (const auto& handler : self->focus_handlers_) handler(focused);
  return FALSE;
}

void GtkPanel::create_click_catcher() {
  // Compositors keep an on-demand layer surface focused when the click goes
  // to no other surface (sway: the empty desktop), so focus loss alone
  // misses such clicks.
  click_catcher_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWidget* widget = GTK_WIDGET(click_catcher_);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
    gtk_widget_set_visual(widget, rgba);
  gtk_widget_set_app_paintable(widget, TRUE);
  g_signal_connect(widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                     cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
                     cairo_paint(cr);
                     return TRUE;
                   }),
                   nullptr);
  gtk_layer_init_for_window(click_catcher_);
  gtk_layer_set_namespace(click_catcher_, "vantro-panel-outside");
  gtk_layer_set_layer(click_catcher_, GTK_LAYER_SHELL_LAYER_TOP);
  gtk_layer_set_keyboard_mode(click_catcher_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  // Every edge, clear of bars that reserve space: a click on the bar (the
  // item included) still reaches the bar.
  for (GtkLayerShellEdge edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT,
                                 GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM})
    gtk_layer_set_anchor(click_catcher_, edge, TRUE);
  gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(&GtkPanel::on_click_outside), this);
}

gboolean GtkPanel::on_click_outside(GtkWidget*, GdkEventButton*, gpointer data) {
  auto* self = static_cast<GtkPanel*>(data);
  for (const auto& handler : self->focus_handlers_) handler(false);
  return TRUE;
}

void GtkPanel::present() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // A fresh server timestamp keeps window managers' focus-stealing prevention
  // from refusing the panel the focus after a tray click.
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
    gtk_window_present_with_time(window_, gdk_x11_get_server_time(gdk_window));
  else
    gtk_window_present(window_);
}

Result<void> GtkPanel::show() {
  // Under the panel: of two surfaces in one layer, the one mapped later is on top.
  if (click_catcher_ && !gtk_widget_get_visible(GTK_WIDGET(window_)))
    gtk_widget_show(GTK_WIDGET(click_catcher_));
  gtk_widget_show(GTK_WIDGET(window_));
  present();
  return {};
}

Result<void> GtkPanel::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
  if (click_catcher_) gtk_widget_hide(GTK_WIDGET(click_catcher_));
  return {};
}

Result<void> GtkPanel::focus() {
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return fail("the panel window is hidden");
  present();
  return {};
}

Result<void> GtkPanel::set_size(double width, double height) {
  const int w = static_cast<int>(std::ceil(width));
  const int h = static_cast<int>(std::ceil(height));
  if (fixed_size_) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = w;
    hints.min_height = hints.max_height = h;
    gtk_window_set_geometry_hints(window_, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(window_, w, h);
  // A layer surface holding a web view stays blank (never gets a buffer)
  // unless its window has a size request.
  if (layer_surface_) gtk_widget_set_size_request(GTK_WIDGET(window_), w, h);
  return {};
}

Result<void> GtkPanel::move_to(double x, double y) {
  if (layer_surface_) return fail("the panel is placed by an output's edge");
  gtk_window_move(window_, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  return {};
}

PanelPlacement GtkPanel::placement() const {
  return layer_surface_ ? PanelPlacement::output_edge : PanelPlacement::screen_coordinates;
}

Result<void> GtkPanel::anchor_to_edge(ScreenEdge edge, double offset, double at_x, double at_y) {
  if (!layer_surface_) return fail("the panel is not a layer surface");
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (GdkMonitor* monitor =
          gdk_display_get_monitor_at_point(display, static_cast<int>(at_x), static_cast<int>(at_y))) {
    gtk_layer_set_monitor(window_, monitor);
    gtk_layer_set_monitor(click_catcher_, monitor);
  }
  anchor_layer_to_edge(window_, edge, static_cast<int>(std::lround(offset)));
  return {};
}

ScreenRect GtkPanel::frame() const {
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &w, &h);
  return {double(x), double(y), double(w), double(h)};
}

bool GtkPanel::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

ScreenRect GtkPanel::work_area_at(double x, double y) const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor =
      display ? gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y)) : nullptr;
  if (!monitor) return {};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {double(area.x), double(area.y), double(area.width), double(area.height)};
}

void GtkPanel::on_focus_changed(std::function<void(bool)> handler) { focus_handlers_.push_back(std::move(handler)); }

}  // namespace vantro
