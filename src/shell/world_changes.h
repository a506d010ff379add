// When the world around the app changes under it — the machine resumed
// from suspend, the network came back, the screen was unlocked — the panel
// refreshes at once instead of waiting for its next poll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/app_handle.h"
#include "tray/tray_clock.h"

namespace vantro {

enum class WorldChange { resumed, network_back, unlocked };

/** The reason as the event::refresh_now event names it: "resume", "network", "unlock". */
const char* world_change_name(WorldChange change);

/**
 * Turns the raw reports of the system into the changes worth a refresh:
 * only the edges count (a report that repeats the state changes nothing).
 */
class WorldChangeFilter {
 public:
  /** logind's PrepareForSleep: true before the suspend, false after the resume. */
  std::optional<WorldChange> sleep_reported(bool going_to_sleep);
  /** Whether the network is available (the first report only sets the start). */
  std::optional<WorldChange> network_reported(bool available);
  /** The session's lock state (the first report only sets the start). */
  std::optional<WorldChange> lock_reported(bool locked);

 private:
  std::optional<bool> network_;
  std::optional<bool> locked_;
  bool asleep_ = false;
};

/**
 * The platform's watch on suspend, network and screen lock, which reports
 * through the handler it was made with; destroying it ends the watch.
 */
class SystemWatch {
 public:
  virtual ~SystemWatch() = default;
};

/**
 * Tells the panel to refresh (event::refresh_now with the reason). After a resume
 * the status item stops showing a running time whose parameters went stale
 * while the machine slept; the refresh's answer brings it back.
 */
void on_world_change(AppHandle& app, TrayClockState& clock, WorldChange change, std::int64_t monotonic_ms);

}  // namespace vantro
