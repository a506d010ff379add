// The app's shell with the panel's controller (bench/hidden_route/
// controller.ts, bundled) in a JavaScriptCore context instead of a web
// view: no window, no web view, no web or network process. The controller
// reaches the real core through the same bridge messages the page sends; the
// host provides the transport, timers and the few page globals it needs
// (shims.ts). Showing the panel is not possible in this route: there is no
// view to show.
//
//   vantro-hidden-controller [--bundle PATH]   (default: hidden_controller.js beside the executable)
//
// Marks on standard output (see hidden_shell.h): "controller-loaded", and
// "state" each time the controller's screen changes until it is signed in
// (e.g. "signedin clocked_in").
#include <jsc/jsc.h>

#include <cstring>
#include <map>
#include <string>

#include "hidden_shell.h"
#include "registry/names.h"

namespace vantro::bench {
namespace {

// Settled by main before the shell runs, then read by load().
std::string bundle_path = "";

// Requests enter through post(), go to hooks_.on_message and come back through reply(); core
// events enter the script through deliver_event(). The native functions, timers and state watch
// all carry a raw pointer to this object and run on the GLib main loop.
class ControllerPage final : public PanelPage {
 public:
  explicit ControllerPage(Hooks hooks) : hooks_(std::move(hooks)) {}
  // Timer sources and the state watch point at this object, so they are removed before its members
  // go. Removing a timer source also frees its tag; the callback reference is separate and is
  // dropped here.
  ~ControllerPage() override {
    for (auto& [id, timer] : timers_) {
      g_source_remove(timer.source);
      g_object_unref(timer.callback);
    }
    if (state_watch_) g_source_remove(state_watch_);
    if (context_) g_object_unref(context_);
  }

  // Creates the context, installs the host functions, then runs the bundle. If the bundle cannot
  // be read, neither the loaded mark nor the state watch follows.
  void load() override {
    context_ = jsc_context_new();
    JSCValue* host = jsc_value_new_object(context_, nullptr, nullptr);
    add(host, "post", G_CALLBACK(&ControllerPage::post), G_TYPE_NONE, 1, G_TYPE_STRING);
    add(host, "setTimer", G_CALLBACK(&ControllerPage::set_timer), G_TYPE_INT, 3, G_TYPE_DOUBLE, G_TYPE_BOOLEAN,
        JSC_TYPE_VALUE);
    add(host, "clearTimer", G_CALLBACK(&ControllerPage::clear_timer), G_TYPE_NONE, 1, G_TYPE_INT);
    add(host, "log", G_CALLBACK(&ControllerPage::log), G_TYPE_NONE, 1, G_TYPE_STRING);
    add(host, "monotonicMs", G_CALLBACK(&ControllerPage::monotonic_ms), G_TYPE_DOUBLE, 0);
    // Must be set before the bundle is evaluated, because its top-level code may already use the
    // host.
    jsc_context_set_value(context_, "__host", host);
    g_object_unref(host);

    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(bundle_path.c_str(), &text, &length, nullptr)) {
      std::fprintf(stderr, "cannot read %s\n", bundle_path.c_str());
      return;
    }
    JSCValue* result = jsc_context_evaluate_with_source_uri(context_, text, static_cast<gssize>(length),
                                                             "hidden_controller.js", 1);
    g_free(text);
    if (result) g_object_unref(result);
    report_exception();
    mark("controller-loaded");
    // Polling means a "state" mark can trail the real change by about 250 ms.
    state_watch_ = g_timeout_add(250, &ControllerPage::watch_state, this);
  }

  // Calls the page's event function with the event name and payload as JSON literals. Events that
  // come before load() has made the context are dropped.
  void deliver_event(const std::string& event, const nlohmann::ordered_json& payload) override {
    if (!context_) return;
    const auto ascii = [](const nlohmann::ordered_json& value) {
      // Escaping everything to ASCII keeps the JSON valid as script source, and invalid UTF-8 is
      // replaced instead of throwing.
      return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    };
    const std::string emit = std::string("window.") + transport::emit_function;
    // The "&&" guard makes the script do nothing while the bundle has not yet defined the
    // function.
    const std::string script =
        emit + "&&" + emit + "(" + ascii(nlohmann::ordered_json(event)) + "," + ascii(payload) + ");";
    JSCValue* result = jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
    if (result) g_object_unref(result);
    report_exception();
  }

  // No window in this route.
  Result<void> show() override {
    // The request is marked even though it fails, so the measuring script can see that the core
    // asked for the panel.
    mark("show-asked-no-view");
    return fail("this route has no view");
  }
  Result<void> hide() override { return {}; }
  Result<void> focus() override { return {}; }
  // Size and position are only remembered, so that frame() reports what the core last set.
  Result<void> set_size(double width, double height) override {
    frame_.width = width;
    frame_.height = height;
    return {};
  }
  Result<void> move_to(double x, double y) override {
    frame_.x = x;
    frame_.y = y;
    return {};
  }
  PanelPlacement placement() const override { return PanelPlacement::screen_coordinates; }
  Result<void> anchor_to_edge(ScreenEdge, double, double, double) override { return {}; }
  ScreenRect frame() const override { return frame_; }
  bool visible() const override { return false; }
  Result<void> announce(const std::string&) override { return {}; }
  // With no screen to ask, every point gets the same fixed area.
  ScreenRect work_area_at(double, double) const override { return {0, 0, 1280, 800}; }
  // The handler is dropped, since without a window there is no focus to change.
  void on_focus_changed(std::function<void(bool)>) override {}
  // No window at all: measured under a tray host, it never becomes one.
  Result<void> set_app_window(bool) override { return {}; }
  bool app_window() const override { return false; }
  Result<void> set_title(const std::string&) override { return {}; }

 private:
  // Holds one reference to the script function and the GLib source id; whoever erases the entry
  // must release the reference.
  struct Timer {
    JSCValue* callback;
    bool repeat;
    guint source;
  };

  // The count must equal the number of GTypes that follow, and those must match the C callback's
  // parameters in order; `this` arrives as its last argument. For example, double, boolean and
  // value give set_timer(double, gboolean, JSCValue*, gpointer).
  void add(JSCValue* object, const char* name, GCallback callback, GType result, guint count, ...) {
    va_list types;
    va_start(types, count);
    GArray* list = g_array_new(FALSE, FALSE, sizeof(GType));
    for (guint i = 0; i < count; ++i) {
      GType type = va_arg(types, GType);
      g_array_append_val(list, type);
    }
    va_end(types);
    JSCValue* function =
        jsc_value_new_functionv(context_, name, callback, this, nullptr, result, count,
                                count ? reinterpret_cast<GType*>(list->data) : nullptr);
    g_array_free(list, TRUE);
    jsc_value_object_set_property(object, name, function);
    g_object_unref(function);
  }

  // Clears the exception after printing it, so that the next call does not report the same one
  // again.
  void report_exception() {
    if (JSCException* exception = jsc_context_get_exception(context_)) {
      char* report = jsc_exception_report(exception);
      std::fprintf(stderr, "controller: %s\n", report);
      g_free(report);
      jsc_context_clear_exception(context_);
    }
  }

  // Takes {"id":7,"message":...} and answers {"id":7,"ok":...} or {"id":7,"error":...}. Text that
  // is not a JSON object is ignored without an answer.
  static void post(const char* text, gpointer data) {
    auto* self = static_cast<ControllerPage*>(data);
    auto call = nlohmann::ordered_json::parse(text ? text : "", nullptr, false);
    if (call.is_discarded() || !call.is_object()) return;
    const auto id = call.value("id", nlohmann::ordered_json());
    self->hooks_.on_message(call["message"], [self, id](Result<nlohmann::ordered_json> result) {
      nlohmann::ordered_json reply = {{"id", id}};
      if (result.ok())
        reply["ok"] = result.value();
      else
        reply["error"] = result.error();
      // Answered from the main loop, never inside the call that posted.
      auto* text = new std::string(reply.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace));
      // The source owns the pair and the text: its destroy function frees both after the reply has
      // been delivered. Default priority puts replies level with the timers instead of behind
      // them, as the usual idle priority would.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          +[](gpointer pair) -> gboolean {
            auto* args = static_cast<std::pair<ControllerPage*, std::string*>*>(pair);
            args->first->reply(*args->second);
            return G_SOURCE_REMOVE;
          },
          new std::pair<ControllerPage*, std::string*>(self, text), +[](gpointer pair) {
            auto* args = static_cast<std::pair<ControllerPage*, std::string*>*>(pair);
            delete args->second;
            delete args;
          });
    });
  }

  // Passes the JSON as one string argument to the script's global function; G_TYPE_NONE ends the
  // argument list.
  void reply(const std::string& text) {
    JSCValue* function = jsc_context_get_value(context_, "__hostReply");
    JSCValue* result = jsc_value_function_call(function, G_TYPE_STRING, text.c_str(), G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(function);
    report_exception();
  }

  // Ids start at 1 and are not reused. The delay is cut to whole milliseconds, so 16.7 becomes 16.
  // The tag belongs to the GLib source, which deletes it when destroyed.
  static gint set_timer(double ms, gboolean repeat, JSCValue* callback, gpointer data) {
    auto* self = static_cast<ControllerPage*>(data);
    const int id = ++self->last_timer_;
    auto* tag = new std::pair<ControllerPage*, int>(self, id);
    const guint source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(ms),
        +[](gpointer pair) -> gboolean {
          auto [page, timer_id] = *static_cast<std::pair<ControllerPage*, int>*>(pair);
          return page->fire(timer_id);
        },
        tag, +[](gpointer pair) { delete static_cast<std::pair<ControllerPage*, int>*>(pair); });
    // The extra reference keeps the script function alive after this call returns.
    self->timers_[id] = Timer{static_cast<JSCValue*>(g_object_ref(callback)), repeat != FALSE, source};
    return id;
  }

  // Runs one timer. The callback may clear its own timer, so a reference of its own keeps the
  // function alive during the call.
  gboolean fire(int id) {
    auto found = timers_.find(id);
    if (found == timers_.end()) return G_SOURCE_REMOVE;
    JSCValue* callback = static_cast<JSCValue*>(g_object_ref(found->second.callback));
    const bool repeat = found->second.repeat;
    // A one-shot timer is forgotten before its callback runs, so clearing it from inside finds
    // nothing to remove.
    if (!repeat) {
      g_object_unref(found->second.callback);
      timers_.erase(found);
    }
    JSCValue* result = jsc_value_function_call(callback, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(callback);
    report_exception();
    // A repeating timer goes on only if its entry survived the callback; a callback that cleared
    // itself ends it here.
    return repeat && timers_.count(id) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  // An unknown, already cleared or already fired id is a no-op.
  static void clear_timer(gint id, gpointer data) {
    auto* self = static_cast<ControllerPage*>(data);
    auto found = self->timers_.find(id);
    if (found == self->timers_.end()) return;
    g_source_remove(found->second.source);
    g_object_unref(found->second.callback);
    self->timers_.erase(found);
  }

  // Goes to standard error, leaving standard output to the marks.
  static void log(const char* text, gpointer) { std::fprintf(stderr, "controller: %s\n", text ? text : ""); }
  // GLib counts microseconds: 1234567 becomes 1234.567 ms, on the same clock as the marks.
  static double monotonic_ms(gpointer) { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

  // Asks the script for its state and marks it only when the text differs from the last one.
  static gboolean watch_state(gpointer data) {
    auto* self = static_cast<ControllerPage*>(data);
    JSCValue* result = jsc_context_evaluate(self->context_, "hiddenState()", -1);
    if (result) {
      char* text = jsc_value_to_string(result);
      if (text && self->state_ != text) {
        self->state_ = text;
        mark("state", text);
      }
      g_free(text);
      g_object_unref(result);
    }
    self->report_exception();
    // Watched only until the session is restored, so that the watch costs nothing in the measured window.
    if (self->state_.rfind("signedin", 0) == 0) {
      self->state_watch_ = 0;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  Hooks hooks_;
  JSCContext* context_ = nullptr;
  // An entry exists only while its timer is pending or repeating; fire() and clear_timer() rely on
  // that.
  std::map<int, Timer> timers_;
  int last_timer_ = 0;
  guint state_watch_ = 0;
  std::string state_;
  ScreenRect frame_{};
};

}  // namespace
}  // namespace vantro::bench

// The loop stops one short of the end so that an option always has a value after it; a trailing
// --bundle is ignored, and the last of several wins.
int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--bundle") == 0) vantro::bench::bundle_path = argv[i + 1];
  if (vantro::bench::bundle_path.empty()) {
    // Uses the executable's own folder, or the current directory if the link cannot be read.
    gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    gchar* folder = g_path_get_dirname(self ? self : ".");
    gchar* path = g_build_filename(folder, "hidden_controller.js", nullptr);
    vantro::bench::bundle_path = path;
    g_free(path);
    g_free(folder);
    g_free(self);
  }
  return vantro::bench::run_hidden_shell([](const vantro::WindowConfig&, vantro::PanelPage::Hooks hooks) {
    return std::make_unique<vantro::bench::ControllerPage>(std::move(hooks));
  });
}
