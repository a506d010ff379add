// Push providers for Linux, which has no system push service this service
// can reach: "none" (registration fails at once) and "relay" (a long-lived
// HTTPS stream from the development service). Chosen by a build setting.
#pragma once

#include <memory>

#include "shell/config.h"
#include "common/ui_queue.h"
#include "push/push_provider.h"

namespace vantro {

std::unique_ptr<PushProvider> make_push_provider(const AppConfig& config, UiQueue& ui);

/** The relay stream's address on the service origin. */
std::string relay_url(const AppConfig& config);

}  // namespace vantro
