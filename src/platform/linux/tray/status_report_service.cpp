/*
 * Puts the latest clock report on the session bus and, on the command's side, reads it back and
 * prints it. A published report is stored first, which is what GetStatus answers, and goes out as
 * a Changed signal only if report_signalled agrees, a decision that takes into account whether
 * anyone follows. The reading side subscribes, calls Follow, asks GetStatus once and then lives in
 * a main loop until the bus name vanishes. Both sides exchange a pair of strings, the state's name
 * and the running time, where an empty second string means that nothing runs.
 */
#include "platform/linux/tray/status_report_service.h"

#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <optional>

#include "base/c_ptr.h"
#include "dbus/status_report.h"
#include "platform/linux/glib_ptr.h"

namespace vantro {

namespace {

constexpr char kInterface[] = "com.vantro.Status";
constexpr int kCallTimeoutMs = 5000;

using Variant = CPtr<GVariant, g_variant_unref>;

// A null or unknown state name gives no report at all, while a null or empty running text still
// gives one, with no running time.
std::optional<StatusReport> report_of(const gchar* state, const gchar* running) {
  auto parsed = clock_state_from_name(state ? state : "");
  if (!parsed) return std::nullopt;
  StatusReport report{*parsed, std::nullopt};
  if (running && *running) report.running = RunningTime::read(running);
  return report;
}

}  // namespace

// Only dots are replaced, so the id must hold no other character that D-Bus forbids in object
// paths, such as a hyphen.
std::string status_report_path(const std::string& app_id) {
  std::string path = "/" + app_id;
  for (char& c : path)
    if (c == '.') c = '/';
  return path + "/Status";
}

struct DbusStatusReport::State {
  GPtr<GDBusConnection> connection;
  GPtr<VantroStatus> skeleton{vantro_status_skeleton_new()};
  bool exported = false;
  StatusReport report;
  // What listeners last heard, empty before the first signal. It can lag behind `report`, which
  // every publish replaces.
  std::optional<StatusReport> last_signalled;
  /** The callers of Follow still on the bus, by unique name, with the watch on each. */
  std::map<std::string, guint> followers;

  // Each watch carries a raw pointer to this state, so all are cancelled before the state is
  // freed.
  ~State() {
    for (const auto& [name, watch] : followers) g_bus_unwatch_name(watch);
  }

  void signal(const StatusReport& changed) {
    last_signalled = changed;
    // A temporary string behind c_str() lives until the end of this full expression, so the call
    // must stay one statement.
    vantro_status_emit_changed(skeleton.get(), clock_state_name(changed.state), changed.running ? changed.running->text().c_str() : "");
  }

  static gboolean on_get_status(VantroStatus* skeleton, GDBusMethodInvocation* invocation, gpointer data) {
    // Answers from the stored report rather than the last signalled one, so a caller also sees a
    // change that was held back from the signal.
    const StatusReport& report = static_cast<State*>(data)->report;
    vantro_status_complete_get_status(skeleton, invocation, clock_state_name(report.state),
                                      report.running ? report.running->text().c_str() : "");
    return TRUE;
  }

  static gboolean on_follow(VantroStatus* skeleton, GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<State*>(data);
    const gchar* caller = g_dbus_method_invocation_get_sender(invocation);
    // A repeated Follow from one caller keeps the first watch; a second would overwrite the stored
    // id, and the first could no longer be cancelled.
    if (caller && !state->followers.contains(caller)) {
      // The watch is on the caller's unique name, which disappears with its connection, so a
      // follower that exits or crashes is dropped without having to say so.
      state->followers[caller] = g_bus_watch_name_on_connection(
          state->connection.get(), caller, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, on_follower_gone, state, nullptr);
    }
    vantro_status_complete_follow(skeleton, invocation);
    return TRUE;
  }

  static void on_follower_gone(GDBusConnection*, const gchar* name, gpointer data) {
    auto* state = static_cast<State*>(data);
    auto follower = state->followers.find(name);
    if (follower == state->followers.end()) return;
    g_bus_unwatch_name(follower->second);
    state->followers.erase(follower);
  }
};

// The state is on the heap because the handlers keep its raw address, which stays the same when
// the unique_ptr moves into the object. Handlers are connected before the export, so no call can
// reach an object that has none.
std::unique_ptr<DbusStatusReport> DbusStatusReport::create(const std::string& app_id) {
  auto state = std::make_unique<State>();
  state->connection.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!state->connection) return nullptr;
  g_signal_connect(state->skeleton.get(), "handle-get-status", G_CALLBACK(State::on_get_status), state.get());
  g_signal_connect(state->skeleton.get(), "handle-follow", G_CALLBACK(State::on_follow), state.get());
  state->exported =
      g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(state->skeleton.get()), state->connection.get(),
                                       status_report_path(app_id).c_str(), nullptr);
  if (!state->exported) return nullptr;
  return std::unique_ptr<DbusStatusReport>(new DbusStatusReport(std::move(state)));
}

DbusStatusReport::DbusStatusReport(std::unique_ptr<State> state) : state_(std::move(state)) {}

DbusStatusReport::~DbusStatusReport() {
  // The skeleton is reference counted and may outlive this object, so the handlers that point to
  // the state are removed while the state still exists.
  g_signal_handlers_disconnect_by_data(state_->skeleton.get(), state_.get());
  if (state_->exported) g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(state_->skeleton.get()));
}

void DbusStatusReport::publish(const StatusReport& report) {
  state_->report = report;
  // On a closed connection the report is stored but last_signalled stays as it was, since nothing
  // was sent.
  if (g_dbus_connection_is_closed(state_->connection.get())) return;
  if (report_signalled(state_->last_signalled, report, !state_->followers.empty())) state_->signal(report);
}

namespace {

/** The command's side: prints each new line until the instance goes. */
struct StatusPrinter {
  std::string product_name;
  bool json = false;
  std::string last_printed;
  CPtr<GMainLoop, g_main_loop_unref> loop{g_main_loop_new(nullptr, FALSE)};

  void print(const StatusReport& report) {
    std::string line = json ? status_json(report, product_name) : status_line(report);
    // A change that arrives while GetStatus is under way is delivered later by the loop and may
    // equal the line already printed; it is dropped here.
    if (line == last_printed) return;
    last_printed = line;
    std::fputs((line + "\n").c_str(), stdout);
    // Output to a pipe is block buffered, so without the flush a follower's reader would see lines
    // late.
    std::fflush(stdout);
  }

  static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
    // g_variant_get needs a matching type. The "&s" strings it yields are borrowed from
    // `parameters` and must not be kept after the callback.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) return;
    const gchar* state = nullptr;
    const gchar* running = nullptr;
    g_variant_get(parameters, "(&s&s)", &state, &running);
    if (auto report = report_of(state, running)) static_cast<StatusPrinter*>(data)->print(*report);
  }

  static void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    g_main_loop_quit(static_cast<StatusPrinter*>(data)->loop.get());
  }
};

}  // namespace

int print_status(const std::string& app_id, const std::string& product_name, bool follow, bool json) {
  const std::string not_running = product_name + " is not running (nothing to report).\n";
  GError* raw = nullptr;
  GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus) {
    std::fputs((product_name + " is not running: no session bus (" + (error ? error->message : "unknown") +
                ").\n")
                   .c_str(),
               stderr);
    return 1;
  }
  StatusPrinter printer{product_name, json, {}};
  const std::string path = status_report_path(app_id);
  // Listening first, so that no change between the answer and the first
  // signal is missed.
  guint subscription = 0;
  if (follow) {
    subscription = g_dbus_connection_signal_subscribe(bus.get(), app_id.c_str(), kInterface, "Changed",
                                                      path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                      StatusPrinter::on_changed, &printer, nullptr);
    // The instance signals the running time each second only to those who
    // follow; a failure here shows in the answer below.
    Variant followed(g_dbus_connection_call_sync(bus.get(), app_id.c_str(), path.c_str(), kInterface, "Follow",
                                                 nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                 kCallTimeoutMs, nullptr, nullptr));
  }
  // `raw` is still null here, as GLib requires, because a failed connection returned above. Naming
  // the reply type turns an answer of another shape into an error instead of a bad unpack below.
  Variant reply(g_dbus_connection_call_sync(bus.get(), app_id.c_str(), path.c_str(), kInterface, "GetStatus",
                                            nullptr, G_VARIANT_TYPE("(ss)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                            kCallTimeoutMs, nullptr, &raw));
  error.reset(raw);
  std::optional<StatusReport> report;
  if (reply) {
    const gchar* state = nullptr;
    const gchar* running = nullptr;
    g_variant_get(reply.get(), "(&s&s)", &state, &running);
    report = report_of(state, running);
  }
  if (!report) {
    // The subscription points to `printer` on this stack frame, so it has to end before the
    // return.
    if (subscription) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    // A reply with an unknown state name leaves no error and counts as absent too, which also
    // keeps error->message from being read through null.
    const bool absent = !error || g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    std::fputs(absent ? not_running.c_str()
                      : (product_name + " did not report its status: " + error->message + "\n").c_str(),
               stderr);
    return 1;
  }
  printer.print(*report);
  if (!follow) return 0;

  // GLib also calls the vanished handler when the name has no owner at the start, so an instance
  // that quit just after its answer still ends the loop.
  const guint watch = g_bus_watch_name_on_connection(bus.get(), app_id.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     nullptr, StatusPrinter::on_vanished, &printer, nullptr);
  g_main_loop_run(printer.loop.get());
  g_bus_unwatch_name(watch);
  g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
  return 0;
}

}  // namespace vantro
