// Raw bridge messages, as the web view hands them to the shell: each line of
// the input is one message text, parsed and routed through the real bridge
// (commands, event, window and http facilities) with fakes behind it.
// Checks: every message is answered exactly once, nothing crashes, and a
// session that save_session accepted reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/bridge_args.h"
#include "bridge/event_hub.h"
#include "bridge/facility_handlers.h"
#include "bridge/registry_commands.h"
#include "bridge/http_facility.h"
#include "http/url_allow_list.h"
#include "support/fakes.h"
#include "vault/keyring.h"
#include "vault/vault.h"

#include "fuzz_check.h"

namespace {

using namespace vantro;
using Json = nlohmann::ordered_json;

// The development policy, which the committed corpus's URLs were written for.
const HttpPolicy kPolicy{"vantro.localhost", "staging.vantro.localhost", 18443};

class FakeWindow : public PanelWindow {
 public:
  Result<void> show() override { return {}; }
  Result<void> hide() override { return {}; }
  Result<void> focus() override { return {}; }
  Result<void> set_size(double width, double height) override {
    CHECK(width > 0 && height > 0);
    return {};
  }
  Result<void> move_to(double, double) override { return {}; }
  PanelPlacement placement() const override { return PanelPlacement::screen_coordinates; }
  Result<void> anchor_to_edge(ScreenEdge, double, double, double) override { return {}; }
  ScreenRect frame() const override { return {10, 20, 320, 360}; }
  bool visible() const override { return true; }
  Result<void> announce(const std::string& text) override {
    CHECK(text.find_first_not_of(" \t\n\r") != std::string::npos);
    return {};
  }
  ScreenRect work_area_at(double, double) const override { return {0, 0, 1280, 800}; }
  void on_focus_changed(std::function<void(bool)>) override {}
  Result<void> set_app_window(bool) override { return {}; }
  bool app_window() const override { return false; }
  Result<void> set_title(const std::string&) override { return {}; }
};

/** Answers later, as the real client does from its worker: heads and bodies queue up until drained. */
class QueuedHttpClient : public HttpClient {
 public:
  void start(RequestId id, RequestChain chain, HeadCallback on_head, BodyCallback on_body) override {
    // The facility hands the platform client nothing the allow-list refuses.
    CHECK(url_allowed(chain.request().url, kPolicy));
    pending.push_back({id, chain.request(), std::move(on_head), std::move(on_body)});
  }
  void cancel(RequestId id) override { std::erase_if(pending, [id](const Pending& p) { return p.id == id; }); }
  void drain() {
    while (!pending.empty()) {
      Pending next = std::move(pending.front());
      pending.pop_front();
      if (next.request.url.size() % 3 == 0) {
        next.on_head(fail("the URL is not allowed"));
        continue;
      }
      next.on_head(HttpHead{200, {{"Content-Type", "application/json"}}});
      next.on_body(std::string("{}"));
    }
  }
  struct Pending {
    RequestId id;
    HttpRequest request;
    HeadCallback on_head;
    BodyCallback on_body;
  };
  std::deque<Pending> pending;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_fakes::FakeKeyring keyring;
  FakeWindow window;
  QueuedHttpClient client;
  TrayClockState clock;
  AppHandle app;
  app.keyring = &keyring;
  DispatchContext context{app, clock};

  EventHub events([](const std::string& event, const Json&) { CHECK(EventHub::known(event)); });
  app.events = &events;
  auto http = std::make_unique<HttpFacility>(client, kPolicy);
  // The app's own policy; opener and loginItem have no fake here and answer "not available".
  Bridge bridge(AccessPolicy::from_registry(), context);
  WindowFacility window_facility(window);
  serve_event(bridge, events);
  serve_window(bridge, window_facility);
  serve_http(bridge, *http);

  // Per message: how many times its reply ran, and how the last one went.
  struct Answer {
    int count = 0;
    bool ok = false;
  };
  std::vector<std::shared_ptr<Answer>> answers;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int messages = 0; !input.empty() && messages < 16; ++messages) {
    const auto end = input.find('\n');
    const std::string text(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);

    auto parsed = args::parse_message(text);
    if (!parsed) continue;
    const Json& message = parsed.value();
    const bool is_save = message.is_object() && message.value("kind", Json()) == "command" &&
                         message.value("name", Json()) == command::save_session;

    auto answer = std::make_shared<Answer>();
    answers.push_back(answer);
    bridge.handle(message, "panel", [answer](Result<Json> result) {
      ++answer->count;
      answer->ok = result.ok();
    });
    if (is_save && answer->ok && answer->count == 1) {
      // What was accepted is what comes back.
      auto written = args::save_session_args(message["args"]);
      CHECK(written.ok());
      auto loaded = load_session(keyring);
      CHECK(loaded.ok() && loaded.value());
      const StoredSession& a = written.value().session;
      const StoredSession& b = *loaded.value();
      CHECK(a.token == b.token && a.baseUrl == b.baseUrl && a.subdomain == b.subdomain &&
            a.workspaceName == b.workspaceName && a.userName == b.userName);
    }
    if (messages % 4 == 3) client.drain();
  }
  client.drain();
  http->reset();
  // Every call is answered by now: http replies left waiting were failed by the reset.
  for (const auto& answer : answers) CHECK(answer->count == 1);
  return 0;
}
