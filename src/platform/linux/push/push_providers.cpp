#include "platform/linux/push/push_providers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/linux/http/curl_setup.h"
#include "push/relay_stream.h"

namespace vantro {

namespace {

class NoPushProvider : public PushProvider {
 public:
  explicit NoPushProvider(UiQueue& ui) : ui_(ui) {}
  void register_for_push(Callbacks callbacks) override {
    ui_.post([on_failed = std::move(callbacks.on_failed)] {
      on_failed(std::string("remote notifications are not available on this system"));
    });
  }

 private:
  UiQueue& ui_;
};

/**
 * Keeps one stream to the relay open on a thread of its own. Each connection
 * starts with a fresh device token; each "push" line is a notification.
 * Dropped streams are reopened with a growing pause (1 s doubling to 30 s).
 * The stream runs on a multi handle so the thread sleeps until data comes,
 * the stream has been silent too long or the provider is stopped: no timer
 * wakes it while the relay is quiet.
 */
class RelayPushProvider : public PushProvider {
 public:
  RelayPushProvider(std::string url, const DevelopmentSettings& development, UiQueue& ui)
      : url_(std::move(url)), transport_(development), ui_(ui) {
    init_curl_once();
  }

  ~RelayPushProvider() override {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (multi_) curl_multi_wakeup(multi_.get());
    if (thread_.joinable()) thread_.join();
  }

  void register_for_push(Callbacks callbacks) override {
    if (thread_.joinable()) return;
    callbacks_ = std::move(callbacks);
    multi_.reset(curl_multi_init());
    thread_ = std::thread([this] { run(); });
  }

 private:
  // The relay pings every 15 s: a stream silent for 45 s is dead.
  static constexpr std::chrono::seconds kSilenceLimit{45};

  struct Stream {
    RelayPushProvider* self;
    RelayLineSplitter lines;
    bool got_token = false;
    std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
  };

  static size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto& stream = *static_cast<Stream*>(user);
    stream.last_data = std::chrono::steady_clock::now();
    stream.lines.feed(std::string_view(data, size * count),
                      [&stream](std::string_view line) { stream.self->on_line(line, stream); });
    return size * count;
  }

  void on_line(std::string_view line, Stream& stream) {
    RelayMessage message = parse_relay_line(line);
    if (message.kind == RelayMessage::Kind::token) {
      stream.got_token = true;
      ui_.post([on_token = callbacks_.on_token, token = std::move(message.token)] { on_token(token); });
    } else if (message.kind == RelayMessage::Kind::push) {
      ui_.post([on_notification = callbacks_.on_notification] { on_notification(); });
    }
  }

  bool stopping() {
    std::lock_guard guard(lock_);
    return stopping_;
  }

  void run() {
    auto pause = std::chrono::milliseconds(1000);
    // Like a system push service, the relay either registers the app or
    // reports one failure; a stream lost after a token is just reopened.
    bool failure_reported = false;
    while (!stopping()) {
      Stream stream{this, {}, false};
      char error[CURL_ERROR_SIZE] = "";
      const CurlEasy owned(curl_easy_init());
      CURL* easy = owned.get();
      curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &RelayPushProvider::on_data);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &stream);
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
      transport_.apply(easy);
      const CURLcode code = run_stream(easy, stream, error);
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      if (stopping()) break;

      if (stream.got_token) {
        // The token died with its stream: until the next one arrives nothing
        // is pushed, and the panel must poll at its normal pace.
        ui_.post([on_lost = callbacks_.on_lost] {
          if (on_lost) on_lost();
        });
        failure_reported = true;
        pause = std::chrono::milliseconds(1000);
      } else if (!failure_reported) {
        failure_reported = true;
        std::string reason = code != CURLE_OK ? (error[0] ? error : curl_easy_strerror(code))
                                              : "the push relay answered with status " + std::to_string(status);
        ui_.post([on_failed = callbacks_.on_failed, reason] { on_failed("push relay unreachable: " + reason); });
      }
      std::unique_lock guard(lock_);
      wake_.wait_for(guard, pause, [this] { return stopping_; });
      pause = std::min(pause * 2, std::chrono::milliseconds(30000));
    }
  }

  // Runs one connection to its end: the relay closing it, an error, silence
  // past the limit, or the provider stopping.
  CURLcode run_stream(CURL* easy, Stream& stream, char* error) {
    using std::chrono::steady_clock;
    if (!multi_ || curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    int running = 1;
    while (running > 0 && !stopping()) {
      if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
        code = CURLE_RECV_ERROR;
        break;
      }
      if (running == 0) break;
      const auto silent = steady_clock::now() - stream.last_data;
      if (silent >= kSilenceLimit) {
        code = CURLE_OPERATION_TIMEDOUT;
        std::snprintf(error, CURL_ERROR_SIZE, "the push relay sent nothing for %lld s",
                      static_cast<long long>(kSilenceLimit.count()));
        break;
      }
      long wait_ms = static_cast<long>(
          std::chrono::ceil<std::chrono::milliseconds>(kSilenceLimit - silent).count());
      long curl_ms = -1;
      curl_multi_timeout(multi_.get(), &curl_ms);
      if (curl_ms >= 0) wait_ms = std::min(wait_ms, curl_ms);
      curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(wait_ms), nullptr);
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) code = message->data.result;
    }
    curl_multi_remove_handle(multi_.get(), easy);
    return code;
  }

  std::string url_;
  const CurlTransport transport_;
  UiQueue& ui_;
  Callbacks callbacks_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  CurlMulti multi_;
  std::thread thread_;
};

}  // namespace

std::string relay_url(const AppConfig& config) {
  std::string origin = "https://" + config.http.serviceDomain;
  if (config.http.port) {
    origin += ':';
    origin += std::to_string(*config.http.port);
  }
  return origin + "/push/v1/stream";
}

std::unique_ptr<PushProvider> make_push_provider(const AppConfig& config, UiQueue& ui) {
  if (config.development.pushProvider == "relay")
    return std::make_unique<RelayPushProvider>(relay_url(config), config.development, ui);
  return std::make_unique<NoPushProvider>(ui);
}

}  // namespace vantro
