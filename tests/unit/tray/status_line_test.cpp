#include "tray/status_line.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vantro {
namespace {

TEST(StatusLine, EachStateAsABarShowsIt) {
  using S = ClockState;
  struct Case {
    ClockState state;
    std::string running;  // empty: none shown
    std::string line;
    std::string tooltip;
    std::string css_class;
  };
  const Case cases[] = {
      {S::clocked_in, "1:23:45", "Working 1:23:45", "Vantro: Working \u00b7 1:23:45", "working"},
      {S::clocked_in, "112:00:09", "Working 112:00:09", "Vantro: Working \u00b7 112:00:09", "working"},
      {S::on_break, "\u2615 0:07:30", "On break \u2615 0:07:30", "Vantro: On break \u00b7 0:07:30", "on_break"},
      {S::clocked_out, "", "Clocked out", "Vantro: Clocked out", "clocked_out"},
      {S::signed_out, "", "Signed out", "Vantro: Signed out", "signed_out"},
      // A count no longer fresh is hidden: the state alone.
      {S::clocked_in, "", "Working", "Vantro: Working", "working"},
      {S::on_break, "", "On break", "Vantro: On break", "on_break"},
  };
  for (const Case& c : cases) {
    StatusReport report{c.state, std::nullopt};
    if (!c.running.empty()) report.running = c.running;
    EXPECT_EQ(status_line(report), c.line);
    const std::string json = status_json(report, "Vantro");
    EXPECT_EQ(json.find('\n'), std::string::npos) << json;  // one line per report
    const auto parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed.size(), 3u) << json;
    EXPECT_EQ(parsed.at("text"), c.line) << json;
    EXPECT_EQ(parsed.at("tooltip"), c.tooltip) << json;
    EXPECT_EQ(parsed.at("class"), c.css_class) << json;
  }
}

TEST(StatusLine, StateNamesReadBackAsTheSameState) {
  for (ClockState state : {ClockState::signed_out, ClockState::clocked_out,
                               ClockState::clocked_in, ClockState::on_break})
    EXPECT_EQ(clock_state_from_name(clock_state_name(state)), state);
}

}  // namespace
}  // namespace vantro
