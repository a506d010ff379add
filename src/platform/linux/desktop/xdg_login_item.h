// The login item on Linux: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop, that starts the executable
// with the one argument "--at-login", so the program knows that the session
// is starting (and the tray may come up after it).
#pragma once

#include <string>

#include "shell/config.h"
#include "desktop/login_item.h"

namespace vantro {

class XdgLoginItem : public LoginItem {
 public:
  /** `executable` empty: this process's own executable (/proc/self/exe resolved). */
  explicit XdgLoginItem(const Identity& identity, std::string executable = {});

  Result<bool> is_enabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

  /**
   * Rewrites an enabled entry whose command lacks "--at-login" (written by
   * an earlier version); failures are ignored, as the entry still starts
   * the program.
   */
  void mark_login_start();

  /** The entry's path, read from the environment at each call. */
  std::string entry_path() const;

 private:
  std::string file_name_;
  std::string product_name_;
  std::string executable_;
};

/** `path` as one argument of a desktop entry's Exec key (quoted when needed, `%` doubled). */
std::string desktop_exec_argument(const std::string& path);

}  // namespace vantro
