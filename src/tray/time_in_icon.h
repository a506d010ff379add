// Where the running time shows: beside the state icon as the item's label
// (on hosts known to draw one) or drawn into the item's picture (everywhere
// else, hosts not recognised included). The user's pick from the menu,
// once made, wins on every host and is kept across restarts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tray/tray_model.h"

namespace vantro {

/**
 * The program named by a process's /proc/PID/cmdline (NUL-separated
 * arguments): the last path component of the first argument; `comm` (the
 * kernel's short name) when the command line is empty.
 */
std::string program_name(std::string_view cmdline, std::string_view comm);

/**
 * Whether the tray host run by `program` (the process that owns the
 * StatusNotifierWatcher) draws the item's XAyatanaLabel beside its icon:
 * GNOME Shell (its AppIndicator extension) and the Ayatana and Ubuntu
 * indicator services do; any other program, or none, does not.
 */
bool host_draws_label(std::string_view program);

/** Where the user's pick is kept between runs. */
class TimeInIconStore {
 public:
  virtual ~TimeInIconStore() = default;
  /** The pick made in an earlier run; none when never made or unreadable. */
  virtual std::optional<bool> load() = 0;
  /** Keeps the pick; failures are not reported (the pick still holds for this run). */
  virtual void save(bool show_time_in_icon) = 0;
};

/**
 * The "Show Time in Icon" setting: the host's answer until the user picks,
 * then the pick. Tells the tray whenever the shown value changes.
 * UI thread only.
 */
class TimeInIconChoice {
 public:
  /** Reads an earlier pick from `store` (which may be null: nothing is kept) and tells `tray` the setting. */
  TimeInIconChoice(TimeInIconStore* store, TrayModel& tray);

  /** Whether the time is drawn in the picture now. */
  bool shown() const;
  /** Whether the user has picked (in this run or an earlier one). */
  bool picked() const { return picked_.has_value(); }

  /** The host changed: `program` owns the watcher now (empty: none, or unknown). */
  void set_host(std::string_view program);
  /** The menu's check item was clicked: the opposite of what is shown, kept from now on. */
  void toggle();

 private:
  void changed_from(bool before);

  TimeInIconStore* store_;
  std::optional<bool> picked_;
  bool host_draws_label_ = false;
  TrayModel& tray_;
};

}  // namespace vantro
