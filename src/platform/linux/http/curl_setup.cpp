/*
 * Holds the libcurl setup that transfers share; options left unset here keep libcurl's defaults.
 */
#include "platform/linux/http/curl_setup.h"

#include <mutex>

namespace vantro {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlTransport::CurlTransport(const DevelopmentSettings& development) : ca_file_(development.caFile) {
  if (development.resolveToLoopback) connect_to_.reset(curl_slist_append(nullptr, "::127.0.0.1:"));
}

void CurlTransport::apply(CURL* easy) const {
  if (!ca_file_.empty()) {
    // Exactly the development CA: neither the system bundle nor its folder.
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file_.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
  if (connect_to_) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to_.get());
}

}  // namespace vantro
