#include "bridge/bridge_args.h"

#include <limits>

namespace vantro::args {

namespace {

Failure bad(const char* key, const char* command, const std::string& reason) {
  return fail("invalid argument `" + std::string(key) + "` for command `" + command + "`: " + reason);
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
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

const Json* find(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> text(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  if (!value) return bad(key, command, "missing");
  if (!value->is_string()) return bad(key, command, "expected a string, found " + describe(*value));
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return bad(key, command, "expected a string or null, found " + describe(*value));
  return std::optional<std::string>{value->get<std::string>()};
}

Result<bool> boolean(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  if (!value) return bad(key, command, "missing");
  if (!value->is_boolean()) return bad(key, command, "expected a boolean, found " + describe(*value));
  return value->get<bool>();
}

Result<std::int64_t> integer(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  if (!value) return bad(key, command, "missing");
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    auto magnitude = value->get<std::uint64_t>();
    if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(magnitude);
    return bad(key, command, "integer out of the signed 64-bit range");
  }
  return bad(key, command, "expected an integer, found " + describe(*value));
}

Result<StoredSession> session(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  if (!value) return bad(key, command, "missing");
  if (!value->is_object()) return bad(key, command, "expected an object, found " + describe(*value));
  StoredSession out;
  const std::pair<const char*, std::string*> members[] = {
      {"token", &out.token},         {"baseUrl", &out.baseUrl},   {"subdomain", &out.subdomain},
      {"workspaceName", &out.workspaceName}, {"userName", &out.userName}};
  for (const auto& [member, target] : members) {
    auto it = value->find(member);
    if (it == value->end()) return bad(key, command, std::string("member `") + member + "` is missing");
    if (!it->is_string())
      return bad(key, command, std::string("member `") + member + "` must be a string, found " + describe(*it));
    *target = it->get<std::string>();
  }
  return out;
}

Result<std::vector<NotificationAction>> actions(const Json& args, const char* key, const char* command) {
  const Json* value = find(args, key);
  if (!value) return bad(key, command, "missing");
  if (!value->is_array()) return bad(key, command, "expected an array, found " + describe(*value));
  std::vector<NotificationAction> out;
  for (const Json& action : *value) {
    if (!action.is_object()) return bad(key, command, "each action must be an object, found " + describe(action));
    auto id = text(action, "id", command);
    if (!id) return bad(key, command, "each action needs a string `id`");
    auto label = text(action, "label", command);
    if (!label) return bad(key, command, "each action needs a string `label`");
    out.push_back({id.value(), label.value()});
  }
  return out;
}

Result<Json> parse_message(const std::string& json_text) {
  Json parsed = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return fail("the message is not valid JSON");
  return parsed;
}

}  // namespace vantro::args
