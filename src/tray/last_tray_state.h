// The last clock state name the panel reported ("clocked_out" until the
// first report). set_tray_state writes it; the status-image renderer reads it
// to choose the built-in image.
#pragma once

#include <string>

#include "base/guarded_lock.h"

namespace vantro {

class LastTrayState {
 public:
  /** The name, or "clocked_out" while the lock is poisoned. */
  std::string read();
  /** Replaces the name; skipped while the lock is poisoned. */
  void replace(const std::string& state);

  GuardedLock& lock() { return lock_; }

 private:
  GuardedLock lock_;
  std::string state_ = "clocked_out";
};

/** The process-wide instance, created on first use. */
LastTrayState& last_tray_state();

}  // namespace vantro
