// One request of the HTTP facility across its redirects. Every platform's
// HTTP client sends only what a chain holds, and asks the chain's veto before
// following a redirect, so the allow-list, the header rules and the redirect
// rules are decided here once, not by each client.
#pragma once

#include <string_view>

#include "http/http_policy.h"
#include "base/result.h"
#include "http/http_message.h"
#include "http/url_allow_list.h"

namespace vantro {

/** True for the statuses a client follows when they carry a Location (301, 302, 303, 307, 308). */
bool redirect_status(int status);

class RequestChain {
 public:
  /** At most this many redirects are followed per request. */
  static constexpr int kMaxRedirects = 5;

  /**
   * Starts a chain, refusing before anything is sent: a URL outside the
   * allow-list, a method that is not an HTTP token, a header whose name is
   * not a token or whose value holds a line break or NUL.
   */
  static Result<RequestChain> begin(HttpRequest request, const HttpPolicy& policy);

  /** What to send now: the page's request, or where the redirects led it. */
  const HttpRequest& request() const { return request_; }
  /** The allowed host and port of `request().url`. */
  const AllowedUrl& target() const { return target_; }
  int redirects() const { return redirects_; }

  /**
   * The veto on a redirect answered with `status` and `location` (absolute,
   * or relative to the current URL). On success the chain holds the next
   * request: the target is on the allow-list; 303, and 301/302 after a POST,
   * become a GET without body; once the chain has left the host (or port)
   * the page addressed, `Authorization` is never sent again. On failure the
   * request must end with that failure.
   */
  Result<void> follow(int status, std::string_view location);

 private:
  RequestChain(HttpRequest request, AllowedUrl target, HttpPolicy policy);

  HttpRequest request_;
  AllowedUrl target_;
  HttpPolicy policy_;
  AllowedUrl authorized_;
  int redirects_ = 0;
};

}  // namespace vantro
