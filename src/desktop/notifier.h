// Desktop notifications (platform/linux/desktop/desktop_notifications.h on
// Linux). A notification's buttons are the registry's NotificationAction.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "registry/names.h"

namespace vantro {

/**
 * Desktop notifications. A notification with the same `tag` as an earlier
 * one replaces it; an action the user picks comes back through the handler
 * the platform layer was given, by its id.
 */
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Result<void> notify(const std::string& tag, const std::string& title,
                              const std::vector<NotificationAction>& actions) = 0;
};

}  // namespace vantro
