// The access policy: which facility operations a window's page may call.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vantro {

/** Which facility operations one window may call. */
struct Grant {
  std::string window;
  std::map<std::string, std::set<std::string>> facilities;
};

class AccessPolicy {
 public:
  explicit AccessPolicy(std::vector<Grant> grants) : grants_(std::move(grants)) {}
  /** The registry's policy (bridge.json): exactly the operations the shell serves. */
  static AccessPolicy from_registry();
  /** True when a grant for `window` lists `operation` of `facility`. */
  bool allows(const std::string& window, const std::string& facility, const std::string& operation) const;

 private:
  std::vector<Grant> grants_;
};

/** The registry's facility operations for its one window (generated from bridge.json). */
std::vector<Grant> registry_grants();

}  // namespace vantro
