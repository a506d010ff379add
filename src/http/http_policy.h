// Where the HTTP facility may go, as the build sets it.
#pragma once

#include <optional>
#include <string>

namespace vantro {

/** Where the HTTP facility may go: https on these domains (and subdomains), on this port. */
struct HttpPolicy {
  std::string serviceDomain;
  std::string stagingDomain;
  /** nullopt: the https default port only. */
  std::optional<int> port;
};

}  // namespace vantro
