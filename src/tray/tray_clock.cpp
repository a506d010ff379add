#include "tray/tray_clock.h"

#include <time.h>

#include <chrono>

#include "tray/last_tray_state.h"
#include "tray/tray_ticker.h"

namespace vantro {

std::int64_t monotonic_clock_ms() {
#ifdef CLOCK_BOOTTIME
  // Unlike the steady clock, it goes on counting through a suspend, so the
  // count is right on waking, before the panel has heard from the service.
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) == 0) return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
#endif
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Result<void> set_tray_clock(TrayClockState& clock, bool running, bool onBreak, std::int64_t anchorMs,
                            std::int64_t earlierMs, std::int64_t freshUntilMs, std::int64_t serviceNowMs) {
  const std::int64_t shift = serviceNowMs - monotonic_clock_ms();
  return set_tray_clock_at(clock, TrayClockValues{running, onBreak, anchorMs, earlierMs, freshUntilMs, shift},
                           serviceNowMs);
}

Result<void> set_tray_clock_at(TrayClockState& clock, const TrayClockValues& received, std::int64_t nowMs) {
  TrayClockValues stored = received;
  // A running count always gets a deadline, so a panel that stops
  // reporting cannot leave a time ticking for ever.
  if (stored.running && stored.freshUntilMs <= 0) stored.freshUntilMs = nowMs + kDefaultFreshnessMs;
  if (!clock.lock.run([&] { clock.values = stored; }))
    return fail("poisoned lock: another task failed inside");
  return {};
}

std::optional<std::string> counted_text(TrayClockState& clock, std::int64_t monotonicMs) {
  std::optional<std::string> counted;
  clock.lock.run([&] {
    const std::int64_t nowMs = service_time_ms(clock.values, monotonicMs);
    counted = running_time_text(clock.values, [nowMs] { return nowMs; });
  });
  return counted;
}

Result<void> set_tray_state(TrayModel* tray, TrayClockState& clock, ClockState state, const std::string& tooltip,
                            const std::optional<std::string>& title) {
  if (state == ClockState::clocked_out) clock.lock.run([&] { clock.values.running = false; });
  last_tray_state().replace(state);
  if (!tray) return {};
  return tray->set_state(tooltip, title, counted_text(clock, monotonic_clock_ms()));
}

}  // namespace vantro
