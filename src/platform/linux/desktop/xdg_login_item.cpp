/*
 * Starts the program at login through a desktop entry in the user's autostart folder. The file
 * itself is the only record of the setting: is_enabled reads it, enable writes it anew and disable
 * deletes it. The command in the entry ends in an argument that marks a start at login, and
 * mark_login_start rewrites an enabled entry that lacks it.
 */
#include "platform/linux/desktop/xdg_login_item.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/c_ptr.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/xdg_config_home.h"

namespace vantro {

namespace {

using KeyFile = CPtr<GKeyFile, g_key_file_unref>;

// Takes ownership of the error and frees it after copying the message; raw must not be null.
std::string take_error(GError* raw) {
  const GErrorPtr error(raw);
  return error->message;
}

constexpr char kLoginArgument[] = "--at-login";

// Resolves the running program's path through /proc; a failure gives an empty string, which enable
// refuses.
std::string own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace

// Quotes a path as one Exec argument. /opt/My App/100% becomes "/opt/My App/100%%": the space
// calls for the quotes, and the percent sign is doubled because a single one starts a field code.
std::string desktop_exec_argument(const std::string& path) {
  // Characters that make the Desktop Entry spec require quoting.
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string escaped;
  bool quote = false;
  for (char c : path) {
    if (kReserved.find(c) != std::string_view::npos) quote = true;
    if (c == '%') {
      escaped += "%%";
    } else if (c == '"' || c == '`' || c == '$' || c == '\\') {
      // These four characters keep a special meaning even inside double quotes, so each gets a
      // backslash; all four are in kReserved, so the quotes are added as well.
      escaped += '\\';
      escaped += c;
    } else {
      escaped += c;
    }
  }
  return quote ? "\"" + escaped + "\"" : escaped;
}

XdgLoginItem::XdgLoginItem(const Identity& identity, std::string executable)
    : file_name_(identity.identifier + ".desktop"),
      product_name_(identity.productName),
      executable_(executable.empty() ? own_executable() : std::move(executable)) {}

std::string XdgLoginItem::entry_path() const { return xdg_config_home() + "/autostart/" + file_name_; }

Result<bool> XdgLoginItem::is_enabled() {
  const std::string path = entry_path();
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return false;
  KeyFile file(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &error))
    return fail("the login item cannot be read: " + take_error(error));
  // Absent keys read as FALSE; the entry is off when hidden or switched off.
  const bool hidden = g_key_file_get_boolean(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
  GError* missing = nullptr;
  const bool autostart = g_key_file_get_boolean(file.get(), G_KEY_FILE_DESKTOP_GROUP, "X-GNOME-Autostart-enabled", &missing);
  // An error means the key is absent or not a boolean; only a readable false switches the entry
  // off.
  const bool switched_off = !missing && !autostart;
  const GErrorPtr missing_owner(missing);
  return !hidden && !switched_off;
}

Result<void> XdgLoginItem::enable() {
  if (executable_.empty()) return fail("the login item cannot name this program's executable");
  const std::string folder = xdg_config_home() + "/autostart";
  // Also succeeds when the folder already exists; 0700 applies just to folders created here.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return fail("the autostart folder cannot be created: " + std::string(std::strerror(errno)));

  // Starts from an empty key file, so keys from an earlier entry are not carried over.
  KeyFile file(g_key_file_new());
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_NAME, product_name_.c_str());
  // set_string adds the file-level escapes on top of the Exec quoting.
  const std::string command = desktop_exec_argument(executable_) + " " + kLoginArgument;
  // A backslash in the path is thus escaped twice: the quoting makes it two, and the key file
  // stores four.
  g_key_file_set_string(file.get(), group, G_KEY_FILE_DESKTOP_KEY_EXEC, command.c_str());
  g_key_file_set_boolean(file.get(), group, "X-GNOME-Autostart-enabled", TRUE);
  gsize length = 0;
  const GCharPtr contents(g_key_file_to_data(file.get(), &length, nullptr));
  GError* error = nullptr;
  // Written to a temporary file and renamed over the entry.
  const gboolean written =
      g_file_set_contents(entry_path().c_str(), contents.get(), static_cast<gssize>(length), &error);
  if (!written) return fail("the login item cannot be written: " + take_error(error));
  return {};
}

void XdgLoginItem::mark_login_start() {
  const auto enabled = is_enabled();
  // An entry that is missing, switched off or unreadable is left alone, so this never turns the
  // login item on.
  if (!enabled.ok() || !enabled.value()) return;
  KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), entry_path().c_str(), G_KEY_FILE_NONE, nullptr)) return;
  // Reading undoes the file-level escapes, so the suffix is compared with the command as enable
  // composed it. Without an Exec key the result is null and the entry is rewritten.
  const GCharPtr command(
      g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
  // The leading space makes the argument count only as a separate word.
  if (command && g_str_has_suffix(command.get(), (std::string(" ") + kLoginArgument).c_str())) return;
  (void)enable();
}

Result<void> XdgLoginItem::disable() {
  const std::string path = entry_path();
  // A file that is already gone counts as success, so disabling twice is fine.
  if (std::remove(path.c_str()) != 0 && errno != ENOENT)
    return fail("the login item cannot be removed: " + std::string(std::strerror(errno)));
  return {};
}

}  // namespace vantro
