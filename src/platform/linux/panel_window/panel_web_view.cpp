/*
 * Runs the panel's page in a WebKit view that gets its files from the program itself and talks to
 * the shell through a message handler. The constructor builds the view and starts compiling the
 * content rules; load() waits until they are in force. Calls from the page arrive in
 * on_script_message(), go to the hooks and are answered through a PendingReply, while events go
 * the other way as scripts. Navigations are judged one by one, and a crashed web process leads to
 * a delayed reload. WebKit's callbacks get a raw pointer to the object, so the destructor must
 * detach or cancel them.
 */
#include "platform/linux/panel_window/panel_web_view.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "base/build_facts.h"
#include "bridge/bridge.h"
#include "bridge/bridge_args.h"
#include "panel_window/panel_origin.h"
#include "registry/names.h"
#include "platform/linux/panel_window/webkit_ptr.h"

namespace vantro {

using Json = nlohmann::ordered_json;

namespace {

// Chosen by a case-sensitive suffix: "index.html" is served as HTML, while "INDEX.HTML" or an
// image falls through to plain bytes.
const char* content_type_for(const std::string& name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  return "application/octet-stream";
}

/** Answers one page message exactly once; an answer never given becomes a failure. */
class PendingReply {
 public:
  // Both references are taken because the answer may come long after WebKit's signal handler has
  // returned, and the context is needed then to build the reply's value.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(retain(context)) {}
  // Runs when the last holder lets go, so a callback that is dropped uncalled still settles the
  // page's promise instead of leaving it waiting.
  ~PendingReply() {
    if (reply_) answer(fail("the shell dropped the call"));
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The first answer wins: it releases `reply_`, and later calls, the destructor's included, find
  // it empty and do nothing. Bytes that are not valid UTF-8 are replaced in the dump, which would
  // otherwise throw.
  void answer(const Result<Json>& result) {
    if (!reply_) return;
    if (result) {
      const std::string text = result.value().dump(-1, ' ', false, Json::error_handler_t::replace);
      auto value = adopt(jsc_value_new_from_json(context_.get(), text.c_str()));
      webkit_script_message_reply_return_value(reply_.get(), value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply_.get(), result.error().c_str());
    }
    reply_.reset();
  }

 private:
  ScriptReplyPtr reply_;
  GPtr<JSCContext> context_;
};

#ifdef VANTRO_AUTOMATION
// Hands the driver the panel's existing view, so a session drives the real page and no second view
// is made.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  ApplicationInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), build::product_name);
  webkit_application_info_set_version(info.get(), 0, 5, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), view);
}
#endif

}  // namespace

std::string event_script(const std::string& event, const Json& payload) {
  // ASCII-only JSON is a valid script expression whatever the payload holds
  // (quotes, "</script>", U+2028): it reaches the page as data.
  const auto ascii = [](const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); };
  // The `&&` makes the script do nothing while the page has not defined the function yet. With F
  // for `window.` and the function's name, event "tick" and payload {"n":1} give
  // F&&F("tick",{"n":1});
  const std::string emit = std::string("window.") + transport::emit_function;
  return emit + "&&" + emit + "(" + ascii(Json(event)) + "," + ascii(payload) + ");";
}

// The order matters: the view takes the context and the content manager at construction, so both
// come first, and the contrast helper takes the finished view and manager. Compiling the rules
// only starts here; its callback comes later from the main loop.
PanelWebView::PanelWebView(const WindowConfig& config, PanelPage::Hooks hooks)
    : start_url_(std::string(kPanelOrigin) + config.url), hooks_(std::move(hooks)) {
  // Local storage (the timer-basis preference) must persist, so the data
  // manager keeps its files under the user's data and cache homes.
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), build::data_folder, "webkit", nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), build::data_folder, "webkit", nullptr));
  create_context(data_dir.get(), cache_dir.get());
  create_content_manager();
  compile_content_rules(cache_dir.get());
  create_view(config.transparent);
  apply_settings();
  follow_page();
  allow_automation();
  contrast_ = std::make_unique<DesktopContrast>(view_.get(), content_.get());
}

PanelWebView::~PanelWebView() {
  // The contrast helper goes first, while the view and the manager it was given still exist.
  // Cancelled operations still call back, but with a cancelled error that the callbacks check
  // before they touch this object. A reload timer left running would call load() on a destroyed
  // object.
  contrast_.reset();
  g_cancellable_cancel(rules_cancellable_.get());
  if (background_cancellable_) g_cancellable_cancel(background_cancellable_.get());
  if (reload_source_) g_source_remove(reload_source_);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void PanelWebView::create_context(const char* data_dir, const char* cache_dir) {
  auto data_manager = adopt(
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr));
  context_ = adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_.get(), kPanelScheme, &PanelWebView::serve_file, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  // A secure scheme is not treated as mixed content, and WebKit lets CORS requests through only to
  // schemes registered for them.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPanelScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPanelScheme);
}

void PanelWebView::create_content_manager() {
  content_ = adopt(webkit_user_content_manager_new());
  // Connected before the handler is registered, so no message can arrive unheard. The detail after
  // "::" must be the same name as `transport::message_handler`, or the signal never reaches this
  // callback.
  g_signal_connect(content_.get(), "script-message-with-reply-received::vantro",
                   G_CALLBACK(&PanelWebView::on_script_message), this);
  // The handler exists only in the bridge's own script world, whose one
  // script runs in the top frame alone (see bridge_script()).
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), transport::message_handler,
                                                                         kBridgeWorld);
  const std::string script(bridge_script());
  UserScriptPtr user_script(webkit_user_script_new_for_world(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                             kBridgeWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_.get(), user_script.get());
}

void PanelWebView::compile_content_rules(const char* cache_dir) {
  rules_cancellable_ = adopt(g_cancellable_new());
  GCharPtr store_dir(g_build_filename(cache_dir, "content-rules", nullptr));
  rules_store_ = adopt(webkit_user_content_filter_store_new(store_dir.get()));
  const std::string_view rules = content_rules_json();
  // The bytes are not copied and the save goes on after this method returns, so
  // content_rules_json() must give a view of storage that lives on.
  GBytesPtr source(g_bytes_new_static(rules.data(), rules.size()));
  webkit_user_content_filter_store_save(rules_store_.get(), "panel-origin-only", source.get(),
                                        rules_cancellable_.get(), &PanelWebView::on_content_rules_compiled, this);
}

void PanelWebView::create_view(bool transparent) {
  gboolean automation = FALSE;
#ifdef VANTRO_AUTOMATION
  automation = TRUE;
#endif
  // The context, the content manager and the automation flag can be set only while the view is
  // being constructed, hence the property list in place of later setters.
  view_ = own_widget(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                                  "user-content-manager", content_.get(),
                                                  "is-controlled-by-automation", automation, nullptr)));
  const GdkRGBA clear = {0, 0, 0, 0};
  if (transparent) webkit_web_view_set_background_color(view_.get(), &clear);
}

void PanelWebView::apply_settings() {
  WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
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
}

// Handlers connected with `this` are removed by the destructor, which matches them by that
// pointer. The one for "close" gets no data and touches nothing, so it may stay connected.
void PanelWebView::follow_page() {
  WebKitWebView* view = view_.get();
  g_signal_connect(view, "decide-policy", G_CALLBACK(&PanelWebView::on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&PanelWebView::on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&PanelWebView::on_web_process_terminated), this);
  // window.close() (or a driver ending its session) must not end the app.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {}), nullptr);
}

void PanelWebView::allow_automation() {
#ifdef VANTRO_AUTOMATION
  webkit_web_context_set_automation_allowed(context_.get(), TRUE);
  g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), view_.get());
#endif
}

// Calls made too early collapse into one flag, and on_content_rules_compiled() then loads once. If
// the rules fail to compile, the flag stays set and nothing is ever loaded.
void PanelWebView::load() {
  // Nothing loads before the content rules are in force.
  if (!rules_ready_) {
    load_pending_ = true;
    return;
  }
  webkit_web_view_load_uri(view_.get(), start_url_.c_str());
}

// Runs in the page's own script world, not the bridge's, so that is where the emit function must
// be defined. No callback is given: a script that fails goes unnoticed here.
void PanelWebView::deliver_event(const std::string& event, const Json& payload) {
  const std::string script = event_script(event, payload);
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Turning this off does not cancel a read under way; on_background_read() checks the flag and
// drops the result.
void PanelWebView::follow_background(bool on) {
  following_background_ = on;
  if (on) read_background();
}

void PanelWebView::read_background() {
  // Each read cancels the one before it, so an older colour cannot arrive after a newer one.
  if (background_cancellable_) g_cancellable_cancel(background_cancellable_.get());
  background_cancellable_ = adopt(g_cancellable_new());
  static constexpr char kScript[] =
      "(() => { const app = document.getElementById('app');"
      " return app ? getComputedStyle(app).backgroundColor : ''; })()";
  webkit_web_view_evaluate_javascript(view_.get(), kScript, -1, nullptr, nullptr, background_cancellable_.get(),
                                      &PanelWebView::on_background_read, this);
}

void PanelWebView::on_background_read(GObject* view, GAsyncResult* result, gpointer data) {
  GError* raw_error = nullptr;
  GPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  GErrorPtr error(raw_error);
  // This must come before `data` is used, since the object may already be destroyed. A read
  // replaced by a newer one ends here too.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the view is gone
  auto* self = static_cast<PanelWebView*>(data);
  // No page yet (or not this one): read again once it has loaded.
  if (!value || !jsc_value_is_string(value.get()) || !self->following_background_) return;
  GCharPtr text(jsc_value_to_string(value.get()));
  // The computed style is text such as "rgb(255, 255, 255)", which parses to 1.0 for each channel.
  // Text that is no colour leaves the handler uncalled.
  GdkRGBA colour;
  if (gdk_rgba_parse(&colour, text.get()) && self->background_handler_) self->background_handler_(colour);
}

void PanelWebView::on_content_rules_compiled(GObject* store, GAsyncResult* result, gpointer data) {
  GError* raw_error = nullptr;
  ContentFilterPtr filter(webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store),
                                                                       result, &raw_error));
  GErrorPtr error(raw_error);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the panel is gone
  auto* self = static_cast<PanelWebView*>(data);
  if (!filter) {
    // Without the rules the page could reach any host: it is not shown at all.
    std::fprintf(stderr, "Vantro Desktop: the web view's content rules failed to compile: %s\n",
                 error ? error->message : "unknown error");
    return;
  }
  // The filter is added before the flag is set and the pending load starts, so even the first
  // request of the page is subject to the rules.
  webkit_user_content_manager_add_filter(self->content_.get(), filter.get());
  self->rules_ready_ = true;
  if (self->load_pending_) {
    self->load_pending_ = false;
    self->load();
  }
}

void PanelWebView::serve_file(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // "/" becomes "index.html" and "/app.js" becomes "app.js"; the embedded files are looked up
  // without a leading slash.
  std::string name = path.empty() || path == "/" ? "index.html" : path.substr(path[0] == '/' ? 1 : 0);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // The path alone does not show which host was asked for, so the whole URI is checked. A foreign
  // URI, an unknown name and an empty file all end as "not found".
  std::string_view bytes = is_panel_url(uri) ? embedded_file(name) : std::string_view{};
  if (bytes.empty()) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The stream reads the embedded bytes in place, without a copy, so they must outlive the
  // request.
  GBytesPtr data(g_bytes_new_static(bytes.data(), bytes.size()));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(data.get()));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type_for(name));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean PanelWebView::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer data) {
  auto* self = static_cast<PanelWebView*>(data);
  // Shared because the callback passed on below must be copyable and may outlive this call. Each
  // path returns TRUE, which tells WebKit that the reply is taken care of, now or later.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const char* page = webkit_web_view_get_uri(self->view_.get());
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
  // `on_message` must be set: unlike the other hooks, it is called without a test. It may answer
  // at once or keep the callback for later.
  self->hooks_.on_message(message.value(), [pending](Result<Json> result) { pending->answer(result); });
  return TRUE;
}

gboolean PanelWebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<PanelWebView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);  // no downloads
      return TRUE;
    }
    // FALSE leaves a response of a supported type to WebKit's default handling.
    return FALSE;
  }
  // Only navigation and new-window decisions get this far, and both are of the class this cast
  // expects.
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
      // After this the view still ignores the navigation, as it does for a refused one, so the
      // panel stays on its page. With no hook set, the link is just cancelled.
      if (self->hooks_.open_externally) self->hooks_.open_externally(uri);
      break;
    case NavigationVerdict::Refuse:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void PanelWebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<PanelWebView*>(data);
  // A committed load means that the old document and its state are gone. After a crash the hook
  // runs twice, at the termination and again when the reloaded page commits, so it must bear
  // repetition.
  if (event == WEBKIT_LOAD_COMMITTED && self->hooks_.on_page_reset) self->hooks_.on_page_reset();
  if (event == WEBKIT_LOAD_FINISHED && self->following_background_) self->read_background();
}

gboolean PanelWebView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<PanelWebView*>(data);
  if (self->hooks_.on_page_reset) self->hooks_.on_page_reset();
  // Bring the panel back; it restores the session from the keyring by itself.
  if (!self->reload_source_) {
    self->reload_source_ = g_timeout_add(
        300,
        [](gpointer view) -> gboolean {
          auto* me = static_cast<PanelWebView*>(view);
          // Cleared before loading, so that a later crash can schedule another reload and the
          // destructor does not remove a source that has already ended.
          me->reload_source_ = 0;
          me->load();
          return G_SOURCE_REMOVE;
        },
        self);
  }
  return TRUE;
}

}  // namespace vantro
