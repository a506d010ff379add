// A mutex that remembers when a holder failed inside it. An exception that
// leaves the critical section may have left the guarded values half-written,
// so the lock counts as poisoned from then on: later holders are told instead
// of handed the values, and each caller decides what to do instead. A
// poisoned lock is never fatal.
#pragma once

#include <mutex>

namespace vantro {

class GuardedLock {
 public:
  /**
   * Runs `work` while holding the lock. Answers false (without running it)
   * when the lock is poisoned. An exception leaving `work` poisons the lock
   * and goes on to the caller.
   */
  template <class Work>
  bool run(Work&& work) {
    std::lock_guard guard(mutex_);
    if (poisoned_) return false;
    try {
      work();
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

  /** Plain locking (BasicLockable), for readers that copy the values as they are. */
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
};

}  // namespace vantro
