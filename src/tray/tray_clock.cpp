#include "tray/tray_clock.h"

namespace vantro {

Result<void> set_tray_clock(TrayClockState& clock, bool running, bool onBreak, std::int64_t anchorMs,
                            std::int64_t earlierMs, std::int64_t freshUntilMs) {
  std::lock_guard guard(clock.lock);
  clock.values = TrayClockValues{running, onBreak, anchorMs, earlierMs, freshUntilMs};
  return {};
}

// Placeholder until the status item lands: the state is accepted and not shown.
Result<void> set_tray_state(AppHandle&, TrayClockState&, const std::string&, const std::string&,
                            const std::optional<std::string>&) {
  return {};
}

}  // namespace vantro
