// The app's shell with its real panel (web view and web context in a window)
// behind a wrapper that can let go of all three while the panel is hidden,
// and makes them again when the panel is asked for.
//
//   vantro-hidden-released [--release-after SECONDS]
//
// Without --release-after the panel is kept, as the app keeps it: the
// wrapper only reports timings. With it, the panel (window, view, context;
// the web and network processes end with them) is destroyed that long after
// start-up or after each hide, and made again, page reloaded, when the core
// next needs the window. Marks on standard output (see hidden_shell.h):
// "released", "show-asked", "page-first-message" (the page's script ran and
// drew its first state), "shown" (the signed-in view is in the page and two
// frames have passed since the window was shown).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hidden_shell.h"
#include "platform/linux/panel_window/gtk_panel.h"

namespace vantro::bench {
namespace {

// Resolves once the signed-in view is in the page and two frames have gone by.
constexpr char kShownProbe[] = R"JS(
await new Promise((resolve) => {
  const look = () => (document.body && document.body.innerText.includes('Clock out')) ? resolve() : setTimeout(look, 5);
  look();
});
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return 1;)JS";

WebKitWebView* find_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_view(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

WebKitWebView* any_view() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next) found = find_view(GTK_WIDGET(w->data));
  g_list_free(windows);
  return found;
}

class ReleasingPanel final : public PanelPage {
 public:
  ReleasingPanel(WindowConfig config, Hooks hooks, int release_after_s)
      : config_(std::move(config)), hooks_(std::move(hooks)), release_after_s_(release_after_s) {
    auto on_message = hooks_.on_message;
    hooks_.on_message = [this, on_message](const Json& message, Bridge::Reply reply) {
      if (!page_answered_) {
        page_answered_ = true;
        mark("page-first-message");
      }
      on_message(message, std::move(reply));
    };
    ensure();
  }
  ~ReleasingPanel() override {
    if (release_timer_) g_source_remove(release_timer_);
  }

  void load() override {
    loaded_ = true;
    inner_->load();
    plan_release();
  }
  void deliver_event(const std::string& event, const nlohmann::ordered_json& payload) override {
    if (inner_) inner_->deliver_event(event, payload);  // a released panel has no page to tell
  }
  Result<void> show() override {
    cancel_release();
    ensure();
    auto shown = inner_->show();
    probe_shown();
    return shown;
  }
  Result<void> hide() override {
    if (!inner_) return {};
    auto hidden = inner_->hide();
    plan_release();
    return hidden;
  }
  Result<void> focus() override { return ensure().focus(); }
  Result<void> set_size(double width, double height) override {
    size_ = {width, height};
    return ensure().set_size(width, height);
  }
  Result<void> move_to(double x, double y) override {
    position_ = {x, y};
    return ensure().move_to(x, y);
  }
  PanelPlacement placement() const override {
    return inner_ ? inner_->placement() : PanelPlacement::screen_coordinates;
  }
  Result<void> anchor_to_edge(ScreenEdge edge, double offset, double at_x, double at_y) override {
    return ensure().anchor_to_edge(edge, offset, at_x, at_y);
  }
  ScreenRect frame() const override {
    if (inner_) return inner_->frame();
    return {position_ ? position_->first : 0, position_ ? position_->second : 0, size_ ? size_->first : 0,
            size_ ? size_->second : 0};
  }
  bool visible() const override { return inner_ && inner_->visible(); }
  Result<void> announce(const std::string& text) override {
    if (!inner_) return {};
    return inner_->announce(text);
  }
  ScreenRect work_area_at(double x, double y) const override {
    return const_cast<ReleasingPanel*>(this)->ensure().work_area_at(x, y);
  }
  void on_focus_changed(std::function<void(bool focused)> handler) override {
    focus_handlers_.push_back(handler);
    if (inner_) inner_->on_focus_changed(std::move(handler));
  }
  // Measured under a tray host, so the window mode is only passed on.
  Result<void> set_app_window(bool on) override {
    app_window_ = on;
    return ensure().set_app_window(on);
  }
  bool app_window() const override { return app_window_; }
  Result<void> set_title(const std::string& title) override {
    if (!inner_) return {};
    return inner_->set_title(title);
  }

 private:
  GtkPanel& ensure() {
    if (inner_) return *inner_;
    const bool again = made_;
    made_ = true;
    if (again) mark("recreate");
    page_answered_ = false;
    inner_ = std::make_unique<GtkPanel>(config_, hooks_);
    for (const auto& handler : focus_handlers_) inner_->on_focus_changed(handler);
    if (size_) (void)inner_->set_size(size_->first, size_->second);
    if (position_) (void)inner_->move_to(position_->first, position_->second);
    if (again && loaded_) inner_->load();
    return *inner_;
  }

  void plan_release() {
    if (release_after_s_ <= 0 || !inner_) return;
    cancel_release();
    release_timer_ = g_timeout_add_seconds(static_cast<guint>(release_after_s_), &ReleasingPanel::release_now, this);
  }
  void cancel_release() {
    if (release_timer_) g_source_remove(release_timer_);
    release_timer_ = 0;
  }
  static gboolean release_now(gpointer data) {
    auto* self = static_cast<ReleasingPanel*>(data);
    self->release_timer_ = 0;
    if (self->inner_ && !self->inner_->visible()) {
      self->inner_.reset();
      // The core forgets the page's subscriptions and requests, as after a reload.
      if (self->hooks_.on_page_reset) self->hooks_.on_page_reset();
      mark("released");
    }
    return G_SOURCE_REMOVE;
  }

  void probe_shown() {
    WebKitWebView* view = any_view();
    if (!view) return;
    if (webkit_web_view_is_loading(view) || !webkit_web_view_get_uri(view)) {
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer tag) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         g_signal_handlers_disconnect_matched(v, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, tag);
                         run_probe(v);
                       }),
                       &probe_tag_);
      return;
    }
    run_probe(view);
  }
  static void run_probe(WebKitWebView* view) {
    webkit_web_view_call_async_javascript_function(
        view, kShownProbe, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* object, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result,
                                                                                  &error);
          if (value) {
            mark("shown");
            g_object_unref(value);
          } else {
            mark("shown-failed", error ? error->message : "");
            if (error) g_error_free(error);
          }
        },
        nullptr);
  }

  WindowConfig config_;
  Hooks hooks_;
  int release_after_s_;
  std::unique_ptr<GtkPanel> inner_;
  std::vector<std::function<void(bool)>> focus_handlers_;
  std::optional<std::pair<double, double>> size_;
  std::optional<std::pair<double, double>> position_;
  guint release_timer_ = 0;
  bool made_ = false;
  bool loaded_ = false;
  bool app_window_ = false;
  bool page_answered_ = false;
  int probe_tag_ = 0;
};

}  // namespace
}  // namespace vantro::bench

int main(int argc, char** argv) {
  int release_after_s = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--release-after") == 0) release_after_s = std::atoi(argv[i + 1]);
  return vantro::bench::run_hidden_shell([release_after_s](const vantro::WindowConfig& window,
                                                          vantro::PanelPage::Hooks hooks) {
    return std::make_unique<vantro::bench::ReleasingPanel>(window, std::move(hooks), release_after_s);
  });
}
