// The HTTP facility the panel's service requests go through. Requests run
// off the UI thread; every callback is delivered on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace vantro {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  std::string method = "GET";
  HeaderList headers;
  std::optional<std::string> body;
};

struct HttpHead {
  int status = 0;
  HeaderList headers;
};

class HttpClient {
 public:
  using RequestId = std::uint64_t;
  using HeadCallback = std::function<void(Result<HttpHead>)>;
  using BodyCallback = std::function<void(Result<std::string>)>;

  virtual ~HttpClient() = default;
  /**
   * Starts a request. `on_head` runs once the final status line and headers
   * have arrived (or with the failure); `on_body` runs once after it with the
   * whole body (or the failure). A URL outside the allow-list fails before
   * anything is sent. Neither runs after `cancel`.
   */
  virtual void start(RequestId id, HttpRequest request, HeadCallback on_head, BodyCallback on_body) = 0;
  /** Cancels the request wherever it is; unknown ids are ignored. */
  virtual void cancel(RequestId id) = 0;
};

}  // namespace vantro
