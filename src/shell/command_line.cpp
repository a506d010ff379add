#include "shell/command_line.h"

namespace vantro {

CommandLine parse_command_line(const std::vector<std::string>& args) {
  using Action = CommandLine::Action;
  if (args.empty()) return {};
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return {Action::help, {}};
  if (args.size() == 1 && args[0] == "--version") return {Action::version, {}};
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "--version")
    return {Action::refuse, "too many arguments"};
  return {Action::refuse, "unknown argument: " + first};
}

std::string usage_text(const std::string& executable, const std::string& product_name) {
  return "Usage: " + executable + " [--help | --version]\n" + "Puts the " + product_name +
         " time clock in the desktop's system tray.\n"
         "Started again while it runs, it shows the running one's panel.\n"
         "\n"
         "  -h, --help   show this help and exit\n"
         "  --version    show the version and exit\n";
}

std::optional<int> answer_command_line(const std::vector<std::string>& args, const std::string& executable,
                                       const Identity& identity, std::ostream& out, std::ostream& err) {
  const CommandLine command = parse_command_line(args);
  switch (command.action) {
    case CommandLine::Action::help:
      out << usage_text(executable, identity.productName);
      return 0;
    case CommandLine::Action::version:
      out << identity.productName << " Desktop " << identity.version << "\n";
      return 0;
    case CommandLine::Action::refuse:
      err << executable << ": " << command.problem << "\n" << usage_text(executable, identity.productName);
      return 2;
    case CommandLine::Action::run:
      break;
  }
  return std::nullopt;
}

}  // namespace vantro
