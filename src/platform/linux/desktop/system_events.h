// What the system says about the world around the app, on Linux: logind's
// PrepareForSleep (suspend and resume) and the session's LockedHint (screen
// locked and unlocked) on the system bus, and GIO's network monitor.
#pragma once

#include <functional>
#include <memory>

#include "shell/world_changes.h"

namespace vantro {

class SystemEvents : public SystemWatch {
 public:
  /** Told on the UI thread with each change worth a refresh. */
  using Handler = std::function<void(WorldChange)>;

  /** Watches what it can reach; a missing system bus or logind only costs those reports. */
  explicit SystemEvents(Handler on_change);
  ~SystemEvents() override;
  SystemEvents(const SystemEvents&) = delete;
  SystemEvents& operator=(const SystemEvents&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vantro
