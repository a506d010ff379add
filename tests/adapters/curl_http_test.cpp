// The HTTP client against a real TLS server on loopback, trusted through a
// throw-away CA, with every allowed host connected to 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/child_process.h"
#include "support/fakes.h"
#include "bridge/http_facility.h"
#include "platform/linux/http/curl_http_client.h"

namespace vantro {
namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
namespace fs = std::filesystem;

// Taken from the compiled-in source path, so the tests need the source tree in place when they
// run, not just the binary.
const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

// The test thread plays the UI thread: posted work runs only while it pumps.
using testing_fakes::FakeUiQueue;

// What one request delivered, in order.
struct Outcome {
  // Records each callback in arrival order. A second head or body would overwrite the optional
  // below but still add an entry here, so comparing this list also catches duplicates.
  std::vector<std::string> events;
  // Empty until the head callback runs; after that, the inner Result tells a response from a
  // failure.
  std::optional<Result<HttpHead>> head;
  std::optional<Result<std::string>> body;
  // A failed head ends a request, since no body follows it. After a good head only the body
  // settles it, whether that body is a value or an error.
  bool settled() const { return (head && !head->ok()) || body.has_value(); }
  // Call only once the head has arrived and is ok, because value() is read unchecked. Names are
  // compared case-sensitively, the first match wins, and a missing header gives the same empty
  // string as an empty one.
  std::string header(const std::string& name) const {
    for (const auto& [key, value] : head->value().headers)
      if (key == name) return value;
    return "";
  }
};

// One server, port and certificate folder serve the whole suite, while every test gets its own
// client, queue and outcomes. The server's log therefore grows across tests, which is why many
// paths carry a query unique to their test.
class CurlHttp : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the generated name into this buffer, so it has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/vantro-tls.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_EQ(std::system(((kFixtures / "make_certs.sh").string() + " " + folder_.string()).c_str()), 0);
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", (kFixtures / "tls_server.py").string(),
                                 (folder_ / "server.pem").string(), (folder_ / "server.key").string(),
                                 (folder_ / "server.log").string()});
    ASSERT_TRUE(server_->started()) << server_->start_error();
    // The server's first output line must be its port number. Reading it here also holds back the
    // tests until the server has got that far; stoi throws if the line is not a number.
    port_ = std::stoi(server_->read_line());
  }
  static void TearDownTestSuite() {
    // The server goes before the folder, which holds its certificate, key and log.
    server_.reset();
    // With an error_code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void SetUp() override {
    // The port is part of the policy, so a URL for an allowed host has to name this port to be
    // accepted.
    config_.http = HttpPolicy{"vantro.localhost", "staging.vantro.localhost", port_};
    config_.development.caFile = (folder_ / "ca.pem").string();
    config_.development.resolveToLoopback = true;
    client_ = std::make_unique<CurlHttpClient>(config_, queue_);
  }

  std::string url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }

  // The callbacks keep a reference to the map entry. That works because std::map never moves its
  // elements when others are added. Starting the same id twice returns the same entry, with the
  // earlier events still in it.
  Outcome& start(HttpClient::RequestId id, HttpRequest request) {
    Outcome& outcome = outcomes_[id];
    // The policy check comes before the client sees the request. A refusal here is a test failure
    // and returns an outcome that nothing will fill, so tests of refused requests go through
    // HttpFacility instead.
    auto chain = RequestChain::begin(std::move(request), config_.http);
    EXPECT_TRUE(chain) << chain.error();
    if (!chain) return outcome;
    client_->start(
        id, std::move(chain).value(),
        [&outcome](Result<HttpHead> head) {
          outcome.events.push_back("head");
          outcome.head = std::move(head);
        },
        [&outcome](Result<std::string> body) {
          outcome.events.push_back("body");
          outcome.body = std::move(body);
        });
    return outcome;
  }

  // Reads the file afresh on each call, as the server keeps appending to it. A file that cannot be
  // opened reads as empty text.
  static std::string server_log() {
    std::ifstream in(folder_ / "server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static int count(const std::string& text, const std::string& what) {
    int found = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
    return found;
  }
  // Waits (pumping) until the server has logged `what`.
  bool server_saw(const std::string& what) {
    return queue_.run_until([&] { return server_log().find(what) != std::string::npos; }, 10s);
  }

  // Static because SetUpTestSuite runs without a fixture object and the tests share what it
  // creates.
  static inline fs::path folder_;
  static inline std::unique_ptr<ChildProcess> server_;
  static inline int port_ = 0;

  // Members are destroyed in reverse order, so the client goes first, while the outcomes its
  // callbacks write to and the queue it was given still exist. Keep client_ last.
  AppConfig config_;
  FakeUiQueue queue_;
  std::map<HttpClient::RequestId, Outcome> outcomes_;
  std::unique_ptr<CurlHttpClient> client_;
};

TEST_F(CurlHttp, DeliversStatusHeadersThenTheWholeBody) {
  Outcome& posted = start(1, {url("vantro.localhost", "/echo?status=201"), "POST",
                              {{"Content-Type", "application/json"}, {"X-Custom", "value 1"}}, R"({"a":1})"});
  // Runs alongside the POST to show that two requests do not mix. The host is a subdomain of the
  // allowed one, and the body is big enough to show that pieces are joined into a single delivery.
  Outcome& large = start(2, {url("acme.vantro.localhost", "/large"), "GET", {}, std::nullopt});
  ASSERT_TRUE(queue_.run_until([&] { return posted.settled() && large.settled(); }));

  ASSERT_EQ(posted.events, (std::vector<std::string>{"head", "body"}));
  ASSERT_TRUE(posted.head->ok()) << posted.head->error();
  EXPECT_EQ(posted.head->value().status, 201);
  EXPECT_EQ(posted.header("Content-Type"), "application/json");
  // A header sent twice must stay two entries and not be merged or overwritten. Each comparison
  // adds 0 or 1, so the sum is the number of X-Reply entries.
  int replies = 0;
  for (const auto& [name, value] : posted.head->value().headers) replies += name == "X-Reply";
  EXPECT_EQ(replies, 2);
  ASSERT_TRUE(posted.body->ok()) << posted.body->error();
  const auto echo = nlohmann::json::parse(posted.body->value());
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"], R"({"a":1})");
  EXPECT_EQ(echo["contentType"], "application/json");
  EXPECT_EQ(echo["custom"], "value 1");
  // Connecting to loopback must not change the Host header, which still names the requested host
  // and port.
  EXPECT_EQ(echo["host"], "vantro.localhost:" + std::to_string(port_));

  ASSERT_EQ(large.events, (std::vector<std::string>{"head", "body"}));
  ASSERT_TRUE(large.body->ok()) << large.body->error();
  EXPECT_EQ(large.body->value(), std::string(300000, 'x'));
}

TEST_F(CurlHttp, HeadIsTheFinalResponseNotAnInterimOne) {
  Outcome& outcome = start(1, {url("vantro.localhost", "/interim"), "GET", {}, std::nullopt});
  ASSERT_TRUE(queue_.run_until([&] { return outcome.settled(); }));
  // A single head entry shows that the interim response was not delivered as a head of its own;
  // the status and X-Final below show which response was.
  ASSERT_EQ(outcome.events, (std::vector<std::string>{"head", "body"}));
  ASSERT_TRUE(outcome.head->ok()) << outcome.head->error();
  EXPECT_EQ(outcome.head->value().status, 200);
  EXPECT_EQ(outcome.header("X-Final"), "yes");
  EXPECT_EQ(outcome.body->value(), "after interim");
}

TEST_F(CurlHttp, CancelBeforeTheHeadSilencesTheRequest) {
  Outcome& outcome = start(1, {url("vantro.localhost", "/slow?cancel-before-head"), "GET", {}, std::nullopt});
  // Waiting for the log line makes sure the request is really in flight, so the cancel does not
  // merely stop something that never left.
  ASSERT_TRUE(server_saw("/slow?cancel-before-head"));
  client_->cancel(1);
  // Keeps pumping so that an answer that still came would be recorded. The check only means
  // something while this wait is longer than the server's delay.
  queue_.run_for(1500ms);
  EXPECT_TRUE(outcome.events.empty());
}

TEST_F(CurlHttp, CancelDuringAStalledBodySilencesTheRequest) {
  Outcome& outcome = start(1, {url("vantro.localhost", "/stall"), "GET", {}, std::nullopt});
  // Waits for the head alone: the body stalls, so settled() would not become true here.
  ASSERT_TRUE(queue_.run_until([&] { return outcome.head.has_value(); }));
  ASSERT_TRUE(outcome.head->ok()) << outcome.head->error();
  client_->cancel(1);
  queue_.run_for(1500ms);
  EXPECT_EQ(outcome.events, std::vector<std::string>{"head"});
}

TEST_F(CurlHttp, AnIdReusedAfterCancelGetsOnlyItsOwnAnswer) {
  // Both requests record into the same outcome: a late answer to the first
  // would show up as extra events.
  start(7, {url("vantro.localhost", "/slow?first"), "GET", {}, std::nullopt});
  // Cancels at once, without waiting for the server, so the id is taken again while the first
  // request may still be winding down.
  client_->cancel(7);
  Outcome& second = start(7, {url("vantro.localhost", "/echo?second"), "GET", {}, std::nullopt});
  ASSERT_TRUE(queue_.run_until([&] { return second.settled(); }));
  // Pumps on after the second answer to give a late first one the chance to show up.
  queue_.run_for(300ms);
  EXPECT_EQ(second.events, (std::vector<std::string>{"head", "body"}));
  EXPECT_EQ(nlohmann::json::parse(second.body->value())["method"], "GET");
}

TEST_F(CurlHttp, DestroyingTheClientWithRequestsInFlightDeliversNothing) {
  Outcome& outcome = start(1, {url("vantro.localhost", "/slow?destroyed"), "GET", {}, std::nullopt});
  ASSERT_TRUE(server_saw("/slow?destroyed"));
  // The queue and the outcome outlive the client here, so work it had already posted would run in
  // the pumping below and leave an event.
  client_.reset();
  queue_.run_for(500ms);
  EXPECT_TRUE(outcome.events.empty());
}

// Through the facility the page uses: what the core refuses never becomes a
// connection, with this client as with any other.
TEST_F(CurlHttp, RefusedRequestsFailWithoutReachingTheServer) {
  // Settle any earlier connection first so the accept count is stable.
  Outcome& warm = start(1, {url("vantro.localhost", "/echo"), "GET", {}, std::nullopt});
  ASSERT_TRUE(queue_.run_until([&] { return warm.settled(); }));
  const std::string before = server_log();

  HttpFacility facility(*client_, config_.http);
  // Each entry breaks one rule: a foreign host, plain http, an allowed name that is only the user
  // part before the "@", a missing port (443 for https, not port_), a line break in a header
  // value, and a line break in the method.
  const std::vector<nlohmann::ordered_json> refused = {
      {{"url", url("evil.localhost", "/refused")}},
      {{"url", "http://vantro.localhost:" + std::to_string(port_) + "/refused"}},
      {{"url", url("vantro.localhost@evil.localhost", "/refused")}},
      {{"url", "https://vantro.localhost/refused"}},
      {{"url", url("vantro.localhost", "/refused")},
       {"headers",
        nlohmann::ordered_json::array({nlohmann::ordered_json::array({"X-Custom", "a\r\nX-Injected: 1"})})}},
      {{"url", url("vantro.localhost", "/refused")}, {"method", "GET\r\n"}},
  };
  // Starts above the id 1 of the warm-up request on the same client; the six cases use 10 to 15.
  std::uint64_t id = 10;
  for (const nlohmann::ordered_json& refusal : refused) {
    // A whole request as the page sends it: only the allow-list or the header rules refuse it.
    nlohmann::ordered_json args = {{"method", "GET"}, {"headers", nlohmann::ordered_json::array()}, {"body", nullptr}};
    // Overwrites only the members the case names. The last case replaces the method, for example,
    // and keeps the empty headers and the null body.
    args.update(refusal);
    args["id"] = id++;
    auto decoded = args::http_send_args(args);
    // Decoding has to succeed, so that the failure checked below comes from send() and not from
    // malformed arguments.
    ASSERT_TRUE(decoded.ok()) << args;
    std::optional<Result<nlohmann::ordered_json>> answer;
    facility.send(decoded.value(), [&](Result<nlohmann::ordered_json> result) { answer = std::move(result); });
    ASSERT_TRUE(queue_.run_until([&] { return answer.has_value(); })) << args;
    EXPECT_FALSE(answer->ok()) << args;
  }
  queue_.run_for(300ms);
  const std::string after = server_log();
  // An equal count of accepted connections is stronger than the missing path below: it also rules
  // out a connection that was opened but carried no request.
  EXPECT_EQ(count(after, "accept"), count(before, "accept"));
  EXPECT_EQ(after.find("/refused"), std::string::npos);
}

TEST_F(CurlHttp, RedirectToAHostOutsideTheAllowListIsNotFollowed) {
  const std::string target = url("evil.localhost", "/landing");
  Outcome& outcome = start(1, {url("vantro.localhost", "/redirect?to=" + target), "GET", {}, std::nullopt});
  ASSERT_TRUE(queue_.run_until([&] { return outcome.settled(); }));
  // The refusal arrives as a failed head; the redirect response itself is not handed over as the
  // answer.
  ASSERT_FALSE(outcome.head->ok());
  EXPECT_NE(outcome.head->error().find("not followed"), std::string::npos) << outcome.head->error();
  queue_.run_for(300ms);
  // The first hop must be in the log, which shows that the request was sent and that it was the
  // redirect that was refused.
  EXPECT_NE(server_log().find("/redirect?to="), std::string::npos);
  EXPECT_EQ(server_log().find("request evil.localhost"), std::string::npos);
}

TEST_F(CurlHttp, AuthorizationFollowsSameHostRedirectsButNotCrossHostOnes) {
  const HeaderList auth = {{"Authorization", "Bearer tok-123"}};
  Outcome& same = start(1, {url("vantro.localhost", "/redirect?code=307&to=/echo%3Fsame"), "GET", auth, {}});
  Outcome& cross = start(2, {url("vantro.localhost", "/redirect?to=" + url("acme.vantro.localhost", "/echo?cross")),
                             "GET", auth, std::nullopt});
  ASSERT_TRUE(queue_.run_until([&] { return same.settled() && cross.settled(); }));

  ASSERT_TRUE(same.body && same.body->ok());
  EXPECT_EQ(same.head->value().status, 200);
  EXPECT_EQ(nlohmann::json::parse(same.body->value())["authorization"], "Bearer tok-123");

  ASSERT_TRUE(cross.body && cross.body->ok());
  const auto echo = nlohmann::json::parse(cross.body->value());
  EXPECT_EQ(echo["host"], "acme.vantro.localhost:" + std::to_string(port_));
  // echo is const, and operator[] on a const object cannot add a missing member, so the server has
  // to send an explicit null for an absent header.
  EXPECT_TRUE(echo["authorization"].is_null());
  const std::string log = server_log();
  EXPECT_NE(log.find("GET /redirect?to=https://acme.vantro.localhost"), std::string::npos);
  EXPECT_NE(log.find("/echo?cross auth=-"), std::string::npos) << log;
}

TEST_F(CurlHttp, SeeOtherTurnsAPostIntoAGetWithoutTheBody) {
  Outcome& outcome = start(1, {url("vantro.localhost", "/redirect?code=303&to=/echo"), "POST",
                               {{"Content-Type", "application/json"}}, R"({"x":1})"});
  ASSERT_TRUE(queue_.run_until([&] { return outcome.settled(); }));
  ASSERT_TRUE(outcome.body && outcome.body->ok());
  const auto echo = nlohmann::json::parse(outcome.body->value());
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["body"], "");
  // The content type described the dropped body, so it must go with it.
  EXPECT_TRUE(echo["contentType"].is_null());
}

TEST_F(CurlHttp, ARedirectLoopEndsInAFailure) {
  Outcome& outcome = start(1, {url("vantro.localhost", "/loop"), "GET", {}, std::nullopt});
  ASSERT_TRUE(queue_.run_until([&] { return outcome.settled(); }));
  ASSERT_FALSE(outcome.head->ok());
  EXPECT_NE(outcome.head->error().find("too many redirects"), std::string::npos);
}

TEST_F(CurlHttp, AServerCertificateFromAnotherCaIsRefused) {
  config_.development.caFile = (folder_ / "other-ca.pem").string();
  // SetUp built its client with the right CA, so changing config_ is followed by building a new
  // one.
  client_ = std::make_unique<CurlHttpClient>(config_, queue_);
  Outcome& outcome = start(1, {url("vantro.localhost", "/echo?untrusted"), "GET", {}, std::nullopt});
  ASSERT_TRUE(queue_.run_until([&] { return outcome.settled(); }));
  ASSERT_FALSE(outcome.head->ok());
  // The TLS handshake fails before any HTTP is sent, so the path must not reach the server's log.
  EXPECT_EQ(server_log().find("/echo?untrusted"), std::string::npos);
}

}  // namespace
}  // namespace vantro
