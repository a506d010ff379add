// A request of the HTTP facility and the head of its answer.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantro {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  std::string method = "GET";
  HeaderList headers;
  std::optional<std::string> body;
};

struct HttpHead {
  int status = 0;
  HeaderList headers;
};

}  // namespace vantro
