// The push relay's stream as the network delivers it: the first input byte
// picks chunk sizes, the rest is the stream. Checks: the lines seen do not
// depend on how the stream was cut, no line passes the length limit, and a
// token read from a line is that line's token text decoded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "push/push_bridge.h"
#include "push/relay_stream.h"

#include "fuzz_check.h"

namespace {

using namespace vantro;

std::vector<std::string> lines_of(std::string_view stream, std::size_t chunk) {
  RelayLineSplitter splitter;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < stream.size(); at += chunk)
    splitter.feed(stream.substr(at, chunk), [&](std::string_view line) {
      CHECK(line.size() <= RelayLineSplitter::kMaxLineBytes);
      CHECK(line.find('\n') == std::string_view::npos);
      lines.emplace_back(line);
    });
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 17;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto whole = lines_of(stream, stream.size() + 1);
  CHECK(lines_of(stream, chunk) == whole);

  for (const auto& line : whole) {
    const RelayMessage message = parse_relay_line(line);
    if (message.kind != RelayMessage::Kind::token) {
      CHECK(message.token.empty());
      continue;
    }
    CHECK(!message.token.empty());
    const auto json = nlohmann::json::parse(line);
    CHECK(json["type"] == "token");
    CHECK(json["token"] == encode_device_token(message.token.data(), message.token.size()));
  }
  return 0;
}
