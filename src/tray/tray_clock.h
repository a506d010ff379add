// The tray clock: the counting anchor the panel sends, shared by the UI
// thread and the ticker thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "lib/app_handle.h"
#include "lib/result.h"

namespace vantro {

struct TrayClockValues {
  bool running = false;
  bool onBreak = false;
  std::int64_t anchorMs = 0;
  std::int64_t earlierMs = 0;
  std::int64_t freshUntilMs = 0;
};

/** One per process; the lock is held only to copy or replace the values. */
struct TrayClockState {
  std::mutex lock;
  TrayClockValues values;
};

Result<void> set_tray_clock(TrayClockState& clock, bool running, bool onBreak, std::int64_t anchorMs,
                            std::int64_t earlierMs, std::int64_t freshUntilMs);

Result<void> set_tray_state(AppHandle& app, TrayClockState& clock, const std::string& state,
                            const std::string& tooltip, const std::optional<std::string>& title);

}  // namespace vantro
