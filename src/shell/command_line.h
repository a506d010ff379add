// The program's few command-line options: they ask what it is, or what the
// running instance shows, and never change what it does, so they are
// answered before any display.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "registry/names.h"
#include "shell/config.h"

namespace vantro {

struct CommandLine {
  enum class Action { run, help, version, status, desktop, refuse };
  Action action = Action::run;
  /** For refuse: what was wrong, shown before the usage. */
  std::string problem;
  /** For status: keep printing a line each time the shown text changes. */
  bool follow = false;
  /** For status: each line as a JSON object for status bars that read one. */
  bool json = false;
  /** For desktop: what the running instance is asked to do ("--clock-in"…). */
  DesktopCommand command = DesktopCommand::open;
  /** For run: started by the login item ("--at-login", which its entry carries). */
  bool at_login = false;
};

/**
 * Reads the arguments after the program name: none runs, "--at-login" alone
 * runs as the login item starts the program, "--help"/"-h" and
 * "--version" answer, "--status" with "--follow" and "--json" (each at most
 * once, in any order) asks the running instance; one of "--clock-in",
 * "--start-break", "--end-break", "--clock-out" and "--open", alone, is
 * sent to it.
 */
CommandLine parse_command_line(const std::vector<std::string>& args);

/** The text "--help" prints. */
std::string usage_text(const std::string& executable, const std::string& product_name);

/**
 * Answers the arguments (after the program name) that ask something: the
 * usage or the version on `out` (status 0), a refusal with the usage on
 * `err` (status 2). Nothing, and no status, when the program should run or
 * ask the running instance for its status or send it a command.
 */
std::optional<int> answer_command_line(const std::vector<std::string>& args, const std::string& executable,
                                       const Identity& identity, std::ostream& out, std::ostream& err);

}  // namespace vantro
