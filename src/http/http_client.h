// The platform's HTTP client under the HTTP facility: transport only. Requests
// run off the UI thread; every callback is delivered on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "http/http_message.h"
#include "http/request_chain.h"

namespace vantro {

class HttpClient {
 public:
  using RequestId = std::uint64_t;
  using HeadCallback = std::function<void(Result<HttpHead>)>;
  using BodyCallback = std::function<void(Result<std::string>)>;

  virtual ~HttpClient() = default;
  /**
   * Sends `chain.request()`. A redirect (a redirect status with a Location)
   * is followed only as `chain.follow` allows, by sending the chain's next
   * request; when it refuses, the request fails with its text. The client
   * decides nothing else about what is sent: the chain was checked when the
   * core began it. `on_head` runs once the final status line and headers
   * have arrived (or with the failure); `on_body` runs once after it with the
   * whole body (or the failure). Neither runs after `cancel`.
   */
  virtual void start(RequestId id, RequestChain chain, HeadCallback on_head, BodyCallback on_body) = 0;
  /** Cancels the request wherever it is; unknown ids are ignored. */
  virtual void cancel(RequestId id) = 0;
};

}  // namespace vantro
