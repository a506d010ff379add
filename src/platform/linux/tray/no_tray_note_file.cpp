#include "platform/linux/tray/no_tray_note_file.h"

#include <glib.h>

#include <string>

#include "base/c_ptr.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/tray/time_in_icon_file.h"

namespace vantro {

namespace {

using KeyFile = CPtr<GKeyFile, g_key_file_unref>;
constexpr char kGroup[] = "Tray";
constexpr char kKey[] = "NoTrayNoteDismissed";

}  // namespace

bool no_tray_note_dismissed() {
  KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), TimeInIconFile::path().c_str(), G_KEY_FILE_NONE, nullptr))
    return false;
  GError* raw = nullptr;
  const bool dismissed = g_key_file_get_boolean(file.get(), kGroup, kKey, &raw);
  const GErrorPtr error(raw);
  return !error && dismissed;
}

void dismiss_no_tray_note() {
  const std::string file_path = TimeInIconFile::path();
  KeyFile file(g_key_file_new());
  (void)g_key_file_load_from_file(file.get(), file_path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  g_key_file_set_boolean(file.get(), kGroup, kKey, TRUE);
  GCharPtr folder(g_path_get_dirname(file_path.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) return;
  (void)g_key_file_save_to_file(file.get(), file_path.c_str(), nullptr);
}

}  // namespace vantro
