/*
 * Installs the development server's /admin routes, which prepare and inspect its state:
 * workspaces, users, faults, sessions, limits, pushes and the clock. Handlers are wrapped by
 * admin(), so they only return JSON for a 200 answer or throw BadRequest for a 400. The small
 * readers (read_object, text, integer, small_integer) do the checking of the body and throw on
 * behalf of the handlers. The handlers keep nothing themselves: what they change or report lives
 * in the one Service they share by reference.
 */
#include <regex>

#include "routes.h"
#include "totp.h"

namespace devserver {
namespace {

using json = nlohmann::json;
using httplib::Request;
using httplib::Response;

void send_json(Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// The message is sent to the client as the "error" text, so word it for the caller.
struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An empty body counts as {}, so a request with optional fields alone needs no body. Parsing runs
// with exceptions off: broken JSON comes back as a discarded value and ends in the same BadRequest
// as an array or a number.
json read_object(const Request& req) {
  if (req.body.empty()) return json::object();
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw BadRequest("the body must be a JSON object");
  return body;
}

// A null counts as missing. Required means present, not filled: "" passes here, and an optional
// field that is missing also reads as "".
std::string text(const json& body, const char* key, bool required = true) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) {
    if (required) throw BadRequest(std::string(key) + " is required");
    return "";
  }
  if (!found->is_string()) throw BadRequest(std::string(key) + " must be text");
  return found->get<std::string>();
}

// Missing and null give nullopt, so the caller picks the default. A number written with a
// fraction, such as 5.0, is refused.
std::optional<std::int64_t> integer(const json& body, const char* key) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_number_integer()) throw BadRequest(std::string(key) + " must be an integer");
  return found->get<std::int64_t>();
}

// The range is checked on the 64-bit value, before narrowing: 3000000000 is refused instead of
// wrapping to a negative int.
int small_integer(const json& body, const char* key, int fallback) {
  auto value = integer(body, key).value_or(fallback);
  if (value < INT32_MIN || value > INT32_MAX) throw BadRequest(std::string(key) + " is out of range");
  return static_cast<int>(value);
}

// Admin handlers throw BadRequest for bad input; it becomes a 400 answer.
httplib::Server::Handler admin(std::function<json(const Request&)> handler) {
  return [handler](const Request& req, Response& res) {
    try {
      // The handler runs before send_json touches the response, so a throw leaves nothing half
      // set. Exceptions other than BadRequest pass through to httplib.
      send_json(res, 200, handler(req));
    } catch (const BadRequest& e) {
      send_json(res, 400, {{"error", e.what()}});
    }
  };
}

// Checks the whole description before the caller adds the fault, so a bad request leaves the fault
// list as it was. The status range is checked for each kind, even where the request gave no
// status.
Fault read_fault(const json& body) {
  Fault fault;
  fault.method = text(body, "method", false);
  fault.path = text(body, "path");
  fault.kind = text(body, "kind");
  if (fault.kind != "delay" && fault.kind != "reset" && fault.kind != "status") {
    throw BadRequest("kind must be delay, reset or status");
  }
  fault.ms = small_integer(body, "ms", 0);
  if (fault.kind == "delay" && fault.ms <= 0) throw BadRequest("a delay needs ms above 0");
  // The default depends on the kind: {"path": "/x", "kind": "status"} gets 500, while a reset
  // without a status gets 200.
  fault.status = small_integer(body, "status", fault.kind == "reset" ? 200 : 500);
  if (fault.status < 100 || fault.status > 599) throw BadRequest("status must be an HTTP status");
  fault.body = text(body, "body", false);
  if (auto type = text(body, "content_type", false); !type.empty()) fault.content_type = type;
  if (auto headers = body.find("headers"); headers != body.end() && !headers->is_null()) {
    if (!headers->is_object()) throw BadRequest("headers must be an object");
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) throw BadRequest("header values must be text");
      fault.headers.emplace_back(name, value.get<std::string>());
    }
  }
  // Without a count, remaining keeps the value Fault starts with. The contains() test must come
  // first, since operator[] on a const object requires the key to exist.
  if (body.contains("count") && !body["count"].is_null()) fault.remaining = small_integer(body, "count", 0);
  if (fault.remaining && *fault.remaining <= 0) throw BadRequest("count must be above 0");
  return fault;
}

}  // namespace

// The handlers hold a reference to service, so it must outlive the server's use of these routes.
void install_admin_routes(httplib::Server& server, Service& service) {
  server.Post("/admin/workspaces", admin([&service](const Request& req) {
                json body = read_object(req);
                Workspace workspace{text(body, "subdomain"), text(body, "name", false)};
                // regex_match covers the whole string: "a" and "a-1" pass, while "", "-a", "a-"
                // and "A" do not.
                if (!std::regex_match(workspace.subdomain, std::regex("[a-z0-9]([a-z0-9-]*[a-z0-9])?"))) {
                  throw BadRequest("subdomain must be lowercase letters, digits and hyphens");
                }
                if (workspace.name.empty()) workspace.name = workspace.subdomain;
                service.store.put_workspace(workspace);
                return json{{"subdomain", workspace.subdomain},
                            {"name", workspace.name},
                            {"base_url", service.base_url(workspace.subdomain, service.domain)}};
              }));

  server.Post("/admin/users", admin([&service](const Request& req) {
                json body = read_object(req);
                // The values follow the field order of NewUser; the empty braces stand for the
                // workspaces, which are added below once checked.
                NewUser user{text(body, "email"),
                             text(body, "password"),
                             text(body, "name", false),
                             {},
                             text(body, "totp_secret", false),
                             text(body, "location_name", false)};
                if (user.name.empty()) user.name = user.email;
                if (!user.totp_secret.empty()) {
                  auto secret = decode_base32(user.totp_secret);
                  // Ten bytes are 80 bits, or 16 base32 characters at 5 bits each.
                  if (!secret || secret->size() < 10)
                    throw BadRequest("totp_secret must be base32 of 10 bytes or more");
                }
                // A missing list becomes an empty one, so both fail the same check.
                auto workspaces = body.value("workspaces", json::array());
                if (!workspaces.is_array() || workspaces.empty())
                  throw BadRequest("workspaces must be a list");
                // Workspaces must have been created before their users. The user is stored only
                // after the loop, so one unknown name stores nothing.
                for (const auto& subdomain : workspaces) {
                  if (!subdomain.is_string() || !service.store.workspace(subdomain.get<std::string>())) {
                    throw BadRequest("unknown workspace " + subdomain.dump());
                  }
                  user.workspaces.push_back(subdomain.get<std::string>());
                }
                auto id = service.store.put_user(user);
                return json{{"id", id}, {"email", user.email}, {"workspaces", user.workspaces}};
              }));

  server.Post("/admin/faults", admin([&service](const Request& req) {
                service.faults.add(read_fault(read_object(req)));
                return json::object();
              }));
  server.Delete("/admin/faults", admin([&service](const Request&) {
                  service.faults.clear();
                  return json::object();
                }));

  server.Post("/admin/revoke", admin([&service](const Request& req) {
                json body = read_object(req);
                // A token wins over an email when both are given. With neither, text() answers
                // that the email is required.
                if (auto token = text(body, "token", false); !token.empty()) {
                  return json{{"revoked", service.store.revoke_token(token) ? 1 : 0}};
                }
                return json{{"revoked", service.store.revoke_user_sessions(text(body, "email"))}};
              }));

  server.Post("/admin/rate-limit", admin([&service](const Request& req) {
                auto limit = small_integer(read_object(req), "punches_per_minute", 0);
                service.punch_limit.set_per_minute(limit);
                return json{{"punches_per_minute", limit}};
              }));

  server.Post("/admin/push", admin([&service](const Request& req) {
                auto devices = service.store.devices_of(text(read_object(req), "email"));
                int delivered = 0;
                // Only pushes the hub reports as done are counted: two devices with one successful
                // push give devices 2, delivered 1.
                for (const auto& token : devices) delivered += service.hub.push(token) ? 1 : 0;
                return json{{"devices", devices.size()}, {"delivered", delivered}};
              }));

  server.Get("/admin/devices", admin([&service](const Request& req) {
               return json{{"devices", service.store.devices_of(req.get_param_value("email"))}};
             }));

  server.Get("/admin/entries", admin([&service](const Request& req) {
               // httplib returns "" for an absent parameter, so its presence has to be tested
               // separately.
               if (!req.has_param("email")) throw BadRequest("email is required");
               return service.store.entries_of(req.get_param_value("email"));
             }));

  server.Get("/admin/requests", admin([&service](const Request& req) {
               // The path is optional; without it the list is asked for with an empty string.
               return json{{"requests", service.requests.list(req.get_param_value("path"))}};
             }));
  server.Delete("/admin/requests", admin([&service](const Request&) {
                  service.requests.clear();
                  return json::object();
                }));

  server.Post("/admin/clock", admin([&service](const Request& req) {
                // The new offset replaces the old one and does not add to it; leaving it out sets
                // 0. The answer is read after the change.
                service.clock_offset_ms = integer(read_object(req), "offset_ms").value_or(0);
                return json{{"now", iso_timestamp(service.now_ms())}};
              }));

  server.Get("/admin/status", admin([&service](const Request&) {
               return json{{"now", iso_timestamp(service.now_ms())}, {"streams", service.hub.size()}};
             }));
}

}  // namespace devserver
