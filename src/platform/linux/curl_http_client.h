// The HTTP facility on libcurl: one multi handle driven by one worker thread;
// results reach the UI thread through the UiQueue.
#pragma once

#include <memory>

#include "lib/config.h"
#include "lib/facilities.h"
#include "net/http_client.h"

namespace vantro {

/**
 * `start` and `cancel` are called on the UI thread, and every callback runs
 * there. Every URL, including each redirect target, must pass the allow-list
 * before anything is sent; redirects are followed by hand (at most five), and
 * the `Authorization` header never goes to a host other than the one the page
 * addressed. When the head fails, `on_body` is not called.
 */
class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient(const AppConfig& config, UiQueue& ui);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void start(RequestId id, HttpRequest request, HeadCallback on_head, BodyCallback on_body) override;
  void cancel(RequestId id) override;

 private:
  struct Callbacks;
  struct Worker;
  std::shared_ptr<Callbacks> callbacks_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace vantro
