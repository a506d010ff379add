// The "Show Time in Icon" pick on Linux: one key in a small settings file,
// $XDG_CONFIG_HOME/vantro-desktop/tray.ini.
#pragma once

#include <optional>
#include <string>

#include "tray/time_in_icon.h"

namespace vantro {

/** One yes-or-no choice of the tray's file ("[Tray]" group); none when the file or the key is missing or unreadable. */
std::optional<bool> read_tray_choice(const char* key);
/** Keeps one choice in the tray's file (other keys stay); a failure to write is ignored. */
void write_tray_choice(const char* key, bool value);

class TimeInIconFile : public TimeInIconStore {
 public:
  std::optional<bool> load() override;
  void save(bool show_time_in_icon) override;

  /** The file's path, read from the environment at each call. */
  static std::string path();
};

}  // namespace vantro
