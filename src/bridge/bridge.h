// The command bridge's router. A message from the page is either one of the
// commands ({"kind":"command","name":…,"args":{…}}), dispatched without
// the access policy, or a facility call ({"kind":"facility","name":…,"op":…,
// "args":{…}}), which the access policy must cover before anything is done.
// Every message is answered exactly once through its reply. The facilities
// are served through their generated interfaces (bridge/registry_facilities.h).
#pragma once

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/access_policy.h"
#include "bridge/dispatch.h"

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

/** Text of a failure for a call that the access policy does not cover. */
std::string refusal_text(const std::string& facility, const std::string& op, const std::string& window);

}  // namespace vantro
