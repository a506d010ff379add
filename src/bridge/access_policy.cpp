/*
 * Answers by exact match of window, facility and operation against the grants; whatever no grant
 * lists is refused.
 */
#include "bridge/access_policy.h"

namespace vantro {

AccessPolicy AccessPolicy::from_registry() { return AccessPolicy(registry_grants()); }

bool AccessPolicy::allows(const std::string& window, const std::string& facility,
                          const std::string& operation) const {
  // Several grants may name one window, so a miss in one goes on to the next.
  for (const Grant& grant : grants_) {
    if (grant.window != window) continue;
    auto it = grant.facilities.find(facility);
    if (it != grant.facilities.end() && it->second.contains(operation)) return true;
  }
  return false;
}

}  // namespace vantro
