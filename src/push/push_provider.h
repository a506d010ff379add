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
    std::function<void(const std::vector<std::uint8_t>& token)> on_token;
    /** The failure's description, or nullopt when it has none. */
    std::function<void(const std::optional<std::string>& description)> on_failed;
    std::function<void()> on_notification;
    /** The channel the last token belongs to is gone; no push arrives until a new token. */
    std::function<void()> on_lost;
  };

  virtual ~PushProvider() = default;
  virtual void register_for_push(Callbacks callbacks) = 0;
};

}  // namespace vantro
