/*
 * Builds the status bar's plain line and its JSON object from the menu's captions, so both use the
 * menu's wording, and decides whether a changed report is signalled.
 */
#include "tray/status_line.h"

#include <nlohmann/json.hpp>

namespace vantro {

std::string status_line(const StatusReport& report) {
  // The menu's caption ("Working", "Signed out"…), the time as the item shows it after a space.
  const bool counts = report.state == ClockState::clocked_in || report.state == ClockState::on_break;
  // Asked for without a time, since the menu would join it with a dot and drop the cup.
  std::string caption = menu_status_line(report.state, std::nullopt);
  return counts && report.running ? caption + " " + report.running->text() : caption;
}

bool report_signalled(const std::optional<StatusReport>& last_signalled, const StatusReport& report, bool followed) {
  if (!last_signalled) return true;
  // Unfollowed, a tick from 1:23:45 to 1:23:46 is not signalled, but starting a break is.
  return followed ? report != *last_signalled : report.state != last_signalled->state;
}

std::string status_json(const StatusReport& report, const std::string& product_name) {
  const char* css_class = "signed_out";
  switch (report.state) {
    case ClockState::signed_out:
      break;
    case ClockState::clocked_out:
      css_class = "clocked_out";
      break;
    case ClockState::clocked_in:
      css_class = "working";
      break;
    case ClockState::on_break:
      css_class = "on_break";
      break;
  }
  // The ordered type keeps the keys in the order they are added.
  nlohmann::ordered_json object;
  object["text"] = status_line(report);
  object["tooltip"] = product_name + ": " + menu_status_line(report.state, report.running);
  object["class"] = css_class;
  return object.dump();
}

}  // namespace vantro
