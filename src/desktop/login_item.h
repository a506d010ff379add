// The per-user login item (start at login). The Linux one is an XDG
// autostart entry (platform/linux/desktop/xdg_login_item.h).
#pragma once

#include "base/result.h"

namespace vantro {

/** The per-user login item: queried, enabled and disabled. */
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual Result<void> enable() = 0;
  virtual Result<void> disable() = 0;
};

}  // namespace vantro
