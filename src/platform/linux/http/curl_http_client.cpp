/*
 * Runs HTTP requests on one worker thread and hands their results back to the UI thread. The UI
 * thread files the callbacks under a fresh ticket and queues a command; the worker takes commands
 * in order, drives libcurl, and posts first the head, then the whole body. Posted closures look
 * the callbacks up again by id and ticket, so a result that arrives after a cancel is dropped. The
 * mutex guards just the command queue and the stop flag, because transfers belong to the worker
 * and callbacks to the UI thread. A redirect reuses its transfer, handle and ticket.
 */
#include "platform/linux/http/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "platform/linux/http/curl_setup.h"

namespace vantro {

namespace {

using Clock = std::chrono::steady_clock;

// Requests the page forgot to cancel end here at the latest (redirects included).
constexpr std::chrono::milliseconds kHardLimit{60000};
// How long the idle worker waits before looking again (it is woken for new work).
constexpr int kIdleWaitMs = 60 * 60 * 1000;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

// The UI thread's half: callbacks of live requests, keyed by the page's id.
// Each start gets a ticket so that a result for a cancelled request cannot
// reach a later request that reuses its id.
struct CurlHttpClient::Callbacks {
  struct Live {
    std::uint64_t ticket = 0;
    HeadCallback on_head;
    BodyCallback on_body;
  };
  std::map<RequestId, Live> live;
  std::uint64_t next_ticket = 1;

  void deliver_head(RequestId id, std::uint64_t ticket, Result<HttpHead> head) {
    auto it = live.find(id);
    // If id 7 was cancelled under ticket 1 and started again under ticket 2, a late head with
    // ticket 1 stops here.
    if (it == live.end() || it->second.ticket != ticket) return;
    // Copied because the callback may cancel or restart this id, which erases the entry while the
    // callback still runs. A failed head erases the entry first, so no body can follow it.
    HeadCallback on_head = it->second.on_head;
    if (!head) live.erase(it);
    on_head(std::move(head));
  }
  void deliver_body(RequestId id, std::uint64_t ticket, Result<std::string> body) {
    auto it = live.find(id);
    if (it == live.end() || it->second.ticket != ticket) return;
    BodyCallback on_body = std::move(it->second.on_body);
    // The entry goes before the callback runs, so the callback can start a new request under the
    // same id without cancelling this finished one.
    live.erase(it);
    on_body(std::move(body));
  }
};

struct CurlHttpClient::Worker {
  // One request across its redirects.
  struct Transfer {
    explicit Transfer(RequestChain chain) : chain(std::move(chain)) {}
    Worker* worker = nullptr;
    RequestId id = 0;
    std::uint64_t ticket = 0;
    RequestChain chain;
    Clock::time_point started = Clock::now();

    CurlEasy easy;
    CurlList headers;
    char error[CURL_ERROR_SIZE] = {};

    // The response being received.
    int status = 0;
    HeaderList response_headers;
    bool head_delivered = false;
    bool redirecting = false;
    std::string body;
  };
  struct StartCommand {
    RequestId id;
    std::uint64_t ticket;
    RequestChain chain;
  };
  struct CancelCommand {
    std::uint64_t ticket;
  };
  using Command = std::variant<StartCommand, CancelCommand>;

  Worker(const AppConfig& config, UiQueue& ui, std::weak_ptr<Callbacks> callbacks)
      : transport(config.development), ui(ui), callbacks(std::move(callbacks)) {
    init_curl_once();
    multi.reset(curl_multi_init());
    // The thread starts last because run() uses the multi handle and the queue at once.
    thread = std::thread([this] { run(); });
  }

  ~Worker() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    // The wakeup ends an idle wait of up to an hour. A multi handle must not be used by two
    // threads at once, so the handles are taken out only after the join, and each leaves the multi
    // handle before it is freed.
    curl_multi_wakeup(multi.get());
    thread.join();
    for (auto& [ticket, transfer] : transfers) curl_multi_remove_handle(multi.get(), transfer->easy.get());
    transfers.clear();
    multi.reset();
  }

  void submit(Command command) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(command));
    }
    curl_multi_wakeup(multi.get());
  }

  void run() {
    while (true) {
      std::vector<Command> batch;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        // Swapping the queue out keeps the lock short, so submit() does not wait for network work.
        // A wakeup sent between here and the poll is not lost: it makes that poll return at once.
        batch.swap(commands);
      }
      for (Command& command : batch) {
        if (auto* start = std::get_if<StartCommand>(&command)) {
          begin(std::move(*start));
        } else {
          drop(std::get<CancelCommand>(command).ticket);
        }
      }
      int running = 0;
      curl_multi_perform(multi.get(), &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
        // The result code is passed by value, since finished() removes the handle and that
        // invalidates the message.
        finished(*transfer, message->data.result);
      }
      // Idle, the worker sleeps until submit() wakes it: a tray app should not
      // wake up every second for nothing. With transfers under way libcurl's
      // own timers shorten the wait.
      curl_multi_poll(multi.get(), nullptr, 0, running > 0 ? 1000 : kIdleWaitMs, nullptr);
    }
  }

  void begin(StartCommand start) {
    auto transfer = std::make_unique<Transfer>(std::move(start.chain));
    transfer->worker = this;
    transfer->id = start.id;
    transfer->ticket = start.ticket;
    transfer->easy.reset(curl_easy_init());
    // The transfer is not in the map yet, so the erase in fail_head() finds nothing and the local
    // owner frees it on return.
    if (!transfer->easy) return fail_head(*transfer, "the HTTP client could not start a transfer");
    // libcurl keeps this address for its callbacks, so the transfer stays in one heap object while
    // the map around it changes.
    Transfer& added = *transfer;
    transfers[start.ticket] = std::move(transfer);
    launch(added);
  }

  // Sets up the handle for the transfer's current URL and hands it to the multi handle.
  void launch(Transfer& t) {
    CURL* easy = t.easy.get();
    // Clears the previous hop's options, including the pointer to its header list, before that
    // list is freed below.
    curl_easy_reset(easy);
    t.status = 0;
    t.response_headers.clear();
    t.redirecting = false;
    t.body.clear();
    t.error[0] = '\0';

    const HttpRequest& request = t.chain.request();
    CurlList headers;
    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
      if (ascii_lower(name) == "content-type") has_content_type = true;
      // libcurl sends "X-Flag;" as a header with an empty value, while "X-Flag:" would remove the
      // header.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    // No "Expect: 100-continue" round trip, and no form type curl would add for a body.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    if (request.body && !has_content_type)
      headers.reset(curl_slist_append(headers.release(), "Content-Type:"));
    t.headers = std::move(headers);

    const std::string& method = request.method;

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.started);
    // The start time is kept across redirects: if earlier hops took 20000 ms, this one gets 40000.
    // The floor is 1 because libcurl reads 0 as no timeout.
    const long remaining_ms = std::max<long>(1, static_cast<long>((kHardLimit - elapsed).count()));

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, remaining_ms);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::on_data);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    transport.apply(easy);

    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !request.body) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      // POST, PUT and PATCH without a body still send one, of length zero.
      const bool sends_body = request.body || method == "POST" || method == "PUT" || method == "PATCH";
      if (sends_body) {
        const std::string& body = request.body ? *request.body : empty_body;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // libcurl keeps this pointer without copying, so the bytes must outlive the transfer: they
        // sit in the chain's request or in the worker's own empty string. The explicit size lets a
        // body contain zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
      }
      // Replaces just the method word; the options above still decide whether a body is sent, so a
      // GET with a body goes out as GET.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK)
      fail_head(t, "the HTTP client could not start a transfer");
  }

  // libcurl calls this for each header line. Each path returns the full length, because another
  // count would abort the transfer.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (t.head_delivered) return length;  // trailers
    const std::string_view line = trim(std::string_view(data, length));
    if (line.starts_with("HTTP/")) {
      // A new response: interim (1xx), a redirect, or the final one.
      t.status = 0;
      t.response_headers.clear();
      const auto space = line.find(' ');
      if (space != line.npos) {
        // "HTTP/2 204" yields "204", so 2 * 100 + 0 * 10 + 4 = 204. Anything but three digits
        // leaves the status at 0.
        const std::string_view code = line.substr(space + 1, 3);
        if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
          t.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
      }
    } else if (line.empty()) {
      // An interim head is not delivered; the next status line clears its headers.
      if (t.status >= 100 && t.status < 200) return length;
      const bool has_location =
          std::any_of(t.response_headers.begin(), t.response_headers.end(),
                      [](const auto& header) { return ascii_lower(header.first) == "location"; });
      // A redirect status without a Location header gives nowhere to go, so it is delivered as the
      // final response.
      if (redirect_status(t.status) && has_location) {
        t.redirecting = true;
      } else {
        t.head_delivered = true;
        t.worker->post_head(t, HttpHead{t.status, t.response_headers});
      }
    } else if ((data[0] == ' ' || data[0] == '\t') && !t.response_headers.empty()) {
      t.response_headers.back().second += " " + std::string(line);  // folded line
    } else if (const auto colon = line.find(':'); colon != line.npos) {
      t.response_headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    return length;
  }

  static size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // The body of a redirect is dropped, as the page sees only the final response.
    if (!t.redirecting) t.body.append(data, size * count);
    return size * count;
  }

  void finished(Transfer& t, CURLcode code) {
    // The handle must leave the multi handle first: follow() may add it again, and the other paths
    // free it. After a failure or the final erase, the transfer no longer exists.
    curl_multi_remove_handle(multi.get(), t.easy.get());
    if (code != CURLE_OK) {
      std::string text = curl_easy_strerror(code);
      if (t.error[0]) text += std::string(": ") + t.error;
      // With the head already posted, the failure can only go to the body callback.
      if (t.head_delivered) return fail_body(t, std::move(text));
      return fail_head(t, std::move(text));
    }
    if (t.redirecting) return follow(t);
    // Covers a transfer that ended well without the blank line that closes a head.
    if (!t.head_delivered) {
      t.head_delivered = true;
      post_head(t, HttpHead{t.status, t.response_headers});
    }
    post_body(t, Result<std::string>(std::move(t.body)));
    transfers.erase(t.ticket);
  }

  // The core's veto decides; this only sends what it allows.
  void follow(Transfer& t) {
    char* location = nullptr;
    // libcurl resolves a relative Location to a full URL. The string belongs to the handle, so the
    // chain gets it before launch() resets that handle.
    curl_easy_getinfo(t.easy.get(), CURLINFO_REDIRECT_URL, &location);
    auto next = t.chain.follow(t.status, location ? location : "");
    if (!next) return fail_head(t, next.error());
    launch(t);
  }

  void drop(std::uint64_t ticket) {
    auto it = transfers.find(ticket);
    // A cancel can arrive after the transfer has ended; then there is nothing to remove.
    if (it == transfers.end()) return;
    curl_multi_remove_handle(multi.get(), it->second->easy.get());
    transfers.erase(it);
  }

  void fail_head(Transfer& t, std::string text) {
    post_head(t, fail(std::move(text)));
    transfers.erase(t.ticket);
  }
  void fail_body(Transfer& t, std::string text) {
    post_body(t, fail(std::move(text)));
    transfers.erase(t.ticket);
  }
  void post_head(const Transfer& t, Result<HttpHead> head) {
    // The closure carries its own id and ticket because the transfer may be freed before it runs.
    // The weak pointer makes it do nothing once the client is gone.
    ui.post([callbacks = callbacks, id = t.id, ticket = t.ticket, head = std::move(head)]() mutable {
      if (auto alive = callbacks.lock()) alive->deliver_head(id, ticket, std::move(head));
    });
  }
  void post_body(const Transfer& t, Result<std::string> body) {
    ui.post([callbacks = callbacks, id = t.id, ticket = t.ticket, body = std::move(body)]() mutable {
      if (auto alive = callbacks.lock()) alive->deliver_body(id, ticket, std::move(body));
    });
  }

  const CurlTransport transport;
  UiQueue& ui;
  std::weak_ptr<Callbacks> callbacks;
  const std::string empty_body;
  CurlMulti multi;

  // Owned by the worker thread.
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;

  std::mutex mutex;
  std::vector<Command> commands;
  bool stopping = false;
  std::thread thread;
};

CurlHttpClient::CurlHttpClient(const AppConfig& config, UiQueue& ui)
    : callbacks_(std::make_shared<Callbacks>()),
      worker_(std::make_unique<Worker>(config, ui, callbacks_)) {}

CurlHttpClient::~CurlHttpClient() {
  // Joining the worker first means nothing more is posted; closures still queued then find the
  // callbacks expired.
  worker_.reset();
  callbacks_.reset();
}

void CurlHttpClient::start(RequestId id, RequestChain chain, HeadCallback on_head, BodyCallback on_body) {
  // A request still live under this id is replaced, and its callbacks are not called again.
  cancel(id);
  const std::uint64_t ticket = callbacks_->next_ticket++;
  callbacks_->live[id] = Callbacks::Live{ticket, std::move(on_head), std::move(on_body)};
  worker_->submit(Worker::StartCommand{id, ticket, std::move(chain)});
}

void CurlHttpClient::cancel(RequestId id) {
  auto it = callbacks_->live.find(id);
  if (it == callbacks_->live.end()) return;
  const std::uint64_t ticket = it->second.ticket;
  // Erasing the callbacks stops delivery at once, even though the worker drops the transfer later.
  callbacks_->live.erase(it);
  worker_->submit(Worker::CancelCommand{ticket});
}

}  // namespace vantro
