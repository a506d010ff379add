/*
 * Routes a page message by its kind. A command goes straight to dispatch_command and is answered
 * here; a facility call must first pass the access policy and is then handed, with its reply, to
 * the handler registered under its name. Malformed messages, unknown kinds and unknown names are
 * answered with a failure.
 */
#include "bridge/bridge.h"

#include "registry/names.h"

namespace vantro {

using Json = nlohmann::ordered_json;

// The context holds references, so the app handle and the clock state must outlive the bridge.
Bridge::Bridge(AccessPolicy policy, DispatchContext context)
    : policy_(std::move(policy)), context_(context) {}

// Adding a name again replaces its earlier handler.
void Bridge::add_facility(const std::string& name, FacilityHandler handler) {
  facilities_[name] = std::move(handler);
}

std::string refusal_text(const std::string& facility, const std::string& op, const std::string& window) {
  return "`" + facility + "." + op + "` is not allowed for the window `" + window + "`";
}

void Bridge::handle(const Json& message, const std::string& window, Reply reply) {
  // The order matters: operator[] on a const object is undefined for an absent key, so contains
  // comes first.
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string() ||
      !message.contains("name") || !message["name"].is_string()) {
    reply(fail("malformed bridge message"));
    return;
  }
  const std::string kind = message["kind"].get<std::string>();
  const std::string name = message["name"].get<std::string>();
  const Json args = message.contains("args") ? message["args"] : Json::object();

  if (kind == transport::command_kind) {
    auto answer = dispatch_command(name, args, window, context_);
    // An empty optional means the name is no command; a command that ran and failed comes back as
    // a Result and is passed on as it is.
    if (!answer) {
      reply(fail("unknown command `" + name + "`"));
      return;
    }
    reply(std::move(*answer));
    return;
  }
  if (kind == transport::facility_kind) {
    // A missing or non-text op becomes empty text and still has to pass the policy.
    const std::string op = message.contains("op") && message["op"].is_string() ? message["op"].get<std::string>() : "";
    if (!policy_.allows(window, name, op)) {
      reply(fail(refusal_text(name, op, window)));
      return;
    }
    auto it = facilities_.find(name);
    if (it == facilities_.end()) {
      reply(fail("the facility `" + name + "` is not available"));
      return;
    }
    // The handler now owns the reply and has to call it exactly once.
    it->second(op, args, std::move(reply));
    return;
  }
  reply(fail("unknown message kind `" + kind + "`"));
}

}  // namespace vantro
