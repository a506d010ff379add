/*
 * Copies one process-wide clock state in and out under its lock.
 */
#include "tray/last_tray_state.h"

namespace vantro {

ClockState LastTrayState::read() {
  // This value is returned if the lock skips the callback.
  ClockState copy = ClockState::clocked_out;
  lock_.run([&] { copy = state_; });
  return copy;
}

void LastTrayState::replace(ClockState state) {
  lock_.run([&] { state_ = state; });
}

LastTrayState& last_tray_state() {
  static LastTrayState instance;
  return instance;
}

}  // namespace vantro
