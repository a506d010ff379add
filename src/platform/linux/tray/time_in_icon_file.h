// The "Show Time in Icon" pick on Linux: one key in a small settings file,
// $XDG_CONFIG_HOME/vantro-desktop/tray.ini.
#pragma once

#include <optional>
#include <string>

#include "tray/time_in_icon.h"

namespace vantro {

class TimeInIconFile : public TimeInIconStore {
 public:
  std::optional<bool> load() override;
  void save(bool show_time_in_icon) override;

  /** The file's path, read from the environment at each call. */
  static std::string path();
};

}  // namespace vantro
