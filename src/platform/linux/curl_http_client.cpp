/*
 * Runs HTTPS requests on one worker thread around a libcurl multi handle, while the callbacks stay
 * on the UI thread. Starts and cancels travel as commands through a locked queue; the worker turns
 * a start into a transfer, gathers head and body in libcurl's callbacks, and follows redirects
 * itself by relaunching the same transfer. Results return as closures posted to the UI queue,
 * which hold the callback table weakly and compare id and ticket before calling anything. The head
 * is posted ahead of the body.
 */
#include "platform/linux/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "lib/c_ptr.h"
#include "net/url_allow_list.h"

namespace vantro {

namespace {

using Clock = std::chrono::steady_clock;

// Requests the page forgot to cancel end here at the latest (redirects included).
constexpr std::chrono::milliseconds kHardLimit{60000};
constexpr int kMaxRedirects = 5;
// How long the idle worker waits before looking again (it is woken for new work).
constexpr int kIdleWaitMs = 60 * 60 * 1000;

using EasyHandle = CPtr<CURL, curl_easy_cleanup>;
using HeaderSlist = CPtr<curl_slist, curl_slist_free_all>;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
  return out;
}

// RFC 9110 token characters: header names and methods.
bool token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
  });
}

// No line breaks or NULs: a header value must not start another header.
bool header_value(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos; }

// Line ends are cut on the right as well, so the blank line that closes a header block comes out
// empty in on_header().
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Other 3xx answers, such as 304, reach the caller as final responses.
bool redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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
    if (it == live.end() || it->second.ticket != ticket) return;
    // Called through a copy because the callback may cancel or restart this id, which destroys the
    // entry. On success the entry has to stay, as it still holds `on_body`.
    HeadCallback on_head = it->second.on_head;
    if (!head) live.erase(it);
    on_head(std::move(head));
  }
  void deliver_body(RequestId id, std::uint64_t ticket, Result<std::string> body) {
    auto it = live.find(id);
    if (it == live.end() || it->second.ticket != ticket) return;
    // Moved out and erased before the call, so the callback can start a new request under the same
    // id.
    BodyCallback on_body = std::move(it->second.on_body);
    live.erase(it);
    on_body(std::move(body));
  }
};

// The worker thread's half. After construction the UI thread only submits commands, reads `policy`
// and `ui`, and finally destroys it.
struct CurlHttpClient::Worker {
  // One request across its redirects.
  struct Transfer {
    Worker* worker = nullptr;
    RequestId id = 0;
    std::uint64_t ticket = 0;
    HttpRequest request;
    AllowedUrl target;
    // Host and port of the first URL. `target` changes with a redirect, these do not, so follow()
    // can tell when the chain has left them.
    std::string authorized_host;
    int authorized_port = 0;
    bool send_authorization = true;
    int redirects = 0;
    // Set once per request and not per hop, so that the time limit covers the whole redirect
    // chain.
    Clock::time_point started = Clock::now();

    EasyHandle easy;
    HeaderSlist headers;
    char error[CURL_ERROR_SIZE] = {};

    // The response being received.
    int status = 0;
    HeaderList response_headers;
    // Also decides where a later failure goes: to the head callback while false, to the body
    // callback once true.
    bool head_delivered = false;
    bool redirecting = false;
    std::string body;
  };
  struct StartCommand {
    RequestId id;
    std::uint64_t ticket;
    HttpRequest request;
    AllowedUrl target;
  };
  struct CancelCommand {
    std::uint64_t ticket;
  };
  using Command = std::variant<StartCommand, CancelCommand>;

  Worker(const AppConfig& config, UiQueue& ui, std::weak_ptr<Callbacks> callbacks)
      : policy(config.http), development(config.development), ui(ui), callbacks(std::move(callbacks)) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
    // Empty host and port fields match every connection, and the empty last field keeps the port,
    // so only the address is replaced.
    if (development.resolveToLoopback) connect_to.reset(curl_slist_append(nullptr, "::127.0.0.1:"));
    // Started last, because run() uses `multi` and `connect_to` straight away.
    thread = std::thread([this] { run(); });
  }

  // The thread is joined before the transfers are touched, since until then they belong to it.
  // Handles leave the multi handle before they are freed, and the multi handle goes last.
  ~Worker() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    for (auto& [ticket, transfer] : transfers) curl_multi_remove_handle(multi, transfer->easy.get());
    transfers.clear();
    curl_multi_cleanup(multi);
  }

  void submit(Command command) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(command));
    }
    // A wake-up sent while the worker is not polling makes its next poll return at once, so a
    // command queued in between does not wait out the idle time.
    curl_multi_wakeup(multi);
  }

  void run() {
    while (true) {
      std::vector<Command> batch;
      {
        std::lock_guard lock(mutex);
        // Commands still queued at this point are dropped without an answer.
        if (stopping) return;
        batch.swap(commands);
      }
      // Taken in the order of submission, so a cancel finds the transfer its start created.
      for (Command& command : batch) {
        if (auto* start = std::get_if<StartCommand>(&command)) {
          begin(std::move(*start));
        } else {
          drop(std::get<CancelCommand>(command).ticket);
        }
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
        // The result is passed by value: finished() removes the handle from the multi handle,
        // after which `message` is no longer valid.
        finished(*transfer, message->data.result);
      }
      // Idle, the worker sleeps until submit() wakes it: a tray app should not
      // wake up every second for nothing. With transfers under way libcurl's
      // own timers shorten the wait.
      curl_multi_poll(multi, nullptr, 0, running > 0 ? 1000 : kIdleWaitMs, nullptr);
    }
  }

  void begin(StartCommand start) {
    auto transfer = std::make_unique<Transfer>();
    transfer->worker = this;
    transfer->id = start.id;
    transfer->ticket = start.ticket;
    transfer->request = std::move(start.request);
    transfer->target = std::move(start.target);
    transfer->authorized_host = transfer->target.host;
    transfer->authorized_port = transfer->target.port;
    transfer->easy.reset(curl_easy_init());
    if (!transfer->easy) return fail_head(*transfer, "the HTTP client could not start a transfer");
    Transfer& added = *transfer;
    // The map owns the transfer through a pointer, so its address stays the same while libcurl
    // holds it as callback data.
    transfers[start.ticket] = std::move(transfer);
    launch(added);
  }

  // Sets up the handle for the transfer's current URL and hands it to the multi handle.
  void launch(Transfer& t) {
    CURL* easy = t.easy.get();
    // Options of the previous hop must not carry over: a POST that a 303 turned into GET would
    // otherwise keep its custom method and body pointer.
    curl_easy_reset(easy);
    t.status = 0;
    t.response_headers.clear();
    t.redirecting = false;
    t.body.clear();
    t.error[0] = '\0';

    HeaderSlist headers;
    bool has_content_type = false;
    for (const auto& [name, value] : t.request.headers) {
      // The name is repeated in the error only if it is a valid token; otherwise a question mark
      // stands in for it.
      if (!token(name) || !header_value(value))
        return fail_head(t, "the request has a malformed header `" + (token(name) ? name : std::string("?")) + "`");
      const std::string key = lower(name);
      if (key == "authorization" && !t.send_authorization) continue;
      if (key == "content-type") has_content_type = true;
      // libcurl sends a header with an empty value only when it is written as `name;`. With a
      // colon and nothing after it, the header would be removed instead.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    // No "Expect: 100-continue" round trip, and no form type curl would add for a body.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    if (t.request.body && !has_content_type) headers.reset(curl_slist_append(headers.release(), "Content-Type:"));
    // libcurl keeps a pointer to the list and does not copy it, so the list has to live as long as
    // the transfer uses it.
    t.headers = std::move(headers);

    const std::string& method = t.request.method;
    if (!token(method)) return fail_head(t, "the request has a malformed method");

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.started);
    // What is left of the limit: a hop launched after 45 s gets 15000 ms. At least 1, because
    // libcurl reads 0 as no timeout.
    const long remaining_ms = std::max<long>(1, static_cast<long>((kHardLimit - elapsed).count()));

    curl_easy_setopt(easy, CURLOPT_URL, t.request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Left to follow(), which checks the new URL against the policy before anything is sent to it.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which does not work in a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, remaining_ms);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without this a proxy's reply to CONNECT would reach on_header() and be taken for the
    // response head.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::on_data);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
    // Lets run() find the transfer again from the bare handle in a completion message.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    if (!development.caFile.empty()) {
      // Exactly the development CA: neither the system bundle nor its folder.
      curl_easy_setopt(easy, CURLOPT_CAINFO, development.caFile.c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    if (connect_to) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to.get());

    // Setting only the method name to HEAD would leave libcurl waiting for a body that does not
    // come.
    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !t.request.body) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      const bool sends_body = t.request.body || method == "POST" || method == "PUT" || method == "PATCH";
      if (sends_body) {
        // A POST, PUT or PATCH without a body sends an empty one. The member string gives libcurl
        // a pointer that is not null and outlives this call; with a null pointer it would ask its
        // read callback for data.
        const std::string& body = t.request.body ? *t.request.body : empty_body;
        // The explicit size lets the body contain NUL bytes. The data is not copied, so
        // `request.body` must not change until the transfer is done.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
      }
      // Body data alone would make this a POST; the name set here replaces it, for example with
      // PUT. A DELETE without a body gets just the name.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) fail_head(t, "the HTTP client could not start a transfer");
  }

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
        // `HTTP/1.1 204 No Content` gives "204" and so 204; a code that is not three digits leaves
        // the status at 0.
        const std::string_view code = line.substr(space + 1, 3);
        if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
          t.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
      }
    } else if (line.empty()) {
      // The final response follows on the same transfer, and its status line clears what was
      // gathered here.
      if (t.status >= 100 && t.status < 200) return length;
      const bool has_location = std::any_of(t.response_headers.begin(), t.response_headers.end(),
                                            [](const auto& header) { return lower(header.first) == "location"; });
      // A redirect status without a Location header cannot be followed and is delivered as the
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
    // The body of a redirect answer is read but not kept.
    if (!t.redirecting) t.body.append(data, size * count);
    return size * count;
  }

  void finished(Transfer& t, CURLcode code) {
    // Comes first because the paths below either free the handle or add it again for the next hop.
    curl_multi_remove_handle(multi, t.easy.get());
    if (code != CURLE_OK) {
      std::string text = curl_easy_strerror(code);
      if (t.error[0]) text += std::string(": ") + t.error;
      if (t.head_delivered) return fail_body(t, std::move(text));
      return fail_head(t, std::move(text));
    }
    if (t.redirecting) return follow(t);
    // No blank line completed the head, so it is posted now: the body callback must not run before
    // the head callback.
    if (!t.head_delivered) {
      t.head_delivered = true;
      post_head(t, HttpHead{t.status, t.response_headers});
    }
    post_body(t, Result<std::string>(std::move(t.body)));
    transfers.erase(t.ticket);
  }

  void follow(Transfer& t) {
    char* location = nullptr;
    // The string belongs to the easy handle, so it is copied into the request before launch()
    // resets that handle.
    curl_easy_getinfo(t.easy.get(), CURLINFO_REDIRECT_URL, &location);
    if (!location) return fail_head(t, "the redirect has no usable location");
    // The fifth redirect is still followed; the sixth fails.
    if (t.redirects >= kMaxRedirects) return fail_head(t, "too many redirects");
    auto target = check_url(location, policy);
    if (!target) return fail_head(t, "a redirect left the allowed hosts and was not followed");
    ++t.redirects;
    t.request.url = location;
    // Browsers' rules: 303 turns into GET; so do 301 and 302 after a POST.
    const bool to_get = (t.status == 303 && t.request.method != "HEAD") ||
                        ((t.status == 301 || t.status == 302) && t.request.method == "POST");
    if (to_get) {
      t.request.method = "GET";
      // With the body gone, the headers that described it have to go too.
      t.request.body.reset();
      std::erase_if(t.request.headers, [](const auto& header) {
        const std::string key = lower(header.first);
        return key == "content-type" || key == "content-length";
      });
    }
    // The token belongs to the host it was given for; once the chain leaves
    // that host it is not sent again.
    if (target->host != t.authorized_host || target->port != t.authorized_port) t.send_authorization = false;
    t.target = std::move(*target);
    launch(t);
  }

  void drop(std::uint64_t ticket) {
    auto it = transfers.find(ticket);
    // The transfer may have ended, or never have started, before its cancel arrived.
    if (it == transfers.end()) return;
    curl_multi_remove_handle(multi, it->second->easy.get());
    transfers.erase(it);
  }

  void fail_head(Transfer& t, std::string text) {
    // Posted before the erase, which destroys `t`. Callers must return at once and not touch the
    // transfer again.
    post_head(t, fail(std::move(text)));
    transfers.erase(t.ticket);
  }
  void fail_body(Transfer& t, std::string text) {
    post_body(t, fail(std::move(text)));
    transfers.erase(t.ticket);
  }
  void post_head(const Transfer& t, Result<HttpHead> head) {
    // The closure carries copies of the id and ticket, since the transfer may be gone by the time
    // the UI thread runs it.
    ui.post([callbacks = callbacks, id = t.id, ticket = t.ticket, head = std::move(head)]() mutable {
      if (auto alive = callbacks.lock()) alive->deliver_head(id, ticket, std::move(head));
    });
  }
  void post_body(const Transfer& t, Result<std::string> body) {
    ui.post([callbacks = callbacks, id = t.id, ticket = t.ticket, body = std::move(body)]() mutable {
      if (auto alive = callbacks.lock()) alive->deliver_body(id, ticket, std::move(body));
    });
  }

  // Constant after construction, so start() can read it on the UI thread while the worker uses it
  // in follow().
  const HttpPolicy policy;
  const DevelopmentSettings development;
  // Held by reference: the queue must outlive the worker thread, which posts to it until it is
  // joined.
  UiQueue& ui;
  std::weak_ptr<Callbacks> callbacks;
  const std::string empty_body;
  HeaderSlist connect_to;
  // Used by the worker thread alone while it runs, except for curl_multi_wakeup(), which libcurl
  // allows from other threads.
  CURLM* multi = nullptr;

  // Owned by the worker thread.
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;

  // Guards `commands` and `stopping`, the state both threads use.
  std::mutex mutex;
  std::vector<Command> commands;
  bool stopping = false;
  std::thread thread;
};

CurlHttpClient::CurlHttpClient(const AppConfig& config, UiQueue& ui)
    : callbacks_(std::make_shared<Callbacks>()),
      worker_(std::make_unique<Worker>(config, ui, callbacks_)) {}

CurlHttpClient::~CurlHttpClient() {
  // Stops and joins the thread first. Closures still waiting in the UI queue then find the
  // callback table gone and do nothing.
  worker_.reset();
  callbacks_.reset();
}

void CurlHttpClient::start(RequestId id, HttpRequest request, HeadCallback on_head, BodyCallback on_body) {
  // A reused id replaces the request that held it, whose callbacks will not run any more.
  cancel(id);
  const std::uint64_t ticket = callbacks_->next_ticket++;
  callbacks_->live[id] = Callbacks::Live{ticket, std::move(on_head), std::move(on_body)};
  auto target = check_url(request.url, worker_->policy);
  if (!target) {
    // Refused before anything is sent; answered asynchronously like any failure.
    worker_->ui.post([callbacks = std::weak_ptr<Callbacks>(callbacks_), id, ticket] {
      if (auto alive = callbacks.lock())
        alive->deliver_head(id, ticket, fail("the URL is not on the allow-list and was not requested"));
    });
    return;
  }
  worker_->submit(Worker::StartCommand{id, ticket, std::move(request), std::move(*target)});
}

void CurlHttpClient::cancel(RequestId id) {
  auto it = callbacks_->live.find(id);
  if (it == callbacks_->live.end()) return;
  const std::uint64_t ticket = it->second.ticket;
  // Silences the request at once, even when its result is already queued for the UI thread. The
  // command below only frees the transfer.
  callbacks_->live.erase(it);
  worker_->submit(Worker::CancelCommand{ticket});
}

}  // namespace vantro
