// The tray ticker: once a second it turns the shared clock values into the
// running-time text and has the status item redrawn on the UI thread when the
// text changed; every tenth tick it asks the panel to poll ("wake-poll").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/app_handle.h"
#include "lib/result.h"
#include "tray/tray_clock.h"

namespace vantro {

/** H:MM:SS (hours unbounded), behind the coffee-cup prefix "☕ " on a break. */
std::string format_running_time(std::int64_t elapsedMs, bool onBreak);

/**
 * The text the status item shows for these values at `now_ms`, or none when
 * no count runs or the values are stale. `now_ms` is read for the deadline
 * check and again for the elapsed time.
 */
std::optional<std::string> running_time_text(const TrayClockValues& values,
                                             const std::function<std::int64_t()>& now_ms);

/** The ticker's memory and one step of its loop; used by one thread only. */
class TrayTicker {
 public:
  TrayTicker(AppHandle& app, TrayClockState& clock, std::function<std::int64_t()> now_ms);

  /** Everything after the one-second sleep. */
  void tick();

 private:
  AppHandle& app_;
  TrayClockState& clock_;
  std::function<std::int64_t()> now_ms_;
  std::uint64_t ticks_ = 0;
  std::string last_shown_;
};

/** Runs `ticker.tick()` after every sleep until `sleep_one_second` answers false (stop). */
void run_ticker(TrayTicker& ticker, const std::function<bool()>& sleep_one_second);

/**
 * The ticker on its own thread, ticking on the wall clock. Stopped and joined
 * when destroyed, so it never outlives the state it reads.
 */
class TickerThread {
 public:
  TickerThread();
  ~TickerThread();
  TickerThread(const TickerThread&) = delete;
  TickerThread& operator=(const TickerThread&) = delete;

  /** Starts the thread once; a second call does nothing. */
  Result<void> start(AppHandle& app, TrayClockState& clock);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantro
