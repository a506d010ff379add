/*
 * Makes the tray's parts and then sets the time running; the first step that fails returns at once
 * with its cause in the message, so no ticker starts after a failed build.
 */
#include "shell/setup.h"

#include "desktop/login_item.h"

namespace vantro {

Result<void> setup_shell(LoginItem* login_item, ShellTray& tray, StatusItemListener& listener) {
  bool login_on = false;
  if (login_item) {
    auto enabled = login_item->is_enabled();
    login_on = enabled.ok() && enabled.value();
  }
  auto built = tray.build(login_on, listener);
  if (!built) return fail("cannot create the status item: " + built.error());
  auto started = tray.start_ticker();
  if (!started) return fail("cannot start the tray ticker: " + started.error());
  return {};
}

}  // namespace vantro
