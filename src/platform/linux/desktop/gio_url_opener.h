// Opens https:// URLs in the user's default browser through GIO.
#pragma once

#include "desktop/url_opener.h"

namespace vantro {

class GioUrlOpener : public UrlOpener {
 public:
  /** Anything but an https:// URL is refused without launching anything. */
  Result<void> open(const std::string& url) override;
};

}  // namespace vantro
