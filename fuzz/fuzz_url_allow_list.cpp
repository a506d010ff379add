// The URL allow-list, fed arbitrary text. Checks: an allowed URL is https, on
// the configured port, and its host (as libcurl will contact it) is the
// service domain or the staging domain or a subdomain of either.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/url_allow_list.h"

#include "fuzz_check.h"

namespace {

using namespace vantro;

bool under(const std::string& host, const std::string& domain) {
  return host == domain || (host.size() > domain.size() + 1 && host.ends_with("." + domain));
}

std::string curl_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || !raw) return "";
  std::string text(raw);
  curl_free(raw);
  return text;
}

void check_against(std::string_view url, const HttpPolicy& policy) {
  const auto allowed = check_url(url, policy);
  if (!allowed) return;
  CHECK(allowed->port == policy.port.value_or(443));
  CHECK(under(allowed->host, policy.serviceDomain) || under(allowed->host, policy.stagingDomain));
  for (char c : allowed->host) CHECK((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.');

  // What libcurl will connect to, read independently.
  CURLU* parsed = curl_url();
  CHECK(parsed);
  const std::string text(url);
  CHECK(curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK);
  CHECK(curl_part(parsed, CURLUPART_SCHEME) == "https");
  std::string host = curl_part(parsed, CURLUPART_HOST);
  for (char& c : host) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  CHECK(host == allowed->host);
  CHECK(curl_part(parsed, CURLUPART_PORT, CURLU_DEFAULT_PORT) == std::to_string(allowed->port));
  CHECK(curl_part(parsed, CURLUPART_USER).empty() && curl_part(parsed, CURLUPART_PASSWORD).empty());
  curl_url_cleanup(parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const HttpPolicy development{"vantro.localhost", "staging.vantro.localhost", 18443};
  static const HttpPolicy production{"vantro.com", "staging.vantro.com", std::nullopt};
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  check_against(url, development);
  check_against(url, production);
  return 0;
}
