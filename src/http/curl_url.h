// libcurl's URL parser, owned: the HTTP rules parse and rebuild URLs with it
// (no transfers are made here).
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "base/c_ptr.h"

namespace vantro {

using UrlHandle = CPtr<CURLU, curl_url_cleanup>;
using CurlText = CPtr<char, curl_free>;

/** One part of a parsed URL as text; nullopt when the URL has no such part. */
inline std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
  CurlText owned(raw);
  return std::string(raw);
}

}  // namespace vantro
