// The tray ticker: once a second it turns the shared clock values into the
// running-time text and has the status item redrawn on the UI thread when the
// text changed; every tenth tick it asks the panel to poll (event::wake_poll).
// While a count runs it wakes on the running time's second boundaries, so
// each wake-up produces exactly one new text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "common/event_sink.h"
#include "common/ui_queue.h"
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

/**
 * How long the ticker sleeps after a tick at `now_ms`: to the next second
 * boundary of the running time (where its text changes) or to the instant the
 * count goes stale, whichever is first; one second when no count is shown.
 * Always 1 to 1000 ms.
 */
std::int64_t ms_to_next_tick(const TrayClockValues& values, std::int64_t now_ms);

/** The ticker's memory and one step of its loop; used by one thread only. */
class TrayTicker {
 public:
  /**
   * Tells `tray` each new text and asks for polls through `events`, both on
   * the UI thread by `ui`; `monotonic_ms` reads the clock the service's
   * time is counted on (`monotonic_clock_ms`).
   */
  TrayTicker(UiQueue& ui, EventSink& events, TrayClockState& clock, TrayModel& tray,
             std::function<std::int64_t()> monotonic_ms);

  /** Everything after a sleep; answers how long to sleep before the next tick (`ms_to_next_tick`). */
  std::int64_t tick();

 private:
  UiQueue& ui_;
  EventSink& events_;
  TrayClockState& clock_;
  TrayModel& tray_;
  std::function<std::int64_t()> monotonic_ms_;
  std::uint64_t ticks_ = 0;
  std::string last_shown_;
};

/**
 * Sleeps one second, then runs `ticker.tick()` after every sleep, each sleep
 * as long as the previous tick asked, until `sleep_ms` answers false (stop).
 */
void run_ticker(TrayTicker& ticker, const std::function<bool(std::int64_t)>& sleep_ms);

/**
 * The ticker on its own thread, counting on the monotonic clock. Stopped and joined
 * when destroyed, so it never outlives the state it reads.
 */
class TickerThread {
 public:
  TickerThread();
  ~TickerThread();
  TickerThread(const TickerThread&) = delete;
  TickerThread& operator=(const TickerThread&) = delete;

  /** Starts the thread once; a second call does nothing. */
  Result<void> start(UiQueue& ui, EventSink& events, TrayClockState& clock, TrayModel& tray);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantro
