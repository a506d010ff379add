/*
 * Checks how a status report becomes a line of text and a line of JSON for a bar, and when a new
 * report is worth a signal. One table runs each report through both formats and parses the JSON
 * again, so escaping and key names are tested as a reader would see them. The signal table
 * compares a last report with the next one, since the decision depends on both and on whether
 * anyone follows the time.
 */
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
  // The cup stays in the line but is left out of the tooltip, where the words On break already
  // tell the state. Hours may have more than two digits.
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
    // An empty text leaves the running time unset, which isn't the same as a count of zero: the
    // line then ends after the state.
    if (!c.running.empty()) report.running = RunningTime::read(c.running);
    EXPECT_EQ(status_line(report), c.line);
    const std::string json = status_json(report, "Vantro");
    EXPECT_EQ(json.find('\n'), std::string::npos) << json;  // one line per report
    const auto parsed = nlohmann::json::parse(json);
    // Exactly three keys, so an added field fails here until the test is changed on purpose.
    EXPECT_EQ(parsed.size(), 3u) << json;
    EXPECT_EQ(parsed.at("text"), c.line) << json;
    EXPECT_EQ(parsed.at("tooltip"), c.tooltip) << json;
    EXPECT_EQ(parsed.at("class"), c.css_class) << json;
  }
}

TEST(StatusLine, StateNamesReadBackAsTheSameState) {
  // Names are written and read by two separate functions, so a state added to just one of them
  // would not survive the round trip.
  for (ClockState state : {ClockState::signed_out, ClockState::clocked_out,
                               ClockState::clocked_in, ClockState::on_break})
    EXPECT_EQ(clock_state_from_name(clock_state_name(state)), state);
}

TEST(StatusReportSignal, TheTimeEachSecondOnlyForFollowersANewStateForAll) {
  using S = ClockState;
  const StatusReport working{S::clocked_in, RunningTime::read("1:02:03")};
  const StatusReport next_second{S::clocked_in, RunningTime::read("1:02:04")};
  const StatusReport on_break{S::on_break, RunningTime::read("\u2615 0:00:01")};
  const StatusReport working_untimed{S::clocked_in, std::nullopt};
  struct Case {
    std::optional<StatusReport> last;
    StatusReport report;
    bool followed;
    bool signalled;
  };
  // A change of state is signalled whether or not anyone follows. If only the time differs, or
  // disappears, followers alone get it. An identical report is not signalled even to them.
  const Case cases[] = {
      {std::nullopt, working, false, true},  // the first report reaches everyone
      {std::nullopt, working, true, true},
      {working, next_second, true, true},
      {working, next_second, false, false},  // a tick nobody follows
      {working, working_untimed, false, false},
      {working, working_untimed, true, true},
      {working, on_break, false, true},
      {working, on_break, true, true},
      {working, working, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report_signalled(c.last, c.report, c.followed), c.signalled)
        << (c.last ? status_line(*c.last) : "none") << " -> " << status_line(c.report) << " followed " << c.followed;
}

}  // namespace
}  // namespace vantro
