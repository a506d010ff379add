/*
 * Computes the running-time text and the sleep until it next changes, and drives both from a
 * background thread. run_ticker alternates sleeping and ticking; a tick reads the shared clock
 * values under their lock, compares the text with the last one posted, and leaves the tray update
 * to the UI queue. TickerThread owns the ticker and its thread; the UI queue, event sink, clock
 * and tray are held by reference, so they must outlive it.
 */
#include "tray/tray_ticker.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "registry/names.h"

namespace vantro {

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::uint64_t kTicksPerWakePoll = 10;

// now − anchor + earlier without overflow for any 64-bit inputs.
std::int64_t elapsed_ms(std::int64_t nowMs, std::int64_t anchorMs, std::int64_t earlierMs) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t since_anchor = 0;
  // A difference overflows only when the signs differ: with a negative anchor the true result lies
  // above the maximum, otherwise below the minimum, so it is clamped to that end. Without
  // overflow, now 10000, anchor 4000 and earlier 500 give 6500.
  if (__builtin_sub_overflow(nowMs, anchorMs, &since_anchor)) since_anchor = anchorMs < 0 ? kMax : kMin;
  std::int64_t elapsed = 0;
  if (__builtin_add_overflow(since_anchor, earlierMs, &elapsed)) elapsed = earlierMs < 0 ? kMin : kMax;
  return elapsed;
}

}  // namespace

std::string format_running_time(std::int64_t elapsedMs, bool onBreak) {
  return RunningTime::after(elapsedMs, onBreak).text();
}

std::optional<std::string> running_time_text(const TrayClockValues& values,
                                             const std::function<std::int64_t()>& now_ms) {
  if (!values.running) return std::nullopt;
  // Strictly greater, so the text still shows at the deadline itself; ms_to_next_tick makes the
  // same test.
  if (values.freshUntilMs > 0 && now_ms() > values.freshUntilMs) return std::nullopt;
  return format_running_time(elapsed_ms(now_ms(), values.anchorMs, values.earlierMs), values.onBreak);
}

std::int64_t ms_to_next_tick(const TrayClockValues& values, std::int64_t now_ms) {
  if (!values.running || (values.freshUntilMs > 0 && now_ms > values.freshUntilMs)) return kMsPerSecond;
  std::int64_t into_second = elapsed_ms(now_ms, values.anchorMs, values.earlierMs) % kMsPerSecond;
  // The remainder takes the sign of the elapsed time: -300 becomes 700, which leaves 300 ms to
  // zero. An elapsed 6500 leaves 500, and an exact second leaves a full 1000.
  if (into_second < 0) into_second += kMsPerSecond;
  // With 500 ms left in the second but 200 to the deadline, the wait becomes 201; at the deadline
  // itself it is 1, so it never reaches zero.
  std::int64_t wait = kMsPerSecond - into_second;
  // The text goes blank one millisecond past the deadline.
  if (values.freshUntilMs > 0 && values.freshUntilMs - now_ms < wait) wait = values.freshUntilMs - now_ms + 1;
  return wait;
}

TrayTicker::TrayTicker(UiQueue& ui, EventSink& events, TrayClockState& clock, TrayModel& tray,
                       std::function<std::int64_t()> monotonic_ms)
    : ui_(ui), events_(events), clock_(clock), tray_(tray), monotonic_ms_(std::move(monotonic_ms)) {}

std::int64_t TrayTicker::tick() {
  ++ticks_;
  // Done before the lock is taken, so polls go on even when the clock values cannot be read.
  if (ticks_ % kTicksPerWakePoll == 0) {
    EventSink* events = &events_;
    ui_.post([events] { events->emit(event::wake_poll, event::wake_poll_payload()); });
  }

  std::optional<std::string> text;
  std::int64_t wait = kMsPerSecond;
  if (!clock_.lock.run([&] {
        auto service_now = [this] { return service_time_ms(clock_.values, monotonic_ms_()); };
        text = running_time_text(clock_.values, service_now);
        wait = ms_to_next_tick(clock_.values, service_now());
      }))
    return wait;

  std::string shown = text.value_or("");
  // Empty stands for no count, and last_shown_ starts empty: an idle ticker posts no text, and the
  // end of a count posts none once.
  if (shown == last_shown_) return wait;
  last_shown_ = shown;
  TrayModel* tray = &tray_;
  ui_.post([tray, text] { tray->show_time(text); });
  return wait;
}

void run_ticker(TrayTicker& ticker, const std::function<bool(std::int64_t)>& sleep_ms) {
  std::int64_t wait = kMsPerSecond;
  while (sleep_ms(wait)) {
    try {
      wait = ticker.tick();
    } catch (const std::exception&) {
      wait = kMsPerSecond;
      // Only an allocation can fail inside a tick; the lock it held is now
      // poisoned and later ticks still ask for event::wake_poll.
    }
  }
}

struct TickerThread::Impl {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_ptr<TrayTicker> ticker;
  // Declared last, so destroyed first: the thread is joined before the ticker, condition variable
  // and mutex it uses go away.
  std::jthread thread;

  // A relative sleep on the steady clock: a wake-up before the deadline
  // (spurious or not) goes back to sleep for the time that remains. Only a
  // stop request ends it early.
  bool sleep_for(std::stop_token stop, std::int64_t ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock guard(mutex);
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline)
      wake.wait_until(guard, stop, deadline, [] { return false; });
    return !stop.stop_requested();
  }
};

TickerThread::TickerThread() : impl_(std::make_unique<Impl>()) {}

TickerThread::~TickerThread() {
  if (impl_->thread.joinable()) {
    impl_->thread.request_stop();
    impl_->thread.join();
  }
}

Result<void> TickerThread::start(UiQueue& ui, EventSink& events, TrayClockState& clock, TrayModel& tray) {
  // After a failed spawn the thread is not joinable, so start can be tried again.
  if (impl_->thread.joinable()) return {};
  impl_->ticker = std::make_unique<TrayTicker>(ui, events, clock, tray, monotonic_clock_ms);
  try {
    Impl* impl = impl_.get();
    impl_->thread = std::jthread([impl](std::stop_token stop) {
      run_ticker(*impl->ticker, [impl, stop](std::int64_t ms) { return impl->sleep_for(stop, ms); });
    });
  } catch (const std::system_error&) {
    return fail("failed to spawn thread");
  }
  return {};
}

}  // namespace vantro
