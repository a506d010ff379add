#include "bridge/bridge.h"

#include <algorithm>

#include "bridge/registry_names.h"

namespace vantro {

using Json = nlohmann::ordered_json;

Bridge::Bridge(AccessPolicy policy, DispatchContext context)
    : policy_(std::move(policy)), context_(context) {}

void Bridge::add_facility(const std::string& name, FacilityHandler handler) {
  facilities_[name] = std::move(handler);
}

std::string refusal_text(const std::string& facility, const std::string& op, const std::string& window) {
  return "`" + facility + "." + op + "` is not allowed for the window `" + window + "`";
}

void Bridge::handle(const Json& message, const std::string& window, Reply reply) {
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string() ||
      !message.contains("name") || !message["name"].is_string()) {
    reply(fail("malformed bridge message"));
    return;
  }
  const std::string kind = message["kind"].get<std::string>();
  const std::string name = message["name"].get<std::string>();
  const Json args = message.contains("args") ? message["args"] : Json::object();

  if (kind == "command") {
    auto answer = dispatch_command(name, args, window, context_);
    if (!answer) {
      reply(fail("unknown command `" + name + "`"));
      return;
    }
    reply(std::move(*answer));
    return;
  }
  if (kind == "facility") {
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
    it->second(op, args, std::move(reply));
    return;
  }
  reply(fail("unknown message kind `" + kind + "`"));
}

bool EventHub::known(const std::string& name) {
  return std::ranges::find(event::all, name) != event::all.end();
}

void EventHub::emit(const std::string& event, const Json& payload) {
  if (listening_.contains(event)) deliver_(event, payload);
}

void EventHub::handle(const std::string& op, const Json& args, const Bridge::Reply& reply) {
  const bool named = args.is_object() && args.contains("event") && args["event"].is_string();
  const std::string event = named ? args["event"].get<std::string>() : "";
  if (!named || !known(event)) {
    reply(fail("unknown event `" + event + "`"));
    return;
  }
  if (op == "listen") {
    listening_.insert(event);
  } else if (op == "unlisten") {
    listening_.erase(event);
  } else if (op == "emit" || op == "emitTo") {
    emit(event, args.contains("payload") ? args["payload"] : Json(nullptr));
  } else {
    reply(fail("unknown event operation `" + op + "`"));
    return;
  }
  reply(Json(nullptr));
}

}  // namespace vantro
