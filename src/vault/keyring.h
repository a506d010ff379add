// The system keyring as the session vault sees it: one secret per
// (service, account) pair.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace vantro {

class Keyring {
 public:
  virtual ~Keyring() = default;
  /** The stored bytes, or nullopt when nothing is stored; a failure carries the keyring's description. */
  virtual Result<std::optional<std::string>> read(const std::string& service, const std::string& account) = 0;
  /** Replaces the stored secret, or adds it. */
  virtual Result<void> write(const std::string& service, const std::string& account,
                             const std::string& secret) = 0;
  /** Removes the secret; succeeds when nothing was stored. */
  virtual Result<void> erase(const std::string& service, const std::string& account) = 0;
};

}  // namespace vantro
