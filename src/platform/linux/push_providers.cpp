/*
 * Picks the push provider named in the configuration and builds the relay's address. The relay
 * provider runs a blocking curl transfer on a worker thread: received bytes are split into lines,
 * parsed, and turned into callbacks posted to the UI queue. The worker and the destructor share
 * only a stop flag, guarded by a mutex; the transfer's progress callback and the pause between
 * connections both watch it. curl_global_init must have run before registration starts the thread,
 * as run_shell does.
 */
#include "platform/linux/push_providers.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "push/relay_stream.h"

namespace vantro {

namespace {

class NoPushProvider : public PushProvider {
 public:
  explicit NoPushProvider(UiQueue& ui) : ui_(ui) {}
  void register_for_push(Callbacks callbacks) override {
    // The closure holds the callback itself, not this provider, so it does not depend on the
    // provider's lifetime.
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
 */
class RelayPushProvider : public PushProvider {
 public:
  RelayPushProvider(std::string url, DevelopmentSettings settings, UiQueue& ui)
      : url_(std::move(url)), settings_(std::move(settings)), ui_(ui) {}

  ~RelayPushProvider() override {
    {
      std::lock_guard guard(lock_);
      // Set under the lock so that a worker about to wait cannot miss the wake-up.
      stopping_ = true;
    }
    wake_.notify_all();
    // A running transfer ends only when on_progress next sees the flag, which libcurl calls about
    // once a second while idle, so this join may block that long.
    if (thread_.joinable()) thread_.join();
  }

  void register_for_push(Callbacks callbacks) override {
    // The thread stays joinable until destruction, so a second registration is ignored and its
    // callbacks are dropped.
    if (thread_.joinable()) return;
    // Stored before the thread starts and not changed afterwards, which lets the worker read them
    // without the lock.
    callbacks_ = std::move(callbacks);
    thread_ = std::thread([this] { run(); });
  }

 private:
  struct Stream {
    RelayPushProvider* self;
    RelayLineSplitter lines;
    bool got_token = false;
  };

  static size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto& stream = *static_cast<Stream*>(user);
    stream.lines.feed(std::string_view(data, size * count),
                      [&stream](std::string_view line) { stream.self->on_line(line, stream); });
    // Any other count would make libcurl abort the transfer with a write error.
    return size * count;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero result makes curl_easy_perform return, which lets run() see the flag and leave
    // its loop.
    return static_cast<RelayPushProvider*>(user)->stopping() ? 1 : 0;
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
      CURL* easy = curl_easy_init();
      curl_slist* connect_to = nullptr;
      curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
      // Keeps libcurl from using signals for timeouts, which is unsafe off the main thread.
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
      // The relay pings every 15 s: a stream silent for 45 s is dead.
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 45L);
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &RelayPushProvider::on_data);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &stream);
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &RelayPushProvider::on_progress);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
      if (!settings_.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.caFile.c_str());
        // Drops the default certificate directory, so that only the configured file decides which
        // authorities are accepted.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
      }
      if (settings_.resolveToLoopback) {
        // The empty host and port match every connection, and the empty last field keeps the URL's
        // port; the certificate is still checked against the URL's host name.
        connect_to = curl_slist_append(nullptr, "::127.0.0.1:");
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to);
      }
      const CURLcode code = curl_easy_perform(easy);
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_cleanup(easy);
      // libcurl does not copy this list, so it is freed only after the handle; null is accepted.
      curl_slist_free_all(connect_to);
      if (stopping()) break;

      if (stream.got_token) {
        // Once a token has arrived, later outages no longer reach on_failed.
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
      // With no token the waits run 1, 2, 4, 8, 16, then 30 s, as 32 is capped; a stream that had
      // a token starts again at 1 s.
      pause = std::min(pause * 2, std::chrono::milliseconds(30000));
    }
  }

  std::string url_;
  DevelopmentSettings settings_;
  UiQueue& ui_;
  Callbacks callbacks_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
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
  // Every setting other than "relay" ends here, an unknown one included.
  return std::make_unique<NoPushProvider>(ui);
}

}  // namespace vantro
