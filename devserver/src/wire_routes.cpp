/*
 * Serves the HTTP routes of the public origin and of the workspaces, on top of the store, the push
 * hub, the fault list and the punch limiter held by Service. A request first passes
 * before_routing, which logs it and may answer with an injected fault. The origin, workspace and
 * signed_in wrappers then check host, workspace and session before a handler runs, and the handler
 * reads its JSON body, calls the store and sends JSON. fill_error runs last and gives a body to
 * error answers that have none.
 */
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <thread>

#include "crypto.h"
#include "routes.h"
#include "time_clock.h"
#include "totp.h"

namespace devserver {
namespace {

using json = nlohmann::json;
using httplib::DataSink;
using httplib::Request;
using httplib::Response;

constexpr auto kPingInterval = std::chrono::seconds(15);
// Bounds how long a quiet stream goes between checks for a departed client.
constexpr auto kStreamWakeInterval = std::chrono::milliseconds(250);
// Counted in bytes, not characters: 512 bytes pass and 513 are refused.
constexpr std::size_t kMaxTextLength = 512;

// Set while a request is answered by an injected fault, so that the error
// handler leaves the fault's answer exactly as configured.
thread_local bool answered_by_fault = false;

void send_json(Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_envelope(Response& res, int status, const std::string& code, const std::string& message) {
  send_json(res, status, {{"error", {{"code", code}, {"message", message}}}});
}

// The plain validation form: a message and per-field lists of messages.
void send_invalid(Response& res, const std::string& field, const std::string& message) {
  send_json(res, 422, {{"message", message}, {"errors", {{field, json::array({message})}}}});
}

void send_unauthenticated(Response& res) {
  send_envelope(res, 401, "unauthenticated", "Your session has ended. Please sign in again.");
}

std::optional<json> read_body(const Request& req, Response& res) {
  // A missing body counts as an empty object, so a punch can be posted without one, while routes
  // with required members still answer 422 for the member.
  if (req.body.empty()) return json::object();
  json body = json::parse(req.body, nullptr, false);
  // Parsing runs with exceptions off, so bad JSON shows up as a discarded value. Arrays and bare
  // values are refused too, because the handlers look members up by key.
  if (body.is_discarded() || !body.is_object()) {
    send_invalid(res, "body", "The request body must be a JSON object.");
    return std::nullopt;
  }
  return body;
}

// A member that must be text: none when absent or null, the text otherwise;
// `valid` turns false for any other type or an over-long text.
std::optional<std::string> optional_text(const json& body, const char* key, bool& valid) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) return std::nullopt;
  // The flag is only ever lowered, never raised, so a caller can start it at true, read several
  // members with it and test it once at the end.
  if (!found->is_string() || found->get_ref<const std::string&>().size() > kMaxTextLength) {
    valid = false;
    return std::nullopt;
  }
  return found->get<std::string>();
}

// A member that must be non-empty text; otherwise answers 422 on `key` with
// `message` and gives none.
std::optional<std::string> required_text(const json& body, const char* key, Response& res, const char* message) {
  bool valid = true;
  auto text = optional_text(body, key, valid);
  if (valid && text && !text->empty()) return text;
  send_invalid(res, key, message);
  return std::nullopt;
}

struct HostTarget {
  bool origin = false;      // the service's public origin
  std::string subdomain;    // the workspace, when not the origin
  std::string host_domain;  // the domain the request came in on (service or staging)
};

// Sorts the Host header into origin, workspace or neither. The header is lowercased but the
// configured domain is not, so that domain must be given in lower case to match.
std::optional<HostTarget> resolve_host(const Request& req, const std::string& domain) {
  std::string host = req.get_header_value("Host");
  if (auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  // The staging base has to come first: under the plain domain, "staging" would be taken for a
  // workspace name, and a workspace on staging would be refused for its extra dot.
  for (const std::string& base : {"staging." + domain, domain}) {
    if (host == base) return HostTarget{true, "", base};
    const std::string suffix = "." + base;
    if (host.size() > suffix.size() && host.ends_with(suffix)) {
      std::string subdomain = host.substr(0, host.size() - suffix.size());
      // A workspace is a single label, so a.b in front of the base names none.
      if (subdomain.find('.') != std::string::npos) return std::nullopt;
      return HostTarget{false, subdomain, base};
    }
  }
  return std::nullopt;
}

std::string bearer_token(const Request& req) {
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  // The scheme must be written exactly "Bearer " and be followed by at least one character.
  // Everything else gives "", which signed_in treats as no token.
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return "";
  return header.substr(prefix.size());
}

// Asks with a zero timeout, so it never blocks. Readable data alone does not count as gone, but a
// client that has shut down its sending side does. Without a descriptor the answer is false, and
// the stream must then notice through a failed write.
bool peer_has_gone(int fd) {
  if (fd < 0) return false;
  pollfd entry{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (::poll(&entry, 1, 0) <= 0) return false;
  return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int socket_of(const Request& req) { return req.ssl != nullptr ? SSL_get_fd(req.ssl) : -1; }

using TargetHandler = std::function<void(const Request&, Response&, const HostTarget&)>;
using SessionHandler = std::function<void(const Request&, Response&, const Session&)>;

// Routes on the public origin only.
httplib::Server::Handler origin(Service& service, TargetHandler handler) {
  // The returned handler keeps a reference to the service, which must therefore outlive the
  // server. The same holds for the other wrappers.
  return [&service, handler](const Request& req, Response& res) {
    auto target = resolve_host(req, service.domain);
    if (!target || !target->origin) return send_envelope(res, 404, "not_found", "Not found.");
    handler(req, res, *target);
  };
}

// Routes on a workspace's base URL.
httplib::Server::Handler workspace(Service& service, TargetHandler handler) {
  return [&service, handler](const Request& req, Response& res) {
    auto target = resolve_host(req, service.domain);
    if (!target || target->origin || !service.store.workspace(target->subdomain)) {
      return send_envelope(res, 404, "not_found", "This workspace does not exist.");
    }
    handler(req, res, *target);
  };
}

// Routes that need a live session of this very workspace.
httplib::Server::Handler signed_in(Service& service, SessionHandler handler) {
  // Built on workspace, so an unknown workspace answers 404 before the token is looked at. The
  // subdomain goes into the session lookup, tying the token to the workspace it is used on.
  return workspace(service, [&service, handler](const Request& req, Response& res, const HostTarget& target) {
    std::string token = bearer_token(req);
    auto session = token.empty() ? std::nullopt : service.store.live_session(token, target.subdomain);
    if (!session) return send_unauthenticated(res);
    handler(req, res, *session);
  });
}

void answer_with_status(const Request& req, Response& res, const Fault& fault) {
  // Needed for faults with an error status and an empty body, which fill_error would otherwise
  // fill in.
  answered_by_fault = true;
  // The body of the request is still unread (faults answer before the server
  // reads it): the connection cannot carry another request.
  if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) res.set_header("Connection", "close");
  res.status = fault.status;
  for (const auto& [name, value] : fault.headers) res.set_header(name, value);
  res.set_content(fault.body, fault.content_type);
}

// Sends the headers and half of the body, then resets the connection.
void answer_with_reset(const Request& req, Response& res, const Fault& fault) {
  answered_by_fault = true;
  res.status = fault.status;
  for (const auto& [name, value] : fault.headers) res.set_header(name, value);
  // At least two bytes are needed for half a body to contain anything: one byte would halve to 0.
  std::string body =
      fault.body.size() >= 2 ? fault.body : std::string(R"({"state":"clocked_in","open_entry":null})");
  int fd = socket_of(req);
  // The full length is announced but only half is written, so a 100-byte body stops after 50. The
  // body and descriptor are captured by value because this runs after the function has returned.
  res.set_content_provider(body.size(), fault.content_type, [body, fd](size_t, size_t, DataSink& sink) {
    sink.write(body.data(), body.size() / 2);
    // The pause lets the first half leave before the reset. Lingering for zero seconds makes the
    // close send a reset and discard unsent data, so without the pause the client might see no
    // body at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (fd >= 0) {
      linger hard_close{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard_close, sizeof hard_close);
    }
    return false;
  });
}

httplib::Server::HandlerResponse before_routing(Service& service, const Request& req, Response& res) {
  // Server threads handle many requests, so a flag left over from an earlier fault would keep
  // fill_error from doing its work on this one.
  answered_by_fault = false;
  // Logged before any fault applies, so delayed and faulted requests are recorded too. Of the
  // Authorization header only its presence is kept.
  service.requests.add({req.method, req.path, req.get_header_value("Host"), service.precise_now_ms(),
                        req.has_header("Authorization")});
  auto faults = service.faults.take(req.method, req.path);
  // Delays add up and come first; then the first answering fault answers.
  for (const auto& fault : faults) {
    // Delays of 200 and 300 ms hold the request for 500 ms, whether a fault or the real route
    // answers afterwards.
    if (fault.kind == "delay") std::this_thread::sleep_for(std::chrono::milliseconds(fault.ms));
  }
  // Every answer, faults included, carries the service's own (possibly
  // shifted) time, as a real server's does.
  res.set_header("Date", http_date(service.precise_now_ms()));
  for (const auto& fault : faults) {
    if (fault.kind == "status") {
      answer_with_status(req, res, fault);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (fault.kind == "reset") {
      answer_with_reset(req, res, fault);
      return httplib::Server::HandlerResponse::Handled;
    }
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

// httplib calls this for every error status, including those our handlers set themselves, so an
// answer that already has a body or a content provider must pass through unchanged.
httplib::Server::HandlerResponse fill_error(Response& res) {
  if (answered_by_fault || !res.body.empty() || res.content_length_ > 0) {
    return httplib::Server::HandlerResponse::Unhandled;
  }
  if (res.status == 404) {
    send_envelope(res, 404, "not_found", "Not found.");
  } else {
    send_envelope(res, res.status, "request_failed", "Something went wrong. Please try again.");
  }
  return httplib::Server::HandlerResponse::Handled;
}

void lookup(Service& service, const Request& req, Response& res, const HostTarget& target) {
  auto body = read_body(req, res);
  if (!body) return;
  auto email = required_text(*body, "email", res, "Enter your work e-mail address.");
  if (!email) return;
  // Starts as an array so that no matches are sent as [] and not as null.
  json workspaces = json::array();
  for (const auto& workspace : service.store.workspaces_of(*email)) {
    // The address is built on the domain the request came in on, so a lookup on staging leads to
    // staging workspaces.
    workspaces.push_back({{"subdomain", workspace.subdomain},
                          {"name", workspace.name},
                          {"base_url", service.base_url(workspace.subdomain, target.host_domain)}});
  }
  send_json(res, 200, {{"workspaces", workspaces}});
}

// Checks run from cheap to costly: body shape, password, then second factor. The session is
// created only after all have passed, so a failed or half-finished login leaves none behind.
void login(Service& service, const Request& req, Response& res, const std::string& subdomain) {
  auto body = read_body(req, res);
  if (!body) return;
  auto email = required_text(*body, "email", res, "The email field is required.");
  if (!email) return;
  auto password = required_text(*body, "password", res, "The password field is required.");
  if (!password) return;
  bool valid = true;
  auto device_name = optional_text(*body, "device_name", valid);
  auto code = optional_text(*body, "code", valid);
  if (!valid) return send_invalid(res, "code", "The two-factor code must be text.");

  auto member = service.store.member(*email, subdomain);
  // An unknown member and a wrong password get the same answer, so the reply does not tell which
  // e-mails exist.
  if (!member || !verify_password(*password, member->password_hash)) {
    return send_invalid(res, "email", "These credentials do not match our records.");
  }
  if (!member->totp_secret.empty()) {
    // The password was right but no code came, so this answers 200 without a token. No state is
    // kept: the client sends e-mail and password again along with the code.
    if (!code || code->empty()) {
      return send_json(res, 200, {{"requires_two_factor", true}, {"message", "Enter your two-factor code."}});
    }
    // A stored secret that does not decode refuses the login instead of skipping the second
    // factor.
    auto secret = decode_base32(member->totp_secret);
    if (!secret || !totp_matches(*secret, *code, service.now_ms() / 1000)) {
      return send_invalid(res, "code", "The two-factor code is invalid.");
    }
  }
  auto workspace = service.store.workspace(subdomain);
  std::string token =
      service.store.create_session(member->user_id, subdomain, device_name.value_or(""), service.now_ms());
  send_json(res, 200,
            {{"token", token},
             {"token_type", "Bearer"},
             {"user", {{"id", member->user_id}, {"name", member->name}, {"email", member->email}}},
             {"workspace", {{"subdomain", subdomain}, {"name", workspace ? workspace->name : subdomain}}}});
}

void preferences(Service& service, const Request& req, Response& res, const Session& session) {
  auto body = read_body(req, res);
  if (!body) return;
  bool valid = true;
  auto basis = optional_text(*body, "timer_basis", valid);
  // An absent or null basis is refused as well, so the store receives just these two words.
  if (!valid || !basis || (*basis != "entry" && *basis != "today")) {
    return send_invalid(res, "timer_basis", "The timer basis must be \"entry\" or \"today\".");
  }
  service.store.set_timer_basis(session.user_id, session.subdomain, *basis);
  send_json(res, 200, {{"preferences", {{"timer_basis", *basis}}}});
}

void register_device(Service& service, const Request& req, Response& res, const Session& session) {
  auto body = read_body(req, res);
  if (!body) return;
  auto token = required_text(*body, "expo_token", res, "The expo token field is required.");
  if (!token) return;
  bool valid = true;
  auto platform = optional_text(*body, "platform", valid);
  auto transport = optional_text(*body, "transport", valid);
  auto device_name = optional_text(*body, "device_name", valid);
  if (!valid) return send_invalid(res, "device_name", "The device fields must be text.");
  // The session goes along with the token, so that devices_for_push can later leave out the
  // devices this session registered.
  service.store.register_device(session, *token, platform.value_or(""), transport.value_or(""),
                                device_name.value_or(""));
  send_json(res, 201,
            {{"device",
              {{"platform", platform.value_or("")},
               {"transport", transport.value_or("")},
               {"device_name", device_name.value_or("")}}}});
}

void deregister_device(Service& service, const Request& req, Response& res, const Session& session) {
  auto body = read_body(req, res);
  if (!body) return;
  auto token = required_text(*body, "expo_token", res, "The expo token field is required.");
  if (!token) return;
  service.store.remove_device(session, *token);
  res.status = 204;
}

void answer_time_clock(Service& service, Response& res, const Session& session) {
  // A live session whose member can no longer be found is answered like an ended one.
  auto member = service.store.member_by_id(session.user_id, session.subdomain);
  if (!member) return send_unauthenticated(res);
  send_json(res, 200, service.store.time_clock(*member, session.subdomain, service.now_ms()));
}

// Records a punch at most once per client punch id and answers with the resulting record, so a
// client can safely repeat a request whose answer was lost.
void punch(Service& service, const Request& req, Response& res, const Session& session,
           const std::string& action) {
  auto body = read_body(req, res);
  if (!body) return;
  bool valid = true;
  auto punch_id = optional_text(*body, "client_punch_id", valid);
  if (!valid) return send_invalid(res, "client_punch_id", "The client punch id must be text.");
  // The source is checked for type and length only; its value is not used.
  optional_text(*body, "source", valid);
  if (!valid) return send_invalid(res, "source", "The source must be text.");
  auto member = service.store.member_by_id(session.user_id, session.subdomain);
  if (!member) return send_unauthenticated(res);

  // Read once, so that the stored punch and the record sent back share one moment: a fresh
  // clock-in shows no time worked yet.
  const std::int64_t now = service.now_ms();
  // A repeated punch id is answered with the current record, never counted twice.
  bool replay = punch_id && service.store.punch_seen(member->user_id, session.subdomain, *punch_id);
  // A known id skips the limiter too, so repeating a recorded punch cannot end in a 429.
  if (!replay) {
    if (auto wait_seconds = service.punch_limit.take(member->user_id)) {
      res.set_header("Retry-After", std::to_string(*wait_seconds));
      return send_envelope(res, 429, "rate_limited", "Too many punches. Please wait a moment.");
    }
    // Two requests with the same id can both get past punch_seen, as that check and this call take
    // the lock separately. The loser may then be reported as replayed, which pushes nothing and
    // falls through to the record below.
    auto outcome = service.store.punch(*member, session.subdomain, action, punch_id, now);
    if (outcome.result == PunchResult::refused) {
      return send_envelope(res, 422, "invalid_transition", outcome.message);
    }
    if (outcome.result == PunchResult::recorded) {
      // Only a newly recorded punch notifies, and the session that made it is left out since it
      // gets the record in this answer.
      for (const auto& token :
           service.store.devices_for_push(member->user_id, session.subdomain, session.token_hash)) {
        service.hub.push(token);
      }
    }
  }
  send_json(res, 200, service.store.time_clock(*member, session.subdomain, now));
}

void open_stream(Service& service, const Request& req, Response& res) {
  // Shared by both callbacks below, which run after open_stream has returned; the shared pointer
  // keeps it alive until they are gone.
  struct StreamState {
    std::shared_ptr<PushHub::Stream> stream;
    bool token_sent = false;
    std::chrono::steady_clock::time_point last_write;
  };
  auto state = std::make_shared<StreamState>();
  state->stream = service.hub.open();
  const int fd = socket_of(req);
  PushHub& hub = service.hub;
  res.set_header("Cache-Control", "no-store");
  // httplib calls the provider again as long as it returns true, so each call does one small step.
  // Returning false ends the stream, and the second callback then closes it in the hub.
  res.set_chunked_content_provider(
      "application/x-ndjson",
      [state, fd, &hub](size_t, DataSink& sink) {
        auto send_line = [&](const json& line) {
          std::string text = line.dump() + "\n";
          state->last_write = std::chrono::steady_clock::now();
          return sink.write(text.data(), text.size());
        };
        // The token has to be the first line, since the client needs it to register this stream as
        // a device.
        if (!state->token_sent) {
          state->token_sent = true;
          return send_line({{"type", "token"}, {"token", state->stream->token}});
        }
        int arrived = hub.wait(*state->stream, kStreamWakeInterval);
        if (arrived < 0 || peer_has_gone(fd)) return false;
        // One line per push, with no details: it tells the client that something changed, and the
        // client reads the time clock itself.
        for (int i = 0; i < arrived; ++i) {
          if (!send_line({{"type", "push"}})) return false;
        }
        // Every line restarts the count, so pings fill only silence: with a push 10 seconds after
        // the token, the next ping is due at 25 seconds, not 15.
        if (std::chrono::steady_clock::now() - state->last_write >= kPingInterval) {
          return send_line({{"type", "ping"}});
        }
        return true;
      },
      [state, &hub](bool) { hub.close(state->stream); });
}

}  // namespace

void install_wire_routes(httplib::Server& server, Service& service) {
  server.set_pre_routing_handler(
      [&service](const Request& req, Response& res) { return before_routing(service, req, res); });
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const Request&, Response& res) { return fill_error(res); }));
  // The exception text goes to the error log, while the client gets a fixed message without
  // internal details.
  server.set_exception_handler([](const Request&, Response& res, std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::cerr << "vantro-devserver: request failed: " << e.what() << "\n";
    }
    send_envelope(res, 500, "server_error", "Something went wrong on our side.");
  });

  server.Post("/app/workspace-lookup",
              origin(service, [&service](const Request& req, Response& res, const HostTarget& target) {
                lookup(service, req, res, target);
              }));
  server.Get("/push/v1/stream",
             origin(service, [&service](const Request& req, Response& res, const HostTarget&) {
               open_stream(service, req, res);
             }));
  server.Post("/api/v1/auth/login",
              workspace(service, [&service](const Request& req, Response& res, const HostTarget& target) {
                login(service, req, res, target.subdomain);
              }));
  server.Post("/api/v1/auth/logout",
              signed_in(service, [&service](const Request& req, Response& res, const Session&) {
                // The token is read from the header again because the session holds only its hash.
                service.store.revoke_token(bearer_token(req));
                res.status = 204;
              }));
  server.Put("/api/v1/me/preferences",
             signed_in(service, [&service](const Request& req, Response& res, const Session& session) {
               preferences(service, req, res, session);
             }));
  server.Post("/api/v1/devices",
              signed_in(service, [&service](const Request& req, Response& res, const Session& session) {
                register_device(service, req, res, session);
              }));
  server.Delete("/api/v1/devices",
                signed_in(service, [&service](const Request& req, Response& res, const Session& session) {
                  deregister_device(service, req, res, session);
                }));
  server.Get("/api/v1/time-clock",
             signed_in(service, [&service](const Request&, Response& res, const Session& session) {
               answer_time_clock(service, res, session);
             }));
  // The pattern limits the action to "in", "out", "break/start" or "break/end", which reaches the
  // store as written in the path. Other words match no route and end as a 404.
  server.Post(R"(/api/v1/time-clock/(in|out|break/start|break/end))",
              signed_in(service, [&service](const Request& req, Response& res, const Session& session) {
                punch(service, req, res, session, req.matches[1]);
              }));
}

}  // namespace devserver
