// The setup hook: what runs once the event loop is ready and the panel
// window exists, in a fixed order.
#pragma once

#include <functional>

#include "facilities/app_handle.h"
#include "base/result.h"

namespace vantro {

/** The platform's parts of the setup: `setup_shell` runs the status item and
 * the ticker; the shell attaches the panel's handlers once the panel exists. */
struct SetupSteps {
  /**
   * Everywhere: builds the status-item menu (its login check mark starting
   * at `login_on`) and the status item.
   */
  std::function<Result<void>(bool login_on)> build_status_item;
  /**
   * Everywhere: hides the panel when it loses focus, and the like; called
   * once the panel window exists.
   */
  std::function<void()> attach_panel_handlers;
  /** Everywhere: starts the tray ticker thread. */
  std::function<Result<void>()> start_ticker;
};

/**
 * Runs the setup: login-item query (a failure counts as off), status item and
 * menu, ticker. A failure of the status item or the ticker ends start-up.
 */
Result<void> setup_shell(AppHandle& app, const SetupSteps& steps);

}  // namespace vantro
