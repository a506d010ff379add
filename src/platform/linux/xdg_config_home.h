// The user's configuration folder, $XDG_CONFIG_HOME or ~/.config.
#pragma once

#include <glib.h>

#include <cstdlib>
#include <string>

namespace vantro {

// Read at each call rather than through g_get_user_config_dir(), which keeps
// the first value it saw for the life of the process.
inline std::string xdg_config_home() {
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  if (configured && configured[0] == '/') return configured;
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : g_get_home_dir()) + "/.config";
}

}  // namespace vantro
