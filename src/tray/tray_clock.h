// The tray clock: the counting anchor the panel sends, shared by the UI
// thread and the ticker thread. Every instant here is the service's time,
// which the machine's wall clock may disagree with (or jump away from): the
// shell counts it on its monotonic clock from the service time the panel
// last told it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/guarded_lock.h"
#include "base/result.h"
#include "registry/names.h"
#include "tray/tray_model.h"

namespace vantro {

struct TrayClockValues {
  bool running = false;
  bool onBreak = false;
  std::int64_t anchorMs = 0;
  std::int64_t earlierMs = 0;
  /** After this instant a running count is no longer shown; 0 or less: no deadline. */
  std::int64_t freshUntilMs = 0;
  /** The service's time is the monotonic clock's reading plus this. */
  std::int64_t serviceShiftMs = 0;
};

/** The service's time at the monotonic clock's reading `monotonicMs`. */
inline std::int64_t service_time_ms(const TrayClockValues& values, std::int64_t monotonicMs) {
  return monotonicMs + values.serviceShiftMs;
}

/** One per process; the lock is held only to copy or replace the values. */
struct TrayClockState {
  GuardedLock lock;
  TrayClockValues values;
};

/** How long parameters without a deadline of their own stay fresh. */
inline constexpr std::int64_t kDefaultFreshnessMs = 300000;

/**
 * Milliseconds on a clock that setting the wall clock does not move and that
 * keeps counting while the machine sleeps; its origin means nothing.
 */
std::int64_t monotonic_clock_ms();

/**
 * Stores what the panel sent; `serviceNowMs` is the service's time as the
 * panel sent it, from which the shell counts on by itself.
 */
Result<void> set_tray_clock(TrayClockState& clock, bool running, bool onBreak, std::int64_t anchorMs,
                            std::int64_t earlierMs, std::int64_t freshUntilMs, std::int64_t serviceNowMs);

/** As above, with `received.serviceShiftMs` set and the service's current time given. */
Result<void> set_tray_clock_at(TrayClockState& clock, const TrayClockValues& received, std::int64_t nowMs);

/**
 * The running time at the monotonic reading `monotonicMs`, written as the
 * ticker writes it (so the two never take turns); none while no fresh
 * count runs.
 */
std::optional<std::string> counted_text(TrayClockState& clock, std::int64_t monotonicMs);

/**
 * Records the state, then, when there is a tray, tells it the running time
 * now and the tooltip and title (its item redraws). Fails only when the
 * item's tooltip cannot be set.
 */
Result<void> set_tray_state(TrayModel* tray, TrayClockState& clock, ClockState state, const std::string& tooltip,
                            const std::optional<std::string>& title);

}  // namespace vantro
