/*
 * Keeps yes-or-no tray choices in an ini file under the user's configuration folder. The load and
 * save calls fix one key and pass it to a general reader and writer, which open the file afresh on
 * each call and cache nothing.
 */
#include "platform/linux/tray/time_in_icon_file.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "base/build_facts.h"
#include "base/c_ptr.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/xdg_config_home.h"

namespace vantro {

namespace {

using KeyFile = CPtr<GKeyFile, g_key_file_unref>;
constexpr char kGroup[] = "Tray";
constexpr char kKey[] = "ShowTimeInIcon";

}  // namespace

std::string TimeInIconFile::path() { return xdg_config_home() + "/" + build::data_folder + "/tray.ini"; }

// A missing file, a missing key and a value that is not a boolean all give nullopt, so a caller
// can tell "no choice stored" from false.
std::optional<bool> read_tray_choice(const char* key) {
  KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), TimeInIconFile::path().c_str(), G_KEY_FILE_NONE, nullptr))
    return std::nullopt;
  GError* raw = nullptr;
  const bool value = g_key_file_get_boolean(file.get(), kGroup, key, &raw);
  const GErrorPtr error(raw);
  if (error) return std::nullopt;
  return value;
}

void write_tray_choice(const char* key, bool value) {
  const std::string file_path = TimeInIconFile::path();
  KeyFile file(g_key_file_new());
  // Other keys a later version may keep there stay.
  (void)g_key_file_load_from_file(file.get(), file_path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  g_key_file_set_boolean(file.get(), kGroup, key, value);
  GCharPtr folder(g_path_get_dirname(file_path.c_str()));
  // Mode 0700 keeps newly created folders private to the user. If the folder cannot be made, the
  // choice is dropped silently.
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) return;
  (void)g_key_file_save_to_file(file.get(), file_path.c_str(), nullptr);
}

std::optional<bool> TimeInIconFile::load() { return read_tray_choice(kKey); }

void TimeInIconFile::save(bool show_time_in_icon) { write_tray_choice(kKey, show_time_in_icon); }

}  // namespace vantro
