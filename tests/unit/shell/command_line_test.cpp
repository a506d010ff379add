#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vantro {
namespace {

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
  };
  for (const auto& c : cases) {
    CommandLine line = parse_command_line(c.args);
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.problem, c.problem) << shown;
  }
}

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
  const std::string usage = usage_text("vantro", "Vantro");
  const Case cases[] = {
      {{}, std::nullopt, "", ""},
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
  EXPECT_EQ(usage.rfind("Usage: vantro [--help | --version]\n", 0), 0u);
}

}  // namespace
}  // namespace vantro
