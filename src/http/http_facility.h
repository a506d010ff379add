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

#include "bridge/bridge.h"
#include "shell/config.h"
#include "http/http_client.h"

namespace vantro {

class HttpFacility {
 public:
  HttpFacility(HttpClient& client, HttpPolicy policy) : client_(client), policy_(std::move(policy)) {}
  ~HttpFacility();
  HttpFacility(const HttpFacility&) = delete;
  HttpFacility& operator=(const HttpFacility&) = delete;

  void handle(const std::string& op, const nlohmann::ordered_json& args, Bridge::Reply reply);
  /** Cancels everything in flight (the page went away). */
  void reset();

 private:
  struct Exchange {
    Bridge::Reply head_reply;
    Bridge::Reply body_reply;
    std::optional<Result<std::string>> body;
  };
  void send(std::uint64_t id, const nlohmann::ordered_json& args, Bridge::Reply reply);
  void cancel(std::uint64_t id);

  HttpClient& client_;
  const HttpPolicy policy_;
  std::map<std::uint64_t, Exchange> exchanges_;
};

}  // namespace vantro
