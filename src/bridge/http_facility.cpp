/*
 * Pairs the client's head and body callbacks with the page's send and body calls, whichever of
 * body call and body data comes first. An exchange, keyed by the page's id, holds the replies
 * still owed or a body not yet collected. It ends when the body is handed over, the head fails or
 * the request is cancelled. It is then erased before its replies run, so a reply that calls back
 * in does not find it.
 */
#include "bridge/http_facility.h"

namespace vantro {

using Json = nlohmann::ordered_json;

namespace {

Json head_json(const HttpHead& head) {
  Json headers = Json::array();
  // A list of pairs keeps the order and repeated names, so two Set-Cookie headers both reach the
  // page.
  for (const auto& [name, value] : head.headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", head.status}, {"headers", std::move(headers)}};
}

}  // namespace

HttpFacility::~HttpFacility() { reset(); }

void HttpFacility::body(const HttpBodyArgs& args, Bridge::Reply reply) {
  auto it = exchanges_.find(args.id);
  const std::string number = std::to_string(args.id);
  if (it == exchanges_.end()) {
    reply(fail("http.body: no request " + number));
  } else if (it->second.body_reply) {
    reply(fail("http.body: request " + number + " already has a body call waiting"));
  } else if (it->second.body) {
    // Moved out first, because erasing the entry destroys the stored result.
    Result<std::string> body = std::move(*it->second.body);
    exchanges_.erase(it);
    reply(body ? Result<Json>(Json(std::move(body).value())) : Result<Json>(fail(body.error())));
  } else {
    it->second.body_reply = std::move(reply);
  }
}

void HttpFacility::cancel(const HttpCancelArgs& args, Bridge::Reply reply) {
  cancel_exchange(args.id);
  reply(Json(nullptr));
}

void HttpFacility::cancel_body(const HttpCancelBodyArgs& args, Bridge::Reply reply) {
  cancel({.id = args.id}, std::move(reply));
}

void HttpFacility::send(const HttpSendArgs& args, Bridge::Reply reply) {
  const std::uint64_t id = args.id;
  // An id stays taken while its body waits to be collected, even if the transfer has ended.
  if (exchanges_.contains(id)) {
    reply(fail("http.send: request " + std::to_string(id) + " is already in flight"));
    return;
  }
  HttpRequest request;
  request.url = args.url;
  request.method = args.method;
  request.headers = args.headers;
  request.body = args.body;
  auto chain = RequestChain::begin(std::move(request), policy_);
  if (!chain) {
    reply(fail(chain.error()));
    return;
  }
  // Stored before the client starts: the callbacks look the exchange up by id and drop their
  // result when there is none.
  exchanges_[id].head_reply = std::move(reply);
  client_.start(
      id, std::move(chain).value(),
      [this, id](Result<HttpHead> head) {
        auto it = exchanges_.find(id);
        if (it == exchanges_.end() || !it->second.head_reply) return;
        Bridge::Reply answer = std::move(it->second.head_reply);
        // A set head_reply means the head is still owed, so it is cleared explicitly after the
        // move; otherwise a later cancel could try to answer it again.
        it->second.head_reply = nullptr;
        if (!head) {
          // A body call already waiting fails with the head: no body follows.
          Bridge::Reply body_answer = std::move(it->second.body_reply);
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
          it->second.body = std::move(body);
        }
      });
}

// The id is taken by value because reset passes the key of the very entry that is erased here.
void HttpFacility::cancel_exchange(std::uint64_t id) {
  auto it = exchanges_.find(id);
  if (it == exchanges_.end()) return;
  Exchange exchange = std::move(it->second);
  exchanges_.erase(it);
  client_.cancel(id);
  if (exchange.head_reply) exchange.head_reply(fail("the request was cancelled"));
  if (exchange.body_reply) exchange.body_reply(fail("the request was cancelled"));
}

void HttpFacility::reset() {
  while (!exchanges_.empty()) cancel_exchange(exchanges_.begin()->first);
}

}  // namespace vantro
