// How the shell's parts tell the page something: a named event with a JSON
// payload (the registry's events, registry/names.h).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vantro {

using Json = nlohmann::ordered_json;

/** Delivers a named event with a JSON payload to every listener in the page. */
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

}  // namespace vantro
