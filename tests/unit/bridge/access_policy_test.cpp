/*
 * Sends JSON facility calls through a real bridge, with the real facilities wired to recording
 * fakes, and checks both the answer and what reached the fakes. One test compares the registry's
 * grant with a table of calls and makes each of them. The other two send bad arguments and
 * operations that are not served, and expect an exact error text with no effect behind the
 * facilities. The fixture is built anew for each test, so the records start empty.
 */
#include "bridge/access_policy.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "bridge/bridge.h"
#include "bridge/event_hub.h"
#include "bridge/facility_handlers.h"
#include "bridge/http_facility.h"
#include "support/tray_fakes.h"

namespace vantro {
namespace {

using Json = nlohmann::ordered_json;
using namespace testing_fakes;

// Records ids and never calls its callbacks, so a request that was started stays unanswered.
class RecordingHttpClient : public HttpClient {
 public:
  void start(RequestId id, RequestChain, HeadCallback, BodyCallback) override { started.push_back(id); }
  void cancel(RequestId id) override { cancelled.push_back(id); }
  std::vector<RequestId> started, cancelled;
};

/** The bridge with the registry's policy and every facility the shell registers, each counting its calls. */
class ServedFacilities : public testing::Test {
 protected:
  // Registers the handlers with the bridge; until then it has the policy but nothing to carry a
  // call out.
  ServedFacilities() {
    serve_event(bridge, events);
    serve_http(bridge, http);
    serve_opener(bridge, opener_facility);
    serve_login_item(bridge, login_item_facility);
    serve_window(bridge, window_facility);
  }

  /** The first answer to one facility call, or nullopt while it is still pending. */
  std::optional<Result<Json>> call(const std::string& facility, const std::string& op, const Json& args) {
    // Shared with the callback, which the bridge may keep after this function has returned, as it
    // does for a pending HTTP call. A local variable would be gone by then.
    auto answer = std::make_shared<std::optional<Result<Json>>>();
    bridge.handle({{"kind", "facility"}, {"name", facility}, {"op", op}, {"args", args}}, "panel",
                  [answer](Result<Json> result) {
                    // Only the first answer is kept; a later one does not overwrite it.
                    if (!*answer) *answer = std::move(result);
                  });
    // A copy of the state right after handle returns: empty means that no answer came during the
    // call itself.
    return *answer;
  }

  // The order of these members matters. Each is built from ones declared above it, and destruction
  // runs the other way, so the bridge goes before the facilities and those before the fakes.
  Journal journal;
  FakePanel panel{journal};
  FakeLoginItem login_item{journal};
  RecordingOpener opener;
  RecordingHttpClient client;
  std::vector<std::string> delivered;
  // Stands in for delivery to a window: only the event's name is recorded and the payload is
  // ignored.
  EventHub events{[this](const std::string& event, const Json&) { delivered.push_back(event); }};
  HttpFacility http{client, HttpPolicy{"vantro.localhost", "staging.vantro.localhost", 18443}};
  OpenerFacility opener_facility{opener, "https://"};
  LoginItemFacility login_item_facility{login_item};
  WindowFacility window_facility{panel};
  AppHandle app;
  TrayClockState clock;
  Bridge bridge{AccessPolicy::from_registry(), DispatchContext{app, clock}};
};

TEST_F(ServedFacilities, EveryGrantedOperationIsServed) {
  // One call per granted operation, in an order that makes each meaningful:
  // the HTTP body and cancels follow the request they name.
  const Json request = {{"id", 1u},
                        {"url", "https://acme.vantro.localhost:18443/api"},
                        {"method", "GET"},
                        {"headers", Json::array()},
                        {"body", nullptr}};
  // One operation with arguments it accepts.
  struct Call {
    const char* facility;
    const char* op;
    Json args;
    // True where the answer waits for the HTTP client, which stays silent here, so the call must
    // still be pending when it returns.
    bool answers_later;
  };
  const Call calls_in_order[] = {
      {"http", "send", request, true},
      {"http", "body", {{"id", 1u}}, true},
      {"http", "cancelBody", {{"id", 1u}}, false},
      {"http", "cancel", {{"id", 1u}}, false},
      {"opener", "openUrl", {{"url", "https://acme.vantro.com/settings"}}, false},
      {"event", "listen", {{"event", "wake-poll"}}, false},
      {"event", "emit", {{"event", "wake-poll"}}, false},
      {"event", "emitTo", {{"event", "wake-poll"}, {"payload", {{"x", 1}}}}, false},
      {"event", "unlisten", {{"event", "wake-poll"}}, false},
      {"window", "show", Json::object(), false},
      {"window", "setFocus", Json::object(), false},
      {"window", "setSize", {{"width", 300}, {"height", 200}}, false},
      {"window", "position", Json::object(), false},
      {"window", "size", Json::object(), false},
      {"window", "isVisible", Json::object(), false},
      {"window", "announce", {{"text", "Working"}}, false},
      {"window", "hide", Json::object(), false},
      {"loginItem", "enable", Json::object(), false},
      {"loginItem", "isEnabled", Json::object(), false},
      {"loginItem", "disable", Json::object(), false},
  };

  // The table is exactly the grant: nothing granted goes untried.
  std::map<std::string, std::set<std::string>> tried;
  // Grouped the way a grant lists its operations, so that the two can be compared directly.
  for (const Call& c : calls_in_order) tried[c.facility].insert(c.op);
  const std::vector<Grant> grants = registry_grants();
  // An assertion that ends the test, because grants[0] is read next.
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].window, "panel");
  // Equality works both ways: a granted operation missing from the table fails, and so does a
  // table row that is not granted. Whoever changes the grant has to change the table too.
  EXPECT_EQ(grants[0].facilities, tried);

  for (const Call& c : calls_in_order) {
    const std::string name = std::string(c.facility) + "." + c.op;
    auto answer = call(c.facility, c.op, c.args);
    if (c.answers_later) {
      // The message reads the error only if there is an answer, since an empty optional has none
      // to show.
      EXPECT_FALSE(answer.has_value()) << name << ": " << (answer ? answer->error() : "");
    } else {
      // Ends the test when nothing came back, because the next line reads the answer.
      ASSERT_TRUE(answer.has_value()) << name;
      EXPECT_TRUE(answer->ok()) << name << ": " << answer->error();
    }
  }
  EXPECT_EQ(client.started, std::vector<HttpClient::RequestId>{1});
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://acme.vantro.com/settings"});
  // Two deliveries, one from emit and one from emitTo, both made between listen and unlisten.
  EXPECT_EQ(delivered, (std::vector<std::string>{"wake-poll", "wake-poll"}));
  // Shorter than the table because the fakes do not journal setSize or the queries, and the events
  // go to `delivered`.
  EXPECT_EQ(journal.entries,
            (std::vector<std::string>{"show", "focus", "announce:Working", "hide", "login:on", "login:off"}));
  // The fake panel starts 320 wide, so 300 shows that setSize reached it.
  EXPECT_EQ(panel.frame().width, 300);
}

// Covers two layers: arguments of the wrong type or missing altogether, and well-formed values
// that the operation itself turns down, such as a width of 0 or a text of only white space.
TEST_F(ServedFacilities, ArgumentsAreDecodedStrictlyAndABadOneFailsBeforeAnythingRuns) {
  struct Case {
    const char* facility;
    const char* op;
    Json args;
    std::string error;
  };
  // Nothing is converted to fit: the string "300" is not taken as a number, nor 1.5 as an id. The
  // messages name the argument, the operation and what was found, and are compared word for word.
  const Case cases[] = {
      {"window", "setSize", {{"width", "300"}, {"height", 200}},
       "invalid argument `width` for operation `window.setSize`: expected a number, found a string"},
      {"window", "setSize", {{"width", 300}}, "invalid argument `height` for operation `window.setSize`: missing"},
      {"window", "setSize", {{"width", 0}, {"height", 200}},
       "window.setSize: `width` and `height` must be positive numbers"},
      {"window", "announce", {{"text", " \n"}}, "window.announce: `text` must not be empty"},
      {"window", "announce", Json::object(),
       "invalid argument `text` for operation `window.announce`: missing"},
      {"event", "listen", Json::object(), "invalid argument `event` for operation `event.listen`: missing"},
      {"event", "emit", {{"event", "no-such-event"}}, "unknown event `no-such-event`"},
      {"opener", "openUrl", {{"url", 5}},
       "invalid argument `url` for operation `opener.openUrl`: expected a string, found an integer"},
      {"opener", "openUrl", {{"url", "http://acme.vantro.com/"}}, "opener.openUrl: only https:// URLs may be opened"},
      // A request's id is a count: each operation that names a request refuses a negative one by name.
      {"http", "send", {{"id", -1}, {"url", "https://acme.vantro.localhost:18443/api"}},
       "invalid argument `id` for operation `http.send`: expected a whole number 0 or more, found -1"},
      {"http", "body", {{"id", -1}},
       "invalid argument `id` for operation `http.body`: expected a whole number 0 or more, found -1"},
      {"http", "cancel", {{"id", -7}},
       "invalid argument `id` for operation `http.cancel`: expected a whole number 0 or more, found -7"},
      {"http", "cancelBody", {{"id", -1}},
       "invalid argument `id` for operation `http.cancelBody`: expected a whole number 0 or more, found -1"},
      {"http", "cancel", {{"id", 1.5}},
       "invalid argument `id` for operation `http.cancel`: expected a whole number 0 or more, found a number with a "
       "fraction or exponent"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.facility, c.op, c.args);
    ASSERT_TRUE(answer.has_value()) << c.facility << "." << c.op;
    // Ends the test on a success, since the next line reads the error.
    ASSERT_FALSE(answer->ok()) << c.facility << "." << c.op << " " << c.args;
    EXPECT_EQ(answer->error(), c.error);
  }
  // The records cover the whole loop, so one call that slipped through to a fake would show up
  // here.
  EXPECT_TRUE(journal.entries.empty());
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_TRUE(client.cancelled.empty());
  EXPECT_TRUE(delivered.empty());
}

TEST_F(ServedFacilities, OperationsNoHandlerServesAreRefusedBeforeAnythingRuns) {
  // Once granted by the configuration, never served by the shell.
  const std::pair<const char*, const char*> refused[] = {
      {"webview", "list"},
      {"webview", "toggleDevtools"},
      {"window", "isMaximized"},
      {"window", "scaleFactor"},
      {"window", "title"},
      {"window", "isFocused"},
      {"app", "name"},
      {"app", "version"},
      {"positioner", "moveWindow"},
      {"positioner", "setTrayPosition"},
      {"loginItem", "toggle"},
      {"http", "fetch"},
  };
  for (const auto& [facility, op] : refused) {
    // Empty arguments will do, because the refusal has to come before they are looked at.
    auto answer = call(facility, op, Json::object());
    ASSERT_TRUE(answer.has_value()) << facility << "." << op;
    ASSERT_FALSE(answer->ok()) << facility << "." << op;
    // The expected text comes from refusal_text, so a change of its wording needs no change here,
    // while the facility, operation and window must still be the right ones.
    EXPECT_EQ(answer->error(), refusal_text(facility, op, "panel"));
  }
  // Nothing behind the facilities was reached.
  EXPECT_TRUE(journal.entries.empty());
  EXPECT_TRUE(client.started.empty());
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_TRUE(delivered.empty());
}

}  // namespace
}  // namespace vantro
