// Which URLs the HTTP facility may reach: https on the service domain or its
// staging domain, or any subdomain of either, on the configured port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/http_policy.h"

namespace vantro {

/** The parts of an allowed URL the HTTP client needs. */
struct AllowedUrl {
  /** Lower-case host name. */
  std::string host;
  int port = 443;
};

/**
 * Parses `url` with libcurl's URL parser and checks it against the policy.
 * Anything the parser would normalise in the authority (percent-encoding,
 * numeric host forms, upper case aside) is refused rather than trusted, so
 * the host that is checked is the host that is contacted.
 */
std::optional<AllowedUrl> check_url(std::string_view url, const HttpPolicy& policy);

/** `text` with ASCII letters in lower case (host names, header names). */
std::string ascii_lower(std::string_view text);

inline bool url_allowed(std::string_view url, const HttpPolicy& policy) {
  return check_url(url, policy).has_value();
}

}  // namespace vantro
