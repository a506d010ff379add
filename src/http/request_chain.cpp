#include "http/request_chain.h"

#include <algorithm>

#include "http/curl_url.h"

namespace vantro {

namespace {

// RFC 9110 token characters: header names and methods.
bool token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
  });
}

// No line breaks or NULs: a header value must not start another header.
bool header_value(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos;
}

// `location` resolved against `base` (a Location may be relative).
std::optional<std::string> resolve(const std::string& base, std::string_view location) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const std::string text(location);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return url_part(url.get(), CURLUPART_URL);
}

bool same_place(const AllowedUrl& a, const AllowedUrl& b) { return a.host == b.host && a.port == b.port; }

}  // namespace

bool redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RequestChain::RequestChain(HttpRequest request, AllowedUrl target, HttpPolicy policy)
    : request_(std::move(request)),
      target_(target),
      policy_(std::move(policy)),
      authorized_(std::move(target)) {}

Result<RequestChain> RequestChain::begin(HttpRequest request, const HttpPolicy& policy) {
  auto target = check_url(request.url, policy);
  if (!target) return fail("the URL is not on the allow-list and was not requested");
  if (!token(request.method)) return fail("the request has a malformed method");
  for (const auto& [name, value] : request.headers) {
    if (!token(name) || !header_value(value))
      return fail("the request has a malformed header `" + (token(name) ? name : std::string("?")) + "`");
  }
  return RequestChain(std::move(request), std::move(*target), policy);
}

Result<void> RequestChain::follow(int status, std::string_view location) {
  if (!redirect_status(status)) return fail("the answer is not a redirect");
  if (redirects_ >= kMaxRedirects) return fail("too many redirects");
  const auto next_url = location.empty() ? std::nullopt : resolve(request_.url, location);
  if (!next_url) return fail("the redirect has no usable location");
  auto next = check_url(*next_url, policy_);
  if (!next) return fail("a redirect left the allowed hosts and was not followed");

  ++redirects_;
  request_.url = *next_url;
  // Browsers' rules: 303 turns into GET; so do 301 and 302 after a POST.
  const bool to_get = (status == 303 && request_.method != "HEAD") ||
                      ((status == 301 || status == 302) && request_.method == "POST");
  if (to_get) {
    request_.method = "GET";
    request_.body.reset();
    std::erase_if(request_.headers, [](const auto& header) {
      const std::string key = ascii_lower(header.first);
      return key == "content-type" || key == "content-length";
    });
  }
  // The token belongs to the host it was given for; once the chain leaves
  // that host it is not sent again, even if a later hop comes back.
  if (!same_place(*next, authorized_)) {
    std::erase_if(request_.headers,
                  [](const auto& header) { return ascii_lower(header.first) == "authorization"; });
  }
  target_ = std::move(*next);
  return {};
}

}  // namespace vantro
