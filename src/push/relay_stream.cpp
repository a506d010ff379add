/*
 * Cuts a byte stream into lines and sorts a line into token, push or ignored. The splitter carries
 * an unfinished line from one feed to the next, so data may be split at any byte. Malformed lines
 * raise no error: they come back as ignored.
 */
#include "push/relay_stream.h"

#include <nlohmann/json.hpp>

namespace vantro {

void RelayLineSplitter::feed(std::string_view data, const std::function<void(std::string_view line)>& on_line) {
  while (!data.empty()) {
    const auto end = data.find('\n');
    const std::string_view piece = data.substr(0, end);
    if (!discarding_) {
      // Bytes kept from earlier calls count too: with 4000 pending, a piece of 96 still fits,
      // while one of 97 drops the line.
      if (pending_.size() + piece.size() > kMaxLineBytes) {
        pending_.clear();
        discarding_ = true;
      } else {
        pending_.append(piece);
      }
    }
    if (end == std::string_view::npos) return;
    // The view points into pending_, cleared right after, so a callback that keeps the line must
    // copy it.
    if (!discarding_) on_line(pending_);
    pending_.clear();
    discarding_ = false;
    data.remove_prefix(end + 1);
  }
}

std::optional<std::vector<std::uint8_t>> decode_hex_token(std::string_view text) {
  if (text.empty() || text.size() % 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = nibble(text[i]), low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "4f" this is 4 << 4 | 15, or 79.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

RelayMessage parse_relay_line(std::string_view line) {
  const auto message = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, broken JSON gives a discarded value, which is no object and so ends here
  // as well.
  if (!message.is_object()) return {};
  const auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return {};
  if (*type == "push") return {RelayMessage::Kind::push, {}};
  if (*type != "token") return {};
  const auto token = message.find("token");
  if (token == message.end() || !token->is_string()) return {};
  auto bytes = decode_hex_token(token->get_ref<const std::string&>());
  if (!bytes) return {};
  return {RelayMessage::Kind::token, std::move(*bytes)};
}

}  // namespace vantro
