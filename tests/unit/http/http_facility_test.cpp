/*
 * Drives the HTTP facility from both ends. Page calls go through the real Bridge, access policy
 * and argument decoders into HttpFacility, while a fake client keeps the request and its callbacks
 * for the test to fire as the network would. An exchange starts with `send`, which is answered by
 * the head; `body` is then answered by the body, and a failure, cancel or reset ends it early.
 * Replies pile up in Answers objects, so the tests can check that a call gets one answer, however
 * the two ends interleave.
 */
#include "bridge/http_facility.h"

#include <deque>
#include <map>

#include <gtest/gtest.h>

#include "bridge/registry_facilities.h"
#include "common/app_handle.h"
#include "tray/tray_clock.h"

namespace vantro {
namespace {

using Json = nlohmann::ordered_json;

// Records requests; the test plays the network by calling their callbacks.
class FakeHttpClient : public HttpClient {
 public:
  // What start() received for one id. The callbacks are kept so that a test can choose when they
  // run, even after a cancel.
  struct Started {
    HttpRequest request;
    HeadCallback on_head;
    BodyCallback on_body;
  };
  // Keyed by request id, so a second start with the same id would overwrite the first entry.
  std::map<RequestId, Started> started;
  std::vector<RequestId> cancelled;

  // Answers nothing by itself: a reply stays pending until the test calls on_head or on_body.
  void start(RequestId id, RequestChain chain, HeadCallback on_head, BodyCallback on_body) override {
    started[id] = Started{chain.request(), std::move(on_head), std::move(on_body)};
  }
  // Only notes the id. The callbacks stay in `started`, which lets a test deliver a result after
  // the cancel.
  void cancel(RequestId id) override { cancelled.push_back(id); }
};

// Every answer a reply received, so a second answer shows.
struct Answers {
  std::vector<Result<Json>> list;
  // The callback keeps `this`, so the Answers object must stay at its address until the last reply
  // has come.
  Bridge::Reply reply() {
    return [this](Result<Json> answer) { list.push_back(std::move(answer)); };
  }
};

/** A request's members the page always sends, as it sends them for a plain GET. */
Json plain_get() { return {{"method", "GET"}, {"headers", Json::array()}, {"body", nullptr}}; }

class HttpFacilityTest : public testing::Test {
 protected:
  // Connects the facility to the bridge; both members are fully built by the time this body runs.
  HttpFacilityTest() { serve_http(bridge_, facility_); }

  // Outlive the facility, whose destructor answers what is still pending.
  std::deque<Answers> answers_;
  // Declared before facility_, which uses it, so it is still alive while the facility is
  // destroyed.
  FakeHttpClient client_;
  HttpFacility facility_{client_, HttpPolicy{"vantro.com", "staging.vantro.com", std::nullopt}};
  AppHandle app_;
  TrayClockState clock_;
  // Takes the registry's own policy, so these tests also depend on "panel" being allowed the http
  // operations.
  Bridge bridge_{AccessPolicy::from_registry(), DispatchContext{app_, clock_}};

  // A deque keeps references to its elements valid when it grows at the end. In a vector, a second
  // fresh() could move the first object and break both the reference and the pointer held by its
  // reply.
  Answers& fresh() { return answers_.emplace_back(); }

  /** The page's call, through the bridge and the registry's decoders. */
  void handle(const std::string& op, const Json& args, Bridge::Reply reply) {
    bridge_.handle({{"kind", "facility"}, {"name", "http"}, {"op", op}, {"args", args}}, "panel", std::move(reply));
  }

  // `extra` is merged last, so its members replace the defaults: {"body", "{}"} overrides the null
  // body of plain_get().
  void send(std::uint64_t id, Answers& answers, Json extra = Json::object()) {
    Json args = plain_get();
    args.update({{"id", id}, {"url", "https://acme.vantro.com/api"}});
    args.update(extra);
    handle("send", args, answers.reply());
  }
};

TEST_F(HttpFacilityTest, SendAnswersWithTheHeadAndForwardsTheRequest) {
  Answers& head = fresh();
  // Headers travel as an array of [name, value] pairs. Json::array is spelled out because a plain
  // braced list of pairs that start with a string would become a JSON object.
  send(1, head,
       {{"method", "POST"}, {"headers", Json::array({Json::array({"Accept", "application/json"})})}, {"body", "{}"}});
  // Stops here if nothing started, since operator[] on the map would silently insert an empty
  // entry.
  ASSERT_EQ(client_.started.count(1), 1u);
  const HttpRequest& request = client_.started[1].request;
  EXPECT_EQ(request.url, "https://acme.vantro.com/api");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.headers, (HeaderList{{"Accept", "application/json"}}));
  EXPECT_EQ(request.body, std::optional<std::string>("{}"));
  // Starting the request doesn't answer `send`; the reply waits for the head.
  EXPECT_TRUE(head.list.empty());

  client_.started[1].on_head(HttpHead{204, {{"Retry-After", "5"}}});
  ASSERT_EQ(head.list.size(), 1u);
  ASSERT_TRUE(head.list[0]);
  EXPECT_EQ(head.list[0].value(),
            (Json{{"status", 204}, {"headers", Json::array({Json::array({"Retry-After", "5"})})}}));
}

TEST_F(HttpFacilityTest, DefaultsToGetWithoutBody) {
  Answers& head = fresh();
  send(1, head, {{"body", nullptr}});
  EXPECT_EQ(client_.started[1].request.method, "GET");
  // A null body arrives as no body at all, not as empty text.
  EXPECT_FALSE(client_.started[1].request.body);
}

TEST_F(HttpFacilityTest, BodyAskedBeforeOrAfterItArrivesIsAnsweredOnce) {
  Answers& head_early = fresh();
  Answers& body_early = fresh();
  Answers& head_late = fresh();
  Answers& body_late = fresh();
  // Two exchanges run side by side and take the opposite order: the page asks for body 1 before it
  // arrives and for body 2 after.
  send(1, head_early);
  send(2, head_late);
  client_.started[1].on_head(HttpHead{200, {}});
  client_.started[2].on_head(HttpHead{200, {}});

  handle("body", {{"id", 1u}}, body_early.reply());  // before it arrived
  EXPECT_TRUE(body_early.list.empty());
  client_.started[1].on_body(std::string("early"));
  client_.started[2].on_body(std::string("late"));
  handle("body", {{"id", 2u}}, body_late.reply());  // after it arrived

  ASSERT_EQ(body_early.list.size(), 1u);
  ASSERT_EQ(body_late.list.size(), 1u);
  EXPECT_EQ(body_early.list[0].value(), "early");
  EXPECT_EQ(body_late.list[0].value(), "late");

  // Delivering the body ended exchange 1, so asking again gets an error, not the old text.
  Answers& again = fresh();
  handle("body", {{"id", 1u}}, again.reply());
  ASSERT_EQ(again.list.size(), 1u);
  EXPECT_FALSE(again.list[0]);  // the exchange is over
}

TEST_F(HttpFacilityTest, FailuresOfHeadAndBodyReachThePage) {
  Answers& head = fresh();
  Answers& body_head = fresh();
  Answers& body = fresh();
  send(1, head);
  // The client's error text has to reach the page unchanged, for the head here and for the body
  // below.
  client_.started[1].on_head(fail("the URL is not on the allow-list"));
  ASSERT_EQ(head.list.size(), 1u);
  EXPECT_EQ(head.list[0].error(), "the URL is not on the allow-list");

  send(2, body_head);
  client_.started[2].on_head(HttpHead{200, {}});
  handle("body", {{"id", 2u}}, body.reply());
  client_.started[2].on_body(fail("Timeout was reached"));
  ASSERT_EQ(body.list.size(), 1u);
  EXPECT_EQ(body.list[0].error(), "Timeout was reached");
}

TEST_F(HttpFacilityTest, CancelAnswersPendingRepliesOnceAndIgnoresLateResults) {
  Answers& head = fresh();
  Answers& cancelled = fresh();
  send(1, head);
  // One cancel does three things: the client is told, the cancel call itself is answered with
  // null, and the pending `send` is answered with an error.
  handle("cancel", {{"id", 1u}}, cancelled.reply());
  EXPECT_EQ(client_.cancelled, std::vector<HttpClient::RequestId>{1});
  ASSERT_EQ(cancelled.list.size(), 1u);
  EXPECT_TRUE(cancelled.list[0].value().is_null());
  ASSERT_EQ(head.list.size(), 1u);
  EXPECT_FALSE(head.list[0]);

  client_.started[1].on_head(HttpHead{200, {}});  // a result the client should not have delivered
  EXPECT_EQ(head.list.size(), 1u);

  Answers& head2 = fresh();

  Answers& body2 = fresh();

  Answers& cancel_body = fresh();
  send(2, head2);
  client_.started[2].on_head(HttpHead{200, {}});
  handle("body", {{"id", 2u}}, body2.reply());
  // The head was answered already, so only the waiting body reply fails; the head's count must
  // stay at one.
  handle("cancelBody", {{"id", 2u}}, cancel_body.reply());
  ASSERT_EQ(body2.list.size(), 1u);
  EXPECT_FALSE(body2.list[0]);
  EXPECT_EQ(head2.list.size(), 1u);
  // The exchange is gone, so a late body finds no reply left to answer.
  client_.started[2].on_body(std::string("late"));
  EXPECT_EQ(body2.list.size(), 1u);
}

TEST_F(HttpFacilityTest, DuplicateIdInFlightIsRefused) {
  Answers& first = fresh();
  Answers& second = fresh();
  send(1, first);
  // Empties the fake's record so that a second start under id 1 would show; the facility still has
  // the first request in flight.
  client_.started.clear();
  send(1, second);
  ASSERT_EQ(second.list.size(), 1u);
  EXPECT_FALSE(second.list[0]);
  EXPECT_TRUE(client_.started.empty());
  // The refusal leaves the first request alone: it still waits for its head.
  EXPECT_TRUE(first.list.empty());
}

TEST_F(HttpFacilityTest, MalformedArgumentsFailBeforeAnythingStarts) {
  const std::vector<Json> bad = {
      {{"url", "https://acme.vantro.com"}},
      {{"id", -1}, {"url", "https://acme.vantro.com"}},
      {{"id", "1"}, {"url", "https://acme.vantro.com"}},
      {{"id", 1u}},
      {{"id", 1}, {"url", 5}},
      {{"id", 1}, {"url", "https://acme.vantro.com"}, {"method", 1}},
      {{"id", 1}, {"url", "https://acme.vantro.com"}, {"headers", Json::array({Json::array({"Accept"})})}},
      {{"id", 1}, {"url", "https://acme.vantro.com"}, {"headers", Json::array({Json::array({"Accept", 1})})}},
      {{"id", 1}, {"url", "https://acme.vantro.com"}, {"body", Json::array({1})}},
  };
  for (const Json& args : bad) {
    Answers& answers = fresh();
    // Calls handle() directly, because send() would fill in the id, the URL and the other members
    // these rows spoil or leave out.
    handle("send", args, answers.reply());
    ASSERT_EQ(answers.list.size(), 1u) << args;
    EXPECT_FALSE(answers.list[0]) << args;
  }
  EXPECT_TRUE(client_.started.empty());
}

// The facility, not the platform client, holds the allow-list: a request it
// refuses never reaches the client, whatever client the platform has.
TEST_F(HttpFacilityTest, RequestsTheAllowListOrHeaderRulesRefuseNeverReachTheClient) {
  const std::vector<Json> refused = {
      {{"url", "https://evil.example/api"}},
      {{"url", "http://acme.vantro.com/api"}},
      {{"url", "https://acme.vantro.com:8443/api"}},
      {{"url", "https://vantro.com@evil.example/api"}},
      {{"url", "https://acme.vantro.com.evil.example/api"}},
      {{"url", "https://acme.vantro.com/api"}, {"method", "GET\r\nX: 1"}},
      {{"url", "https://acme.vantro.com/api"},
       {"headers", Json::array({Json::array({"X-A", "a\r\nX-Injected: 1"})})}},
      {{"url", "https://acme.vantro.com/api"}, {"headers", Json::array({Json::array({"Bad Name", "a"})})}},
  };
  // The rows get ids 1 to 8, so no refusal can be due to a duplicate id.
  std::uint64_t id = 1;
  for (const Json& refusal : refused) {
    // Starts from a complete plain GET, so the overridden member is the only reason to refuse.
    Json args = plain_get();
    args.update(refusal);
    args["id"] = id++;
    Answers& answers = fresh();
    handle("send", args, answers.reply());
    ASSERT_EQ(answers.list.size(), 1u) << args;
    EXPECT_FALSE(answers.list[0]) << args;
  }
  EXPECT_TRUE(client_.started.empty());
  // A refused id is not left in flight: it can be sent again.
  Answers& again = fresh();
  send(1, again);
  EXPECT_EQ(client_.started.count(1), 1u);
}

TEST_F(HttpFacilityTest, ResetCancelsEverythingInFlight) {
  Answers& one = fresh();
  Answers& two = fresh();
  send(1, one);
  send(2, two);
  // Reset cancels both requests at the client and answers both pending heads with an error, so no
  // caller is left waiting.
  facility_.reset();
  EXPECT_EQ(client_.cancelled.size(), 2u);
  ASSERT_EQ(one.list.size(), 1u);
  ASSERT_EQ(two.list.size(), 1u);
  EXPECT_FALSE(one.list[0]);
  EXPECT_FALSE(two.list[0]);
}

}  // namespace
}  // namespace vantro

namespace vantro {
namespace {

// Each call is answered exactly once, also when the page asks for the body
// early, twice, or for a request whose head failed.
TEST_F(HttpFacilityTest, EarlyBodyCallsAreAnsweredOnceWhateverHappensNext) {
  Answers& head = fresh();
  Answers& first_body = fresh();
  Answers& second_body = fresh();
  send(1, head);
  handle("body", {{"id", 1u}}, first_body.reply());
  // Only one body call can wait per request. The second is refused at once, and the first keeps
  // waiting.
  handle("body", {{"id", 1u}}, second_body.reply());
  ASSERT_EQ(second_body.list.size(), 1u);
  EXPECT_FALSE(second_body.list[0]);
  EXPECT_TRUE(first_body.list.empty());

  // No body can follow a failed head, so the waiting body call gets the same error as the head.
  client_.started[1].on_head(fail("the URL is not allowed"));
  ASSERT_EQ(head.list.size(), 1u);
  EXPECT_FALSE(head.list[0]);
  ASSERT_EQ(first_body.list.size(), 1u);
  EXPECT_EQ(first_body.list[0].error(), "the URL is not allowed");

  // Neither a late body nor a reset finds anything pending, so each of the three calls stays at
  // one answer.
  client_.started[1].on_body(std::string("late"));
  facility_.reset();
  EXPECT_EQ(head.list.size(), 1u);
  EXPECT_EQ(first_body.list.size(), 1u);
  EXPECT_EQ(second_body.list.size(), 1u);
}

}  // namespace
}  // namespace vantro
