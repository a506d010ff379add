// The last clock state the panel reported (clocked out until the first
// report). set_tray_state writes it; the status-image renderer reads it to
// choose the built-in image.
#pragma once

#include "base/guarded_lock.h"
#include "registry/names.h"

namespace vantro {

class LastTrayState {
 public:
  /** The state, or clocked out while the lock is poisoned. */
  ClockState read();
  /** Replaces the state; skipped while the lock is poisoned. */
  void replace(ClockState state);

  GuardedLock& lock() { return lock_; }

 private:
  GuardedLock lock_;
  ClockState state_ = ClockState::clocked_out;
};

/** The process-wide instance, created on first use. */
LastTrayState& last_tray_state();

}  // namespace vantro
