// The set-up that runs once the event loop is ready, in a fixed order.
#pragma once

#include "base/result.h"
#include "shell/shell_tray.h"

namespace vantro {

class LoginItem;

/**
 * The login item's state (a failure counts as off), then the tray's menu and
 * status item (its news to `listener`), then the ticker. A failure of the
 * status item or the ticker ends start-up.
 */
Result<void> setup_shell(LoginItem* login_item, ShellTray& tray, StatusItemListener& listener);

}  // namespace vantro
