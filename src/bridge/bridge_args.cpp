/*
 * Reads typed arguments out of a call's JSON object. The readers look their key up through find,
 * check the JSON type without converting between types, and build failures through invalid, with
 * describe naming the type that was found. Scalars are returned as copies, while object and array
 * return pointers into the arguments. parse_message comes before all this and turns the raw text
 * into the JSON that the readers take.
 */
#include "bridge/bridge_args.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace vantro::args {

namespace {

// Null for an absent key and also when the arguments are no object, so a call whose args is, say,
// an array reports its required keys as missing. The pointer aims into `args` and lasts only as
// long as that value does.
const Json* find(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

Failure invalid(const char* key, const char* command, const std::string& reason) {
  // The dot in "facility.op" is what tells an operation from a command, so a command's name must
  // not contain one.
  const char* kind = std::string_view(command).find('.') == std::string_view::npos ? "command" : "operation";
  return fail("invalid argument `" + std::string(key) + "` for " + kind + " `" + command + "`: " + reason);
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    // The parser stores 5 as unsigned and -5 as signed; the page sees one name for both.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer";
    case Json::value_t::number_float:
      return "a number with a fraction or exponent";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

Result<std::string> text(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  if (!value) return invalid(key, command, "missing");
  if (!value->is_string()) return invalid(key, command, "expected a string, found " + describe(*value));
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  // Absent and null give the same empty answer; a value of another type is still an error, not
  // taken as absent.
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return invalid(key, command, "expected a string or null, found " + describe(*value));
  return std::optional<std::string>{value->get<std::string>()};
}

// Cannot fail: an absent key and an explicit null look alike to the caller. The Result only keeps
// its shape equal to the other readers.
Result<Json> value(const Json& args, const char* key, const char*) {
  const Json* found = find(args, key);
  return found ? *found : Json(nullptr);
}

Result<double> number(const Json& args, const char* key, const char* command) {
  const Json* found = find(args, key);
  if (!found) return invalid(key, command, "missing");
  // Whole numbers count too, so 5 reads as 5.0; numbers written as text, such as "5", are refused.
  if (!found->is_number()) return invalid(key, command, "expected a number, found " + describe(*found));
  const double read = found->get<double>();
  // JSON text cannot spell infinity or NaN, but a Json value built in code can hold them.
  if (!std::isfinite(read)) return invalid(key, command, "expected a finite number");
  return read;
}

Result<std::vector<std::pair<std::string, std::string>>> text_pairs(const Json& args, const char* key,
                                                                    const char* command) {
  auto list = array(args, key, command);
  // Passes on array's failure, which already names the key and the call.
  if (!list) return fail(list.error());
  std::vector<std::pair<std::string, std::string>> out;
  // Order and duplicates are kept, and an empty array gives an empty list. One bad element fails
  // the whole argument, so a caller gets no partial list.
  for (const Json& pair : *list.value()) {
    // The size is checked before the elements are read, since indexing a const array past its end
    // is undefined.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return invalid(key, command, "each element must be a [text, text] pair, found " + describe(pair));
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

Result<bool> boolean(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  if (!value) return invalid(key, command, "missing");
  if (!value->is_boolean()) return invalid(key, command, "expected a boolean, found " + describe(*value));
  return value->get<bool>();
}

Result<std::int64_t> integer(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  if (!value) return invalid(key, command, "missing");
  // is_number_integer is true for unsigned values as well, so they are excluded here and get the
  // range check below. What remains already fits a signed 64-bit integer.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    auto magnitude = value->get<std::uint64_t>();
    // 9223372036854775807 is the largest value let through; 9223372036854775808 would turn
    // negative in the cast and is refused instead.
    if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(magnitude);
    return invalid(key, command, "integer out of the signed 64-bit range");
  }
  // 5.0 and 5e0 end here, since they are stored as floating-point numbers.
  return invalid(key, command, "expected an integer, found " + describe(*value));
}

Result<std::uint64_t> count(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  if (!value) return invalid(key, command, "missing");
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Parsed negatives arrive here, and so do signed values built in code, which may be 0 or more.
  // For -3 the failure quotes the number itself, which says more than "an integer".
  if (value->is_number_integer()) {
    const auto whole = value->get<std::int64_t>();
    if (whole >= 0) return static_cast<std::uint64_t>(whole);
    return invalid(key, command, "expected a whole number 0 or more, found " + std::to_string(whole));
  }
  return invalid(key, command, "expected a whole number 0 or more, found " + describe(*value));
}

// The result points into `args` and copies nothing: it must not outlive the arguments or be used
// after they change.
Result<const Json*> object(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  if (!value) return invalid(key, command, "missing");
  if (!value->is_object()) return invalid(key, command, "expected an object, found " + describe(*value));
  return value;
}

// Borrowed from `args`, as with object.
Result<const Json*> array(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  if (!value) return invalid(key, command, "missing");
  if (!value->is_array()) return invalid(key, command, "expected an array, found " + describe(*value));
  return value;
}

// `key` names the outer argument in the failure and `member` appears in the reason, so the page
// can find the faulty place inside a nested value.
Result<std::string> member_text(const Json& object, const char* member, const char* key,
                                const char* command) {
  auto it = object.find(member);
  if (it == object.end()) return invalid(key, command, std::string("member `") + member + "` is missing");
  if (!it->is_string())
    return invalid(key, command,
                   std::string("member `") + member + "` must be a string, found " + describe(*it));
  return it->get<std::string>();
}

Result<std::string> each_text(const Json& element, const char* member, const char* each, const char* key,
                              const char* command) {
  // text would report the member as if it were an argument of its own, so its failure is replaced
  // by one that names the array. A missing member, a wrong type and an element that is no object
  // all get this same text.
  auto value = text(element, member, command);
  if (!value) return invalid(key, command, std::string("each ") + each + " needs a string `" + member + "`");
  return value;
}

Failure each_not_an_object(const Json& element, const char* each, const char* key, const char* command) {
  return invalid(key, command,
                 std::string("each ") + each + " must be an object, found " + describe(element));
}

Result<Json> parse_message(const std::string& json_text) {
  // With exceptions off, bad input yields a discarded value instead of a throw. It has to be
  // caught here, before a reader treats it as JSON.
  Json parsed = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return fail("the message is not valid JSON");
  return parsed;
}

}  // namespace vantro::args
