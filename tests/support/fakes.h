// Fakes of the platform adapters that every part of the shell reaches:
// the UI queue and the keyring. The tray's own fakes are in tray_fakes.h.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/build_facts.h"
#include "desktop/url_opener.h"
#include "common/ui_queue.h"
#include "vault/keyring.h"

namespace vantro::testing_fakes {

/**
 * Holds posted work, from any thread, until the test runs it as the UI
 * thread would. Closed, it drops what waits and whatever comes later.
 */
class FakeUiQueue : public ClosableUiQueue {
 public:
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    work_.push_back(std::move(work));
    ready_.notify_one();
  }
  void close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    work_.clear();
  }

  /** Runs what was posted, and what that posts, until nothing waits. */
  void run_all() {
    while (auto work = take()) (*work)();
  }
  /** Runs posted work as it comes until `done` holds or the time is up; answers `done()`. */
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::unique_lock lock(mutex_);
      // Short waits, so conditions outside the queue (a server's log) are seen too.
      if (!ready_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !work_.empty(); })) continue;
      auto work = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      work();
    }
    return true;
  }
  /** Runs posted work as it comes for the whole span. */
  void run_for(std::chrono::milliseconds span) {
    run_until([] { return false; }, span);
  }

  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return work_.size();
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  std::optional<std::function<void()>> take() {
    std::lock_guard lock(mutex_);
    if (work_.empty()) return std::nullopt;
    auto work = std::move(work_.front());
    work_.pop_front();
    return work;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> work_;
  bool closed_ = false;
};

/** A URL opener that records what it was asked to open. */
class RecordingOpener : public UrlOpener {
 public:
  Result<void> open(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  std::vector<std::string> opened;
};

/** An in-memory keyring that can also be told to fail. */
class FakeKeyring : public Keyring {
 public:
  Result<std::optional<std::string>> read(const std::string& service, const std::string& account) override {
    if (failure) return fail(*failure);
    auto it = items.find({service, account});
    if (it == items.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  Result<void> write(const std::string& service, const std::string& account,
                     const std::string& secret) override {
    if (failure) return fail(*failure);
    ++writes;
    items[{service, account}] = secret;
    return {};
  }
  Result<void> erase(const std::string& service, const std::string& account) override {
    if (failure) return fail(*failure);
    items.erase({service, account});
    return {};
  }

  /** The stored session, or null. */
  const std::string* stored() const {
    auto it = items.find({kService, kAccount});
    return it == items.end() ? nullptr : &it->second;
  }
  /** Puts a session record in place, as an earlier run would have left it. */
  void store(std::string secret) { items[{kService, kAccount}] = std::move(secret); }

  std::map<std::pair<std::string, std::string>, std::string> items;
  std::optional<std::string> failure;
  int writes = 0;

 private:
  static constexpr const char* kService = build::keyring_service;
  static constexpr const char* kAccount = "session";
};

}  // namespace vantro::testing_fakes
