// The desktop's commands on the session bus ("vantro --clock-in" and the
// like, the desktop entry's actions): the running app serves them under its
// own bus name (the one that keeps it to one instance), and the command's
// side sends one, starting the app first when none runs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tray/desktop_commands.h"

namespace vantro {

/** The object path for an application id: "/com/vantro/desktop/Commands" for "com.vantro.desktop". */
std::string desktop_commands_path(const std::string& app_id);

/** Serves com.vantro.Commands: Run hands each command to `handler` and answers with its reply. */
class DbusDesktopCommands final {
 public:
  using Handler = std::function<void(DesktopCommand command, DesktopCommandDesk::Reply reply)>;

  /** Null when there is no session bus or the object cannot be exported. */
  static std::unique_ptr<DbusDesktopCommands> create(const std::string& app_id, Handler handler);
  ~DbusDesktopCommands();
  DbusDesktopCommands(const DbusDesktopCommands&) = delete;
  DbusDesktopCommands& operator=(const DbusDesktopCommands&) = delete;

  struct State;

 private:
  explicit DbusDesktopCommands(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/**
 * "--clock-in" and the like: sends `command` to the running instance,
 * starting `executable` (with no arguments, detached) first when none runs,
 * and prints its line: on standard output with status 0, on standard error
 * otherwise. "no answer" and 3 when no answer came within 30 s in all.
 */
int run_desktop_command(const std::string& app_id, const std::string& product_name, DesktopCommand command,
                        const std::string& executable);

}  // namespace vantro
