// The HTTP facility on libcurl: one multi handle driven by one worker thread;
// results reach the UI thread through the UiQueue.
#pragma once

#include <memory>

#include "shell/config.h"
#include "common/ui_queue.h"
#include "http/http_client.h"

namespace vantro {

/**
 * `start` and `cancel` are called on the UI thread, and every callback runs
 * there. libcurl never follows a redirect itself: each one goes to the
 * request chain's veto, and only the request it answers is sent. Only https
 * is spoken. When the head fails, `on_body` is not called.
 */
class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient(const AppConfig& config, UiQueue& ui);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void start(RequestId id, RequestChain chain, HeadCallback on_head, BodyCallback on_body) override;
  void cancel(RequestId id) override;

 private:
  struct Callbacks;
  struct Worker;
  std::shared_ptr<Callbacks> callbacks_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace vantro
