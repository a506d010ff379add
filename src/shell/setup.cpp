#include "shell/setup.h"

#include "desktop/login_item.h"

namespace vantro {

Result<void> setup_shell(AppHandle& app, const SetupSteps& steps) {
  bool login_on = false;
  if (app.login_item) {
    auto enabled = app.login_item->is_enabled();
    login_on = enabled.ok() && enabled.value();
  }
  if (steps.build_status_item) {
    auto built = steps.build_status_item(login_on);
    if (!built) return fail("cannot create the status item: " + built.error());
  }
  if (steps.start_ticker) {
    auto started = steps.start_ticker();
    if (!started) return fail("cannot start the tray ticker: " + started.error());
  }
  return {};
}

}  // namespace vantro
