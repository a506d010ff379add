// Strict decoding of the arguments of a call: a command, or a facility
// operation named "facility.op". Each reader takes the argument object, the
// key and the call's name; a missing key or a value of the wrong type fails
// with a text naming both. The decoders of each call's arguments
// (bridge/registry_commands.h, registry_facilities.h) are generated from the
// registry and built of these readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vantro::args {

using Json = nlohmann::ordered_json;

/** A JSON string; null and every other type are refused. */
Result<std::string> text(const Json& args, const char* key, const char* command);
/** A JSON string, or null / absent (nullopt). */
Result<std::optional<std::string>> optional_text(const Json& args, const char* key, const char* command);
/** Any JSON value; null when the key is absent. */
Result<Json> value(const Json& args, const char* key, const char* command);
/** A finite JSON number, whole or not. */
Result<double> number(const Json& args, const char* key, const char* command);
/** An array of [text, text] pairs. */
Result<std::vector<std::pair<std::string, std::string>>> text_pairs(const Json& args, const char* key,
                                                                    const char* command);
/** JSON true or false only. */
Result<bool> boolean(const Json& args, const char* key, const char* command);
/** A JSON number written without fraction or exponent that fits a signed 64-bit integer. */
Result<std::int64_t> integer(const Json& args, const char* key, const char* command);
/** A JSON number written without fraction or exponent, 0 or more, that fits an unsigned 64-bit integer. */
Result<std::uint64_t> count(const Json& args, const char* key, const char* command);
/** A JSON object. */
Result<const Json*> object(const Json& args, const char* key, const char* command);
/** A JSON array. */
Result<const Json*> array(const Json& args, const char* key, const char* command);
/** The text member `member` of the object given as `key`. */
Result<std::string> member_text(const Json& object, const char* member, const char* key, const char* command);
/** The text member `member` of one element (an `each`) of the array given as `key`. */
Result<std::string> each_text(const Json& element, const char* member, const char* each, const char* key,
                              const char* command);
/** The failure for an element (an `each`) of the array given as `key` that is not an object. */
Failure each_not_an_object(const Json& element, const char* each, const char* key, const char* command);

/**
 * The failure for `key` of a call: "invalid argument `key` for command `name`:
 * reason", or "… for operation `facility.op`: reason".
 */
Failure invalid(const char* key, const char* command, const std::string& reason);
/** A JSON value's type as a failure names it ("a string", "null", …). */
std::string describe(const Json& value);

/**
 * Parses the raw JSON text of a message. Numbers keep the form they were
 * written in: 5 is an integer, 5.0 and 5e0 are not.
 */
Result<Json> parse_message(const std::string& json_text);

}  // namespace vantro::args
