// State shared by the wire API, the push relay and the admin API.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "faults.h"
#include "push_hub.h"
#include "store.h"

namespace devserver {

// Per-user limit on punches in any 60-second window; 0 turns it off.
class PunchRateLimiter {
 public:
  void set_per_minute(int limit) {
    std::lock_guard lock(mutex_);
    per_minute_ = limit;
    recent_.clear();
  }

  // Counts a punch; when over the limit, counts nothing and returns the
  // whole seconds to wait.
  std::optional<int> take(std::int64_t user_id) {
    using namespace std::chrono;
    std::lock_guard lock(mutex_);
    if (per_minute_ <= 0) return std::nullopt;
    auto now = steady_clock::now();
    auto& times = recent_[user_id];
    while (!times.empty() && now - times.front() >= minutes(1)) times.pop_front();
    if (static_cast<int>(times.size()) >= per_minute_) {
      auto wait = duration_cast<milliseconds>(times.front() + minutes(1) - now).count();
      return static_cast<int>(std::max<std::int64_t>(1, (wait + 999) / 1000));
    }
    times.push_back(now);
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  int per_minute_ = 0;
  std::map<std::int64_t, std::deque<std::chrono::steady_clock::time_point>> recent_;
};

struct Service {
  explicit Service(Store& store_ref) : store(store_ref) {}

  Store& store;
  FaultTable faults;
  RequestLog requests;
  PushHub hub;
  PunchRateLimiter punch_limit;
  std::string domain = "vantro.localhost";
  int port = 0;
  std::atomic<std::int64_t> clock_offset_ms{0};

  // The service's clock in milliseconds; tests may shift it.
  std::int64_t precise_now_ms() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
           clock_offset_ms.load();
  }
  // Punches and records use whole seconds.
  std::int64_t now_ms() const { return precise_now_ms() / 1000 * 1000; }

  std::string base_url(const std::string& subdomain, const std::string& host_domain) const {
    return "https://" + subdomain + "." + host_domain + ":" + std::to_string(port);
  }
};

}  // namespace devserver
