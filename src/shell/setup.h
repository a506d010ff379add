// The setup hook: what runs once the event loop is ready and the panel
// window exists, in a fixed order.
#pragma once

#include <functional>

#include "shell/app_handle.h"
#include "base/result.h"

namespace vantro {

/** The platform's parts of the setup, called by `setup_shell` in order. */
struct SetupSteps {
  /**
   * Everywhere: builds the status-item menu (its login check mark starting
   * at `login_on`) and the status item.
   */
  std::function<Result<void>(bool login_on)> build_status_item;
  /**
   * Everywhere: hides the panel when it loses focus, and the like; only
   * called when a panel window exists.
   */
  std::function<void()> attach_panel_handlers;
  /** On macOS: no Dock presence; failures are ignored. */
  std::function<void()> set_accessory_policy;
  /** Everywhere: starts the tray ticker thread. */
  std::function<Result<void>()> start_ticker;
};

/**
 * Runs the setup: login-item query (a failure counts as off), status item and
 * menu, panel focus handling, accessory policy, ticker. A failure of the
 * status item or the ticker ends start-up.
 */
Result<void> setup_shell(AppHandle& app, const SetupSteps& steps);

}  // namespace vantro
