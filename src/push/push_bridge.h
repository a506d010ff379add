// The push bridge: device tokens and notifications from the push provider,
// passed on to the panel as events.
#pragma once

#include <optional>
#include <string>

namespace vantro {

/** The device token last delivered in this process, or nullopt. */
std::optional<std::string> get_apns_token();

}  // namespace vantro
