/*
 * Keeps the last state of each source and reports a change only on the edge that matters, which
 * on_world_change then passes to the page as a refresh with its reason.
 */
#include "shell/world_changes.h"

#include "registry/names.h"
#include "tray/tray_model.h"

namespace vantro {

const char* world_change_name(WorldChange change) {
  switch (change) {
    case WorldChange::resumed:
      return "resume";
    case WorldChange::network_back:
      return "network";
    case WorldChange::unlocked:
      return "unlock";
  }
  return "";
}

std::optional<WorldChange> WorldChangeFilter::sleep_reported(bool going_to_sleep) {
  const bool was_asleep = asleep_;
  asleep_ = going_to_sleep;
  // asleep_ starts as false, so a first report of false yields nothing; true, true, false yields
  // one resume, at the last report.
  if (was_asleep && !going_to_sleep) return WorldChange::resumed;
  return std::nullopt;
}

std::optional<WorldChange> WorldChangeFilter::network_reported(bool available) {
  const std::optional<bool> before = network_;
  network_ = available;
  // An empty `before` marks the first report: starting with true yields nothing, while false
  // followed by true yields network_back.
  if (before.has_value() && !*before && available) return WorldChange::network_back;
  return std::nullopt;
}

std::optional<WorldChange> WorldChangeFilter::lock_reported(bool locked) {
  const std::optional<bool> before = locked_;
  locked_ = locked;
  // Same rule with the opposite edge: true followed by false is an unlock, a first false is not.
  if (before.has_value() && *before && !locked) return WorldChange::unlocked;
  return std::nullopt;
}

void on_world_change(AppHandle& app, TrayClockState& clock, WorldChange change, std::int64_t monotonic_ms) {
  // The ticker would notice within a second; the time a user sees on waking is shown now.
  if (change == WorldChange::resumed && app.tray) app.tray->show_time(counted_text(clock, monotonic_ms));
  if (app.events) app.events->emit(event::refresh_now, event::refresh_now_payload(world_change_name(change)));
}

}  // namespace vantro
