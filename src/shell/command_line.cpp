/*
 * Turns the arguments into one CommandLine, then answers those that need nothing but text. The
 * parser tries the options that stand alone first, then the desktop commands, and takes what is
 * left as a set of status flags, so the order of its checks decides which refusal the user reads.
 * Help, version and refusals end with an exit status; the other actions go back to the caller
 * unanswered.
 */
#include "shell/command_line.h"

#include <algorithm>

#include "tray/desktop_commands.h"

namespace vantro {

CommandLine parse_command_line(const std::vector<std::string>& args) {
  using Action = CommandLine::Action;
  if (args.empty()) return {};
  // Only matched when alone: "--at-login --status" falls through to the flag loop and is refused
  // as an unknown argument.
  if (args.size() == 1 && args[0] == "--at-login") {
    CommandLine at_login;
    at_login.at_login = true;
    return at_login;
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return {Action::help, {}};
  if (args.size() == 1 && args[0] == "--version") return {Action::version, {}};
  const std::string& first = args[0];
  // Searches all the arguments, not just the first, so "--status --open" is refused with "--open
  // goes alone" and not as an unknown argument.
  const auto desktop = std::ranges::find_if(args, [](const std::string& arg) {
    return desktop_command_for_option(arg).has_value();
  });
  if (desktop != args.end()) {
    if (args.size() > 1) return {Action::refuse, *desktop + " goes alone"};
    CommandLine command{Action::desktop, {}};
    command.command = *desktop_command_for_option(first);
    return command;
  }
  // A single help or version option has returned above, so there are at least two arguments here.
  // Only the first is looked at: "--json --help" gets past this and is refused in the loop as an
  // unknown argument.
  if (first == "--help" || first == "-h" || first == "--version")
    return {Action::refuse, "too many arguments"};
  CommandLine status{Action::status, {}};
  bool asked = false;
  for (const std::string& arg : args) {
    // Each known option maps to the bool it sets, which also records that it was seen. In
    // "--status --json --json" the second "--json" finds its flag already true and is refused.
    bool* flag = arg == "--status" ? &asked : arg == "--follow" ? &status.follow : arg == "--json" ? &status.json
                                                                                                    : nullptr;
    if (!flag) return {Action::refuse, "unknown argument: " + arg};
    if (*flag) return {Action::refuse, "repeated argument: " + arg};
    *flag = true;
  }
  // Checked after the loop because the flags may come in any order: "--json --status" is fine,
  // while "--json" alone is refused.
  if (!asked) return {Action::refuse, first + " goes with --status"};
  return status;
}

// The options are written out by hand, so one added to the parser has to be added here too.
std::string usage_text(const std::string& executable, const std::string& product_name) {
  return "Usage: " + executable +
         " [--help | --version | --status [--follow] [--json] | --clock-in | --start-break | --end-break |"
         " --clock-out | --open]\n" +
         "Puts the " +
         product_name +
         " time clock in the desktop's system tray.\n"
         "Started again while it runs, it shows the running one's panel.\n"
         "\n"
         "  -h, --help   show this help and exit\n"
         "  --version    show the version and exit\n"
         "  --status     print what the running " +
         product_name +
         " shows, as one line (\"Working 1:23:45\"), and exit;\n"
         "               exits 1 when none runs (it never starts one)\n"
         "  --follow     with --status: print a line each time that changes, until " + product_name +
         " quits\n"
         "  --json       with --status: print each line as JSON (text, tooltip, class)\n"
         "\n"
         "Sent to the running " +
         product_name + " (started first when none runs), one at a time:\n" +
         "  --clock-in     clock in at once, as the menu's \"Clock In\"\n"
         "  --start-break  open the panel asking to start a break\n"
         "  --end-break    open the panel asking to end the break\n"
         "  --clock-out    open the panel asking to clock out\n"
         "  --open         open the panel\n"
         "Each prints one line: the new status or where to confirm (exit 0), why it\n"
         "cannot (exit 1), or \"no answer\" after 30 s (exit 3).\n";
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
    // Listed by name instead of under a default, so that a compiler which checks enum switches can
    // point out a newly added action.
    case CommandLine::Action::run:
    case CommandLine::Action::status:
    case CommandLine::Action::desktop:
      break;
  }
  return std::nullopt;
}

}  // namespace vantro
