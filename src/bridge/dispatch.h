// The commands the panel sends, decoded strictly and handed to the
// operations of their owning units. The command table, the argument structs
// and their decoders are generated from the registry (bridge.json) into
// bridge/registry_commands.h; the operations are in dispatch.cpp.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "base/result.h"
#include "tray/tray_clock.h"

namespace vantro {

struct DispatchContext {
  AppHandle& app;
  TrayClockState& clock;
};

/**
 * Runs one command on the UI thread. Answers nullopt when `name` is not one
 * of the commands (matching is exact and case-sensitive); otherwise the result as
 * JSON (null where the operation returns nothing) or the failure text.
 * Argument errors fail before any work is done.
 */
std::optional<Result<nlohmann::ordered_json>> dispatch_command(const std::string& name,
                                                               const nlohmann::ordered_json& args,
                                                               const std::string& window,
                                                               DispatchContext& context);

}  // namespace vantro
