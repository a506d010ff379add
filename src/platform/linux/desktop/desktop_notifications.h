// Desktop notifications on Linux: the freedesktop Notifications interface
// on the session bus, with the desktop entry's id so that desktops group
// them under the app. A notification's buttons come back as action ids.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/notifier.h"
#include "registry/names.h"

namespace vantro {

class DesktopNotifier : public Notifier {
 public:
  /** Told on the UI thread with the id of the action a user picked on one of our notifications. */
  using ActionHandler = std::function<void(const std::string& action_id)>;

  /** Null when there is no session bus. */
  static std::unique_ptr<DesktopNotifier> create(std::string app_name, std::string desktop_entry,
                                                 ActionHandler on_action);
  ~DesktopNotifier() override;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  /** Sent without waiting; a notification server that is missing or fails is only noted on standard error. */
  Result<void> notify(const std::string& tag, const std::string& title,
                      const std::vector<NotificationAction>& actions) override;

  struct State;

 private:
  explicit DesktopNotifier(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vantro
