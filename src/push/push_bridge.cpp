#include "push/push_bridge.h"

namespace vantro {

// Placeholder until the push provider lands: no token is ever delivered.
std::optional<std::string> get_apns_token() { return std::nullopt; }

}  // namespace vantro
