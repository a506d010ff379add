// The status item's menu: its entries for the clock state and what a click
// on each does. The same commands answer the actions of the reminders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "registry/names.h"
#include "tray/menu_commands.h"
#include "tray/running_time.h"

namespace vantro {

struct MenuEntry {
  enum class Kind { check_item, separator, item };
  Kind kind = Kind::item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  /** What a screen reader reads for the entry, when not its text. */
  std::string spoken;

  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

struct MenuModel {
  ClockState state = ClockState::signed_out;
  /** False while a punch is in flight or the service's rate limit holds. */
  bool punchable = true;
  /** The running time; none when no count is shown. */
  std::optional<RunningTime> running;
  bool login_on = false;
  /** Whether the running time is drawn in the item's picture ("Show Time in Icon"). */
  bool time_in_icon = false;
  /** The running time the status line tells a screen reader (see spoken_running). */
  std::optional<RunningTime> spoken_running;
};

/** The top line: "Working · 2:15:07", "On break · 0:12:40", "Clocked out", "Signed out". */
std::string menu_status_line(ClockState state, const std::optional<RunningTime>& running);

/** The status line as a screen reader reads it: "Working, 2:15:07", "On break, 0:12:40", "Clocked out". */
std::string spoken_status_line(ClockState state, const std::optional<RunningTime>& running);

/**
 * The running time the status line tells a screen reader next. A screen
 * reader reads the entry it is on again whenever its name changes, and the
 * line ticks every second: while the menu stays open and the state is the
 * one last shown, it keeps what it told; otherwise the time now.
 */
std::optional<RunningTime> spoken_running(const MenuModel& shown, const MenuModel& now, bool open);

/**
 * The status line (it opens the panel, so that it can be reached and read), the punches the state allows, "Open Vantro", a
 * separator, "Show Time in Icon" (checked while the time is drawn in the
 * picture), "Open at Login" (checked when the login item is on), a
 * separator, "Quit Vantro".
 */
std::vector<MenuEntry> status_menu_entries(const MenuModel& model);

/**
 * Whether two menus have the same entries in the same order, by kind and id:
 * a menu already shown then only needs its labels, enabled states and marks
 * set.
 */
bool menu_shape_equal(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b);

/** The ids of the commands shared by the menu and the reminders' actions. */
namespace menu_ids {
inline constexpr char kStatus[] = "status";
inline constexpr char kClockIn[] = "punch-in";
inline constexpr char kStartBreak[] = "confirm-break-start";
inline constexpr char kEndBreak[] = "confirm-break-end";
inline constexpr char kClockOut[] = "confirm-out";
inline constexpr char kSignIn[] = "sign-in";
inline constexpr char kOpen[] = "open";
inline constexpr char kToggleTimeInIcon[] = "toggle-time-in-icon";
inline constexpr char kToggleLogin[] = "toggle-login";
inline constexpr char kQuit[] = "quit";
}  // namespace menu_ids

/**
 * "status", "sign-in" and "open": opens the panel; "punch-in": tells the panel to punch "in" (event::tray_punch); "confirm-out",
 * "confirm-break-start", "confirm-break-end": tells the panel to show that
 * punch's confirmation (event::tray_confirm), then opens it at the item;
 * "toggle-login": turns the login item
 * off when it is on, on when it is off or cannot be asked (the menu has
 * flipped the check mark already); "toggle-time-in-icon": the user's pick of
 * the opposite of where the time shows now, kept from then on; "quit": asks the event loop to end with
 * status 0; anything else: nothing. Without an event sink the panel still
 * opens; only what it would have been told is left out.
 */
void handle_menu_event(MenuCommands& commands, const std::string& id);

}  // namespace vantro
