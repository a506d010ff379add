// The page's side of the HTTP facility: "send" starts a request under the
// page's id and answers with the status and headers, "body" answers with the
// body, "cancel"/"cancelBody" abandon it. Every call is answered exactly once.
// Each request is checked here, before the platform client sees it: a URL
// outside the allow-list (or a malformed method or header) fails at once and
// nothing is sent; redirects go through the request's chain (request_chain.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "bridge/registry_facilities.h"
#include "http/http_client.h"
#include "http/http_policy.h"

namespace vantro {

class HttpFacility final : public HttpOperations {
 public:
  HttpFacility(HttpClient& client, HttpPolicy policy) : client_(client), policy_(std::move(policy)) {}
  ~HttpFacility();
  HttpFacility(const HttpFacility&) = delete;
  HttpFacility& operator=(const HttpFacility&) = delete;

  void send(const HttpSendArgs& args, Bridge::Reply reply) override;
  void body(const HttpBodyArgs& args, Bridge::Reply reply) override;
  void cancel(const HttpCancelArgs& args, Bridge::Reply reply) override;
  void cancel_body(const HttpCancelBodyArgs& args, Bridge::Reply reply) override;
  /** Cancels everything in flight (the page went away). */
  void reset();

 private:
  struct Exchange {
    Bridge::Reply head_reply;
    Bridge::Reply body_reply;
    std::optional<Result<std::string>> body;
  };
  void cancel_exchange(std::uint64_t id);

  HttpClient& client_;
  const HttpPolicy policy_;
  std::map<std::uint64_t, Exchange> exchanges_;
};

}  // namespace vantro
