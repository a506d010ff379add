// The development push relay's stream: newline-separated JSON objects, the
// first carrying the device token in hexadecimal, later ones announcing
// pushes. Kept apart from the transport so it can be tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantro {

/**
 * Cuts received bytes into lines. A line longer than `kMaxLineBytes` is
 * dropped whole (up to its newline), so a peer that never sends one cannot
 * make the buffer grow without bound.
 */
class RelayLineSplitter {
 public:
  static constexpr std::size_t kMaxLineBytes = 4096;

  /** Calls `on_line` with each line completed by `data`, without its newline. */
  void feed(std::string_view data, const std::function<void(std::string_view line)>& on_line);

 private:
  std::string pending_;
  bool discarding_ = false;
};

struct RelayMessage {
  enum class Kind { ignored, token, push };
  Kind kind = Kind::ignored;
  /** The device token's bytes (kind token only). */
  std::vector<std::uint8_t> token;
};

/** Lowercase hexadecimal, two digits per byte, at least one byte; nullopt otherwise. */
std::optional<std::vector<std::uint8_t>> decode_hex_token(std::string_view text);

/** One line of the stream: a token line with a readable token, a push line, or anything else (ignored). */
RelayMessage parse_relay_line(std::string_view line);

}  // namespace vantro
