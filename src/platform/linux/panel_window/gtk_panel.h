// The panel window: an undecorated, transparent GtkWindow holding the web
// view that shows the panel page from the application's own origin, and the
// bridge transport between that page and the shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "shell/config.h"
#include "panel_window/panel_origin.h"
#include "panel_window/panel_window.h"
#include "shell/panel_page.h"
#include "platform/linux/panel_window/desktop_contrast.h"

namespace vantro {

/** A page script call that hands an event to the page's listeners; payloads stay data. */
std::string event_script(const std::string& event, const nlohmann::ordered_json& payload);

class GtkPanel : public PanelPage {
 public:
  GtkPanel(const WindowConfig& window, Hooks hooks);
  ~GtkPanel() override;
  GtkPanel(const GtkPanel&) = delete;
  GtkPanel& operator=(const GtkPanel&) = delete;

  const std::string& label() const { return label_; }
  void load() override;
  void deliver_event(const std::string& event, const nlohmann::ordered_json& payload) override;

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> focus() override;
  Result<void> set_size(double width, double height) override;
  Result<void> move_to(double x, double y) override;
  PanelPlacement placement() const override;
  Result<void> anchor_to_edge(ScreenEdge edge, double offset, double at_x, double at_y) override;
  ScreenRect frame() const override;
  bool visible() const override;
  ScreenRect work_area_at(double x, double y) const override;
  void on_focus_changed(std::function<void(bool focused)> handler) override;

  GtkWindow* window() const { return window_; }

 private:
  static void serve_file(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_content_rules_compiled(GObject* store, GAsyncResult* result, gpointer self);
  void compile_content_rules(const char* cache_dir);
  static gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer self);
  static gboolean on_focus_event(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static gboolean on_click_outside(GtkWidget* widget, GdkEventButton* event, gpointer self);
  void create_click_catcher();
  void present();

  std::string label_;
  std::string start_url_;
  Hooks hooks_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list; destroyed in the destructor
  // For a layer surface: a transparent surface under the panel over the rest
  // of the output, shown with it, that turns a click outside into focus loss.
  GtkWindow* click_catcher_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::function<void(bool)>> focus_handlers_;
  WebKitUserContentFilterStore* rules_store_ = nullptr;
  GCancellable* rules_cancellable_ = nullptr;
  bool rules_ready_ = false;
  bool load_pending_ = false;
  std::unique_ptr<DesktopContrast> contrast_;  // tells the page about the desktop's high contrast
  guint reload_source_ = 0;
  bool fixed_size_ = true;
  bool layer_surface_ = false;
};

}  // namespace vantro
