/*
 * Checks how the program's arguments become an action, and how that action is answered on the two
 * output streams. parse_command_line decides between running, help, version, status, a desktop
 * command and refusal, giving a problem text for a refusal. answer_command_line either returns an
 * exit status, meaning the process is done, or returns nothing so that the start goes on.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vantro {
namespace {

// An empty argument list means a normal run. The start option for login also runs, but only by
// itself: joined with --status it is reported as an unknown argument.
TEST(ParseCommandLine, AnswersHelpAndVersionRefusesAnythingElse) {
  using Action = CommandLine::Action;
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string problem;
  };
  const Case cases[] = {
      {{}, Action::run, ""},
      {{"--help"}, Action::help, ""},
      {{"-h"}, Action::help, ""},
      {{"--version"}, Action::version, ""},
      {{"--verbose"}, Action::refuse, "unknown argument: --verbose"},
      {{"file.txt"}, Action::refuse, "unknown argument: file.txt"},
      {{"--help", "--version"}, Action::refuse, "too many arguments"},
      {{"--version", "extra"}, Action::refuse, "too many arguments"},
      {{"--at-login"}, Action::run, ""},
      {{"--at-login", "--status"}, Action::refuse, "unknown argument: --at-login"},
  };
  for (const auto& c : cases) {
    CommandLine line = parse_command_line(c.args);
    // The first argument is read only when there is one; the empty list is a valid case here.
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.problem, c.problem) << shown;
    // The flag is expected true for exactly one list, so this also checks that it stays false on
    // refusals that contain the option.
    EXPECT_EQ(line.at_login, c.args == std::vector<std::string>{"--at-login"}) << shown;
  }
}

// Order does not matter for valid combinations. Without --status the first option given is the one
// named: --json before --follow reports --json. A refusal leaves follow and json false even if
// they were parsed before the error.
TEST(ParseCommandLine, StatusTakesFollowAndJsonInAnyOrder) {
  using Action = CommandLine::Action;
  struct Case {
    std::vector<std::string> args;
    Action action;
    bool follow;
    bool json;
    std::string problem;
  };
  const Case cases[] = {
      {{"--status"}, Action::status, false, false, ""},
      {{"--status", "--follow"}, Action::status, true, false, ""},
      {{"--status", "--json"}, Action::status, false, true, ""},
      {{"--json", "--follow", "--status"}, Action::status, true, true, ""},
      {{"--follow"}, Action::refuse, false, false, "--follow goes with --status"},
      {{"--json", "--follow"}, Action::refuse, false, false, "--json goes with --status"},
      {{"--status", "--status"}, Action::refuse, false, false, "repeated argument: --status"},
      {{"--status", "--json", "--json"}, Action::refuse, false, false, "repeated argument: --json"},
      {{"--status", "--help"}, Action::refuse, false, false, "unknown argument: --help"},
      {{"--status", "now"}, Action::refuse, false, false, "unknown argument: now"},
  };
  for (const auto& c : cases) {
    CommandLine line = parse_command_line(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.follow, c.follow) << shown;
    EXPECT_EQ(line.json, c.json) << shown;
    EXPECT_EQ(line.problem, c.problem) << shown;
  }
}

// The rule that these options go alone wins over the other complaints: --clock-in twice is not
// called repeated, and --help with --open is not called too many arguments. In refused cases
// command stays at open, so callers must look at action before they use it.
TEST(ParseCommandLine, EachPunchOptionGoesAloneToTheRunningInstance) {
  using Action = CommandLine::Action;
  struct Case {
    std::vector<std::string> args;
    Action action;
    DesktopCommand command;
    std::string problem;
  };
  const Case cases[] = {
      {{"--clock-in"}, Action::desktop, DesktopCommand::clock_in, ""},
      {{"--start-break"}, Action::desktop, DesktopCommand::start_break, ""},
      {{"--end-break"}, Action::desktop, DesktopCommand::end_break, ""},
      {{"--clock-out"}, Action::desktop, DesktopCommand::clock_out, ""},
      {{"--open"}, Action::desktop, DesktopCommand::open, ""},
      {{"--clock-in", "--clock-out"}, Action::refuse, DesktopCommand::open, "--clock-in goes alone"},
      {{"--clock-in", "--clock-in"}, Action::refuse, DesktopCommand::open, "--clock-in goes alone"},
      {{"--status", "--start-break"}, Action::refuse, DesktopCommand::open, "--start-break goes alone"},
      {{"--help", "--open"}, Action::refuse, DesktopCommand::open, "--open goes alone"},
      {{"--clock-in", "now"}, Action::refuse, DesktopCommand::open, "--clock-in goes alone"},
      {{"--clock_in"}, Action::refuse, DesktopCommand::open, "unknown argument: --clock_in"},
      {{"--punch"}, Action::refuse, DesktopCommand::open, "unknown argument: --punch"},
  };
  for (const auto& c : cases) {
    CommandLine line = parse_command_line(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.command, c.command) << shown;
    EXPECT_EQ(line.problem, c.problem) << shown;
  }
}

// No status means the caller has to carry on, either by starting or by talking to a running
// instance. Help and version end with 0, a refusal with 2, and the refusal repeats the usage text
// after its message.
TEST(AnswerCommandLine, HelpAndVersionOnStandardOutputRefusalOnStandardError) {
  Identity identity;
  identity.productName = "Vantro";
  identity.version = "0.5.0";
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;
    std::string out;
    std::string err;
  };
  // The expected text comes from the same function the answer uses, so the cases check where it
  // goes; its content is checked separately below.
  const std::string usage = usage_text("vantro", "Vantro");
  const Case cases[] = {
      {{}, std::nullopt, "", ""},
      {{"--status", "--follow"}, std::nullopt, "", ""},  // asked of the running instance
      {{"--clock-out"}, std::nullopt, "", ""},           // sent to the running instance
      {{"--clock-in", "--start-break"}, 2, "", "vantro: --clock-in goes alone\n" + usage},
      {{"--help"}, 0, usage, ""},
      {{"--version"}, 0, "Vantro Desktop 0.5.0\n", ""},
      {{"--quiet"}, 2, "", "vantro: unknown argument: --quiet\n" + usage},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(answer_command_line(c.args, "vantro", identity, out, err), c.status);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
  // rfind with start position 0 can match only at the beginning, so this is a starts-with test
  // that does not search the whole text.
  EXPECT_EQ(usage.rfind("Usage: vantro [--help | --version | --status [--follow] [--json] | --clock-in | "
                       "--start-break | --end-break | --clock-out | --open]\n",
                       0),
            0u);
  // The leading newline and two spaces require each option to have its own line in the list;
  // finding it in the summary line would not be enough.
  for (const char* option : {"--clock-in", "--start-break", "--end-break", "--clock-out", "--open"})
    EXPECT_NE(usage.find(std::string("\n  ") + option + " "), std::string::npos) << option;
}

}  // namespace
}  // namespace vantro
