// Strict decoding of command arguments. Each reader takes the argument
// object, the key and the command's name; a missing key or a value of the
// wrong type fails with a text naming both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/facilities.h"
#include "base/result.h"
#include "vault/vault.h"

namespace vantro::args {

using Json = nlohmann::ordered_json;

/** A JSON string; null and every other type are refused. */
Result<std::string> text(const Json& args, const char* key, const char* command);
/** A JSON string, or null / absent (nullopt). */
Result<std::optional<std::string>> optional_text(const Json& args, const char* key, const char* command);
/** JSON true or false only. */
Result<bool> boolean(const Json& args, const char* key, const char* command);
/** A JSON number written without fraction or exponent that fits a signed 64-bit integer. */
Result<std::int64_t> integer(const Json& args, const char* key, const char* command);
/** An object whose five session members are all present and all strings; others are ignored. */
Result<StoredSession> session(const Json& args, const char* key, const char* command);

/** An array of objects, each with the strings `id` and `label` (other members are ignored). */
Result<std::vector<NotificationAction>> actions(const Json& args, const char* key, const char* command);

/**
 * Parses the raw JSON text of a message. Numbers keep the form they were
 * written in: 5 is an integer, 5.0 and 5e0 are not.
 */
Result<Json> parse_message(const std::string& json_text);

}  // namespace vantro::args
