/*
 * Serves the page's HTTP operations from raw JSON: handle checks the id, then picks the operation
 * by name. Sending validates the arguments, builds a request chain and records an exchange under
 * the id before the client starts. The client's callbacks and later body or cancel calls meet
 * through that record, which holds waiting replies or an early body. Whoever finishes the exchange
 * erases it before answering.
 */
#include "http/http_facility.h"

namespace vantro {

using Json = nlohmann::ordered_json;

namespace {

Json head_json(const HttpHead& head) {
  Json headers = Json::array();
  for (const auto& [name, value] : head.headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", head.status}, {"headers", std::move(headers)}};
}

// Stops at the first bad field. Each key is tested with contains before it is read, since
// operator[] on a const JSON object needs the key to exist.
Result<HttpRequest> read_request(const Json& args) {
  HttpRequest request;
  if (!args.contains("url") || !args["url"].is_string()) return fail("http.send: `url` must be a string");
  request.url = args["url"].get<std::string>();
  // Without a method the request keeps its default, GET; an explicit null is refused.
  if (args.contains("method")) {
    if (!args["method"].is_string()) return fail("http.send: `method` must be a string");
    request.method = args["method"].get<std::string>();
  }
  if (args.contains("headers")) {
    if (!args["headers"].is_array()) return fail("http.send: `headers` must be a list of pairs");
    for (const Json& pair : args["headers"]) {
      // One bad entry fails the whole request: ["Accept", "text/html"] passes, while ["Accept"] or
      // ["Age", 5] does not.
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return fail("http.send: each header must be a [name, value] pair of strings");
      request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  // A missing or null body leaves the field unset, while an empty string sets a body of length
  // zero.
  if (args.contains("body") && !args["body"].is_null()) {
    if (!args["body"].is_string()) return fail("http.send: `body` must be a string or null");
    request.body = args["body"].get<std::string>();
  }
  return request;
}

}  // namespace

HttpFacility::~HttpFacility() { reset(); }

void HttpFacility::handle(const std::string& op, const Json& args, Bridge::Reply reply) {
  // In parsed JSON, 7 passes while -7, 7.0 and "7" are refused. This runs before the operation is
  // looked at, so an unknown one with a bad id gets the id error.
  if (!args.is_object() || !args.contains("id") || !args["id"].is_number_unsigned()) {
    reply(fail("http." + op + ": `id` must be a non-negative integer"));
    return;
  }
  const auto id = args["id"].get<std::uint64_t>();
  if (op == "send") {
    send(id, args, std::move(reply));
  } else if (op == "body") {
    auto it = exchanges_.find(id);
    if (it == exchanges_.end()) {
      reply(fail("http.body: no request " + std::to_string(id)));
    } else if (it->second.body_reply) {
      reply(fail("http.body: request " + std::to_string(id) + " already has a body call waiting"));
    } else if (it->second.body) {
      Result<std::string> body = std::move(*it->second.body);
      exchanges_.erase(it);
      reply(body ? Result<Json>(Json(std::move(body).value())) : Result<Json>(fail(body.error())));
    } else {
      it->second.body_reply = std::move(reply);
    }
  } else if (op == "cancel" || op == "cancelBody") {
    // Both operations end the whole request, including a head still awaited. The waiting replies
    // fail first, then this call gets null, also for an unknown id.
    cancel(id);
    reply(Json(nullptr));
  } else {
    reply(fail("unknown http operation `" + op + "`"));
  }
}

void HttpFacility::send(std::uint64_t id, const Json& args, Bridge::Reply reply) {
  if (exchanges_.contains(id)) {
    reply(fail("http.send: request " + std::to_string(id) + " is already in flight"));
    return;
  }
  auto request = read_request(args);
  if (!request) {
    reply(fail(request.error()));
    return;
  }
  // A refusal here leaves no exchange behind, so the page can use the id again.
  auto chain = RequestChain::begin(std::move(request).value(), policy_);
  if (!chain) {
    reply(fail(chain.error()));
    return;
  }
  exchanges_[id].head_reply = std::move(reply);
  client_.start(
      id, std::move(chain).value(),
      [this, id](Result<HttpHead> head) {
        auto it = exchanges_.find(id);
        if (it == exchanges_.end() || !it->second.head_reply) return;
        Bridge::Reply answer = std::move(it->second.head_reply);
        it->second.head_reply = nullptr;
        if (!head) {
          // A body call already waiting fails with the head: no body follows.
          Bridge::Reply body_answer = std::move(it->second.body_reply);
          // Erased before either reply runs; a body call made after this gets "no request".
          exchanges_.erase(it);
          answer(fail(head.error()));
          if (body_answer) body_answer(fail(head.error()));
          return;
        }
        answer(head_json(head.value()));
      },
      [this, id](Result<std::string> body) {
        auto it = exchanges_.find(id);
        if (it == exchanges_.end()) return;
        if (it->second.body_reply) {
          Bridge::Reply answer = std::move(it->second.body_reply);
          exchanges_.erase(it);
          answer(body ? Result<Json>(Json(std::move(body).value())) : Result<Json>(fail(body.error())));
        } else {
          // A failed body is kept as well, so the error reaches the page when it asks for the
          // body.
          it->second.body = std::move(body);
        }
      });
}

// The entry is moved out and erased before the client and the replies are called, so the replies
// outlive it. A finished transfer whose body was not collected also comes through here; the client
// ignores ids it does not know.
void HttpFacility::cancel(std::uint64_t id) {
  auto it = exchanges_.find(id);
  if (it == exchanges_.end()) return;
  Exchange exchange = std::move(it->second);
  exchanges_.erase(it);
  client_.cancel(id);
  if (exchange.head_reply) exchange.head_reply(fail("the request was cancelled"));
  if (exchange.body_reply) exchange.body_reply(fail("the request was cancelled"));
}

// Starts again from the first entry each round, as a reply run by cancel may itself change the
// map. The destructor relies on this, because the client's callbacks hold a pointer to this
// object.
void HttpFacility::reset() {
  while (!exchanges_.empty()) cancel(exchanges_.begin()->first);
}

}  // namespace vantro
