#include "platform/linux/desktop/gio_url_opener.h"

#include <gio/gio.h>

#include <algorithm>

#include "platform/linux/glib_ptr.h"

namespace vantro {

Result<void> GioUrlOpener::open(const std::string& url) {
  // Refuses spaces and control characters; bytes from 0x80 up pass here and are left to
  // g_uri_is_valid.
  const bool printable = std::all_of(url.begin(), url.end(), [](unsigned char c) { return c > 0x20 && c != 0x7f; });
  if (!url.starts_with("https://") || url.size() == 8 || !printable ||
      !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr))
    return fail("only https:// URLs are opened in the browser");
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    const GErrorPtr error(raw);
    return fail(error->message);
  }
  return {};
}

}  // namespace vantro
