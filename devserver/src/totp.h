// Time-based one-time passwords: HMAC-SHA1, 30-second steps, 6 digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

// Decodes RFC 4648 base32 (case-insensitive, blanks and '=' padding
// ignored); none when a character is outside the alphabet.
std::optional<std::vector<std::uint8_t>> decode_base32(std::string_view text);
std::string encode_base32(const std::vector<std::uint8_t>& bytes);

std::string totp_code(const std::vector<std::uint8_t>& secret, std::int64_t unix_seconds);

// Accepts the code of the current step and of one step either side, to
// allow for clock drift between the device and the service.
bool totp_matches(const std::vector<std::uint8_t>& secret, std::string_view code, std::int64_t unix_seconds);

}  // namespace devserver
