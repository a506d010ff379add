#include <glib.h>

#include <iostream>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/config.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/shell/desktop_command_service.h"
#include "platform/linux/shell/run_shell.h"
#include "platform/linux/tray/status_report_service.h"

int main(int argc, char** argv) {
  // --help and --version answer without a display or a bus, --status asks
  // the running instance over the session bus, and the punch options send it
  // a command (starting it first when none runs).
  bool at_login = false;
  {
    const vantro::AppConfig config = vantro::build_config();
    std::string executable = "vantro";
    if (argc > 0) {
      const vantro::GCharPtr base(g_path_get_basename(argv[0]));
      executable = base.get();
    }
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const vantro::CommandLine command = vantro::parse_command_line(args);
    at_login = command.at_login;
    if (command.action == vantro::CommandLine::Action::status) {
      const vantro::Identity& identity = config.identity;
      return vantro::print_status(identity.identifier, identity.productName, command.follow, command.json);
    }
    if (command.action == vantro::CommandLine::Action::desktop) {
      // The instance it may start is this very program, wherever it was found.
      const vantro::GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
      const std::string program = self ? self.get() : (argc > 0 ? argv[0] : "vantro");
      const vantro::Identity& identity = config.identity;
      return vantro::run_desktop_command(identity.identifier, identity.productName, command.command, program);
    }
    if (auto status =
            vantro::answer_command_line(args, executable, config.identity, std::cout, std::cerr))
      return *status;
  }
  return vantro::run_shell(at_login ? vantro::StartKind::at_login : vantro::StartKind::by_user);
}
