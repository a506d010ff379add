// What a status bar driven by a command shows ("vantro --status"): the
// clock state and the running time as the tray item shows them, as one plain
// line or as one line of JSON for bars that read objects. The running app
// publishes the parts; the command prints them.
#pragma once

#include <optional>
#include <string>

#include "tray/status_menu.h"

namespace vantro {

struct StatusReport {
  ClockState state = ClockState::signed_out;
  /** The running time; none when the item shows none. */
  std::optional<RunningTime> running;

  friend bool operator==(const StatusReport&, const StatusReport&) = default;
};

/** "Working 1:23:45", "On break ☕ 0:07:30", "Clocked out", "Signed out" (a state without its time: "Working"). */
std::string status_line(const StatusReport& report);

/**
 * The line as a JSON object on one line: `text` (the line), `tooltip`
 * ("Vantro: " and the menu's status line) and `class` ("signed_out",
 * "clocked_out", "working", "on_break").
 */
std::string status_json(const StatusReport& report, const std::string& product_name);

/**
 * Whether a new report is signalled to listeners: every change while
 * someone follows the report, otherwise only a change of the state (a
 * running time that ticks each second costs a bus message a second that
 * nobody reads). `last_signalled` is none before the first signal.
 */
bool report_signalled(const std::optional<StatusReport>& last_signalled, const StatusReport& report, bool followed);

}  // namespace vantro
