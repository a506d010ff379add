// What every libcurl user here shares: the one global initialisation, owners
// for curl's handles, and the development build's transport (its CA and the
// loopback connection), set on each transfer the same way.
#pragma once

#include <curl/curl.h>

#include "base/c_ptr.h"
#include "shell/config.h"

namespace vantro {

using CurlEasy = CPtr<CURL, curl_easy_cleanup>;
using CurlMulti = CPtr<CURLM, curl_multi_cleanup>;
using CurlList = CPtr<curl_slist, curl_slist_free_all>;

/** Initialises libcurl once per process; later calls do nothing. Call before a thread uses curl. */
void init_curl_once();

/** The development build's transport settings; nothing in production. */
class CurlTransport {
 public:
  explicit CurlTransport(const DevelopmentSettings& development);

  /** Trusts exactly the development CA, if any, and connects every host to 127.0.0.1 when asked to. */
  void apply(CURL* easy) const;

 private:
  std::string ca_file_;
  CurlList connect_to_;
};

}  // namespace vantro
