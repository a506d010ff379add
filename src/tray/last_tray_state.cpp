#include "tray/last_tray_state.h"

namespace vantro {

std::string LastTrayState::read() {
  std::string copy = "clocked_out";
  lock_.run([&] { copy = state_; });
  return copy;
}

void LastTrayState::replace(const std::string& state) {
  lock_.run([&] { state_ = state; });
}

LastTrayState& last_tray_state() {
  static LastTrayState instance;
  return instance;
}

}  // namespace vantro
