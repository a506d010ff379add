// The operating system's push service as the push bridge sees it: asked once
// to register, it later answers with a device token or a failure, delivers
// notifications, and says when the channel behind the last token is gone.
// Every callback runs on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantro {

class PushProvider {
 public:
  struct Callbacks {
    /** A device token. */
    std::function<void(const std::vector<std::uint8_t>& token)> on_token;
    /** Registration failed; the description, or nullopt when it has none. */
    std::function<void(const std::optional<std::string>& description)> on_failed;
    /** A notification arrived. */
    std::function<void()> on_notification;
    /** On Linux (the relay): the last token's channel is gone; no push arrives until a new token. */
    std::function<void()> on_lost;
  };

  virtual ~PushProvider() = default;
  /** Asks once to register; the callbacks run on the UI thread. */
  virtual void register_for_push(Callbacks callbacks) = 0;
};

}  // namespace vantro
