// The web view that shows the panel page: the page's files served from the
// application's own scheme, the bridge between the page and the shell
// (messages in, replies and events out), content rules that keep the page
// off the network, navigation held to the panel's origin and, in builds with
// automation, a WebDriver session's hold on the view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/linux/glib_ptr.h"
#include "platform/linux/gtk_ptr.h"
#include "platform/linux/panel_window/desktop_contrast.h"
#include "platform/linux/panel_window/webkit_ptr.h"
#include "shell/config.h"
#include "shell/panel_page.h"

namespace vantro {

/** A page script call that hands an event to the page's listeners; payloads stay data. */
std::string event_script(const std::string& event, const nlohmann::ordered_json& payload);

class PanelWebView {
 public:
  PanelWebView(const WindowConfig& config, PanelPage::Hooks hooks);
  ~PanelWebView();
  PanelWebView(const PanelWebView&) = delete;
  PanelWebView& operator=(const PanelWebView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  /** Starts loading the page, once the content rules are in force. */
  void load();
  void deliver_event(const std::string& event, const nlohmann::ordered_json& payload);
  /**
   * While `on`, reads the colour the page draws its content on (at once and
   * after each load of the page) and tells the handler given to
   * on_background: an application window paints it behind the page, so that
   * the page's rounded corners fall on it. The page itself is never changed
   * for the window, since pixels it once drew opaque and then leaves clear
   * are not cleared on screen: the pop-over's corners would stay square.
   */
  void follow_background(bool on);
  void on_background(std::function<void(const GdkRGBA&)> handler) { background_handler_ = std::move(handler); }

 private:
  void create_context(const char* data_dir, const char* cache_dir);
  void create_content_manager();
  void compile_content_rules(const char* cache_dir);
  void create_view(bool transparent);
  void apply_settings();
  void follow_page();
  void allow_automation();

  static void serve_file(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void read_background();
  static void on_background_read(GObject* view, GAsyncResult* result, gpointer self);
  static void on_content_rules_compiled(GObject* store, GAsyncResult* result, gpointer self);
  static gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer self);

  std::string start_url_;
  PanelPage::Hooks hooks_;
  GPtr<WebKitWebContext> context_;
  GPtr<WebKitUserContentManager> content_;
  GPtr<WebKitUserContentFilterStore> rules_store_;
  GPtr<GCancellable> rules_cancellable_;
  WidgetPtr<WebKitWebView> view_;
  std::unique_ptr<DesktopContrast> contrast_;  // tells the page about the desktop's high contrast
  std::function<void(const GdkRGBA&)> background_handler_;
  GPtr<GCancellable> background_cancellable_;  // a read of the page's colour under way
  bool following_background_ = false;
  bool rules_ready_ = false;
  bool load_pending_ = false;
  guint reload_source_ = 0;
};

}  // namespace vantro
