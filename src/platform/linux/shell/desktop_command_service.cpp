#include "platform/linux/shell/desktop_command_service.h"

#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "dbus/desktop_commands.h"
#include "platform/linux/glib_ptr.h"

namespace vantro {

namespace {

constexpr char kInterface[] = "com.vantro.Commands";
/** How long an instance this command started may take to end once it left the bus. */
constexpr std::chrono::milliseconds kEndingWithin{3000};
/** How often the command asks again while the instance it started comes up. */
constexpr auto kRetryEvery = std::chrono::milliseconds(100);

}  // namespace

std::string desktop_commands_path(const std::string& app_id) {
  std::string path = "/" + app_id;
  for (char& c : path)
    if (c == '.') c = '/';
  return path + "/Commands";
}

struct DbusDesktopCommands::State {
  GPtr<GDBusConnection> connection;
  GPtr<VantroCommands> skeleton{vantro_commands_skeleton_new()};
  bool exported = false;
  Handler handler;

  static gboolean on_run(VantroCommands* skeleton, GDBusMethodInvocation* invocation, const gchar* name,
                         gpointer data) {
    const auto command = desktop_command_from_name(name ? name : "");
    if (!command) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no such command: %s", name ? name : "");
      return TRUE;
    }
    // The invocation is this handler's to complete, once, maybe much later.
    std::shared_ptr<VantroCommands> held(static_cast<VantroCommands*>(g_object_ref(skeleton)),
                                         g_object_unref);
    static_cast<State*>(data)->handler(*command, [held, invocation](const DesktopReply& reply) {
      vantro_commands_complete_run(held.get(), invocation, reply.status, reply.line.c_str());
    });
    return TRUE;
  }
};

std::unique_ptr<DbusDesktopCommands> DbusDesktopCommands::create(const std::string& app_id, Handler handler) {
  auto state = std::make_unique<State>();
  state->handler = std::move(handler);
  state->connection.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!state->connection) return nullptr;
  g_signal_connect(state->skeleton.get(), "handle-run", G_CALLBACK(State::on_run), state.get());
  state->exported = g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(state->skeleton.get()),
                                                     state->connection.get(),
                                                     desktop_commands_path(app_id).c_str(), nullptr);
  if (!state->exported) return nullptr;
  return std::unique_ptr<DbusDesktopCommands>(new DbusDesktopCommands(std::move(state)));
}

DbusDesktopCommands::DbusDesktopCommands(std::unique_ptr<State> state) : state_(std::move(state)) {}

DbusDesktopCommands::~DbusDesktopCommands() {
  g_signal_handlers_disconnect_by_data(state_->skeleton.get(), state_.get());
  if (state_->exported) g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(state_->skeleton.get()));
}

namespace {

bool nobody_serves(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

/** The name is owned, but the object is not there yet: the instance is still coming up. */
bool coming_up(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

bool no_answer(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

int print(const DesktopReply& reply) {
  std::fputs((reply.line + "\n").c_str(), reply.status == 0 ? stdout : stderr);
  return reply.status;
}

/** Starts the app on its own: its own session, nothing of this command's output, so a caller reading it is
 * not held. */
bool start_instance(const std::string& executable, GPid& child) {
  gchar* argv[] = {const_cast<gchar*>(executable.c_str()), nullptr};
  const auto own_session = +[](gpointer) { (void)setsid(); };
  return g_spawn_async(nullptr, argv, nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL),
                       own_session, nullptr, &child, nullptr);
}

/**
 * Whether the started instance has ended with a failure (one that handed
 * over to another ends with 0), waiting up to `wait` for it to end.
 */
bool failed_to_start(GPid child, std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (ended != 0 || std::chrono::steady_clock::now() >= until) return false;
    g_usleep(50'000);
  }
}

}  // namespace

int run_desktop_command(const std::string& app_id, const std::string& product_name, DesktopCommand command,
                        const std::string& executable) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + DesktopCommandDesk::kAnswerWithin;
  GError* raw = nullptr;
  GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus)
    return print({1, product_name + " cannot be reached: no session bus (" +
                         (error ? error->message : "unknown") + ")"});
  const std::string path = desktop_commands_path(app_id);
  GPid child = 0;
  bool started = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return print(no_desktop_answer());
    GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), app_id.c_str(), path.c_str(), kInterface, "Run",
                                                  g_variant_new("(s)", desktop_command_name(command)),
                                                  G_VARIANT_TYPE("(is)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  static_cast<int>(left.count()), nullptr, &raw));
    error.reset(raw);
    raw = nullptr;
    if (reply) {
      gint32 status = 0;
      const gchar* line = nullptr;
      g_variant_get(reply.get(), "(i&s)", &status, &line);
      return print({status, line ? line : ""});
    }
    const DesktopReply not_started{1, product_name + " is not running and could not be started"};
    // An instance this command started that leaves while asked (it owned its
    // name before it found it cannot open the display) is still ending: it is
    // given a moment, so that its failure is told rather than "no answer".
    const bool left_while_asked = g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
    if (started && failed_to_start(child, left_while_asked ? kEndingWithin : std::chrono::milliseconds(0)))
      return print(not_started);
    if (no_answer(error.get())) return print(no_desktop_answer());
    if (nobody_serves(error.get())) {
      if (!started) {
        started = true;
        if (!start_instance(executable, child)) return print(not_started);
      }
    } else if (!coming_up(error.get())) {
      return print({1, product_name + " did not take the command: " + error->message});
    }
    g_usleep(std::chrono::duration_cast<std::chrono::microseconds>(kRetryEvery).count());
  }
}

}  // namespace vantro
