// The command bridge's router. A message from the page is either one of the
// commands ({"kind":"command","name":…,"args":{…}}), dispatched without
// the access policy, or a facility call ({"kind":"facility","name":…,"op":…,
// "args":{…}}), which the access policy must cover before anything is done.
// Every message is answered exactly once through its reply.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/access_policy.h"
#include "bridge/dispatch.h"
#include "shell/facilities.h"

namespace vantro {

class Bridge {
 public:
  using Json = nlohmann::ordered_json;
  using Reply = std::function<void(Result<Json>)>;
  /** A facility's handler: answers through `reply`, now or later (on the UI thread). */
  using FacilityHandler = std::function<void(const std::string& op, const Json& args, Reply reply)>;

  Bridge(AccessPolicy policy, DispatchContext context);

  void add_facility(const std::string& name, FacilityHandler handler);
  void handle(const Json& message, const std::string& window, Reply reply);

 private:
  AccessPolicy policy_;
  DispatchContext context_;
  std::map<std::string, FacilityHandler> facilities_;
};

/**
 * Events for the page: delivers an event only while the page listens to it.
 * `deliver` hands the event to the page (the platform's script call).
 */
class EventHub : public EventSink {
 public:
  using Deliver = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

  explicit EventHub(Deliver deliver) : deliver_(std::move(deliver)) {}

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  /** The "event" facility: listen, unlisten, emit, emitTo. */
  void handle(const std::string& op, const nlohmann::ordered_json& args, const Bridge::Reply& reply);
  /** Forgets every subscription (the page was reloaded). */
  void reset() { listening_.clear(); }
  bool listening(const std::string& event) const { return listening_.contains(event); }

  /** The names a page may listen to: the registry's events. */
  static bool known(const std::string& name);

 private:
  Deliver deliver_;
  std::set<std::string> listening_;
};

/** Text of a failure for a call that the access policy does not cover. */
std::string refusal_text(const std::string& facility, const std::string& op, const std::string& window);

}  // namespace vantro
