// The access policy: which facility operations a window's page may call.
#pragma once

#include <string>
#include <vector>

#include "shell/config.h"

namespace vantro {

class AccessPolicy {
 public:
  explicit AccessPolicy(std::vector<Grant> grants) : grants_(std::move(grants)) {}
  /** True when a grant for `window` lists `operation` of `facility`. */
  bool allows(const std::string& window, const std::string& facility, const std::string& operation) const;

 private:
  std::vector<Grant> grants_;
};

}  // namespace vantro
