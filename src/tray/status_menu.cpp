/*
 * Makes the menu's entries from a model of the tray's state, and carries out the command behind an
 * entry's id. The ids tie the two halves together: status_menu_entries() puts them on the entries
 * and handle_menu_event() chooses by them. Commands reach the rest of the application through
 * MenuCommands, whose panel, event sink, login item and time choice may each be null.
 */
#include "tray/status_menu.h"

#include "registry/names.h"
#include "desktop/login_item.h"
#include "tray/status_item_events.h"
#include "tray/time_in_icon.h"

namespace vantro {

namespace {

using Json = nlohmann::ordered_json;

MenuEntry item(const char* id, const char* text, bool enabled = true) {
  return {MenuEntry::Kind::item, id, text, enabled, false};
}

MenuEntry separator() { return {MenuEntry::Kind::separator, "", "", true, false}; }

}  // namespace

std::string menu_status_line(ClockState state, const std::optional<RunningTime>& running) {
  // The line names the break, so its time goes without the cup.
  const auto with_time = [&](const char* caption) {
    return running ? std::string(caption) + " \u00b7 " + running->clock() : std::string(caption);
  };
  switch (state) {
    case ClockState::signed_out:
      return "Signed out";
    case ClockState::clocked_out:
      return "Clocked out";
    case ClockState::clocked_in:
      return with_time("Working");
    case ClockState::on_break:
      return with_time("On break");
  }
  return "";
}

std::string spoken_status_line(ClockState state, const std::optional<RunningTime>& running) {
  // The caption is taken without its time so that a comma, not the dot, joins the two.
  const std::string line = menu_status_line(state, std::nullopt);
  return running ? line + ", " + running->clock() : line;
}

std::optional<RunningTime> spoken_running(const MenuModel& shown, const MenuModel& now, bool open) {
  // A time that appears or disappears changes the line as much as a new state does. With the menu
  // open, a line told at 2:15:07 stays so at 2:15:08; starting a break makes it tell the new time.
  const bool same_line = shown.state == now.state && shown.running.has_value() == now.running.has_value();
  return open && same_line ? shown.spoken_running : now.running;
}

std::vector<MenuEntry> status_menu_entries(const MenuModel& model) {
  using namespace menu_ids;
  std::vector<MenuEntry> entries;
  entries.push_back(item(kStatus, ""));
  // Set on the entry just added, so both lines must come before the next push_back.
  entries.back().text = menu_status_line(model.state, model.running);
  entries.back().spoken = spoken_status_line(model.state, model.spoken_running);
  // Greys out the punches without removing them, so the menu keeps its shape while a punch is in
  // flight.
  const bool can = model.punchable;
  switch (model.state) {
    case ClockState::signed_out:
      entries.push_back(item(kSignIn, "Sign In\u2026"));
      break;
    case ClockState::clocked_out:
      entries.push_back(item(kClockIn, "Clock In", can));
      break;
    case ClockState::clocked_in:
      entries.push_back(item(kStartBreak, "Start Break\u2026", can));
      entries.push_back(item(kClockOut, "Clock Out\u2026", can));
      break;
    case ClockState::on_break:
      entries.push_back(item(kEndBreak, "End Break\u2026", can));
      entries.push_back(item(kClockOut, "Clock Out\u2026", can));
      break;
  }
  entries.push_back(item(kOpen, "Open Vantro"));
  entries.push_back(separator());
  entries.push_back(
      {MenuEntry::Kind::check_item, kToggleTimeInIcon, "Show Time in Icon", true, model.time_in_icon});
  entries.push_back({MenuEntry::Kind::check_item, kToggleLogin, "Open at Login", true, model.login_on});
  entries.push_back(separator());
  entries.push_back(item(kQuit, "Quit Vantro"));
  return entries;
}

bool menu_shape_equal(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b) {
  // Equal sizes keep b[i] in range below. Texts and marks are not compared: a tick leaves the
  // shape equal, while going from work to a break changes an id and does not.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].id != b[i].id) return false;
  return true;
}

void handle_menu_event(MenuCommands& commands, const std::string& id) {
  using namespace menu_ids;
  const auto tell = [&](const char* name, const Json& payload) {
    if (commands.events()) commands.events()->emit(name, payload);
  };
  const auto confirm = [&](const char* action) {
    // Told first, so the panel's first picture already asks.
    tell(event::tray_confirm, event::tray_confirm_payload(action));
    show_panel_near_item(commands.panel(), commands.events(), commands.positioner());
  };
  if (id == kQuit) {
    commands.quit(0);
  } else if (id == kToggleLogin) {
    LoginItem* login_item = commands.login_item();
    if (!login_item) return;
    auto enabled = login_item->is_enabled();
    // The outcome is not shown: the mark is read from the system again at the next start.
    if (enabled.ok() && enabled.value())
      (void)login_item->disable();
    else
      (void)login_item->enable();
  } else if (id == kToggleTimeInIcon) {
    if (TimeInIconChoice* choice = commands.time_in_icon()) choice->toggle();
  } else if (id == kClockIn) {
    // Clocking in needs no confirmation, so the panel is told but not opened.
    tell(event::tray_punch, event::tray_punch_payload("in"));
  } else if (id == kClockOut) {
    confirm("out");
  } else if (id == kStartBreak) {
    confirm("break/start");
  } else if (id == kEndBreak) {
    confirm("break/end");
  } else if (id == kStatus || id == kSignIn || id == kOpen) {
    // These need no word to the panel beforehand. An id that matches no branch ends here with
    // nothing done.
    show_panel_near_item(commands.panel(), commands.events(), commands.positioner());
  }
}

}  // namespace vantro
