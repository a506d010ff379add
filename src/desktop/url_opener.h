// Opening a web address in the user's default browser
// (platform/linux/desktop/gio_url_opener.h on Linux).
#pragma once

#include <string>

#include "base/result.h"

namespace vantro {

/** Opens a URL in the user's default browser. */
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Result<void> open(const std::string& url) = 0;
};

}  // namespace vantro
