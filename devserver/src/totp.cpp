/*
 * Converts secrets between base32 text and bytes, and computes and checks the six-digit codes
 * derived from them. totp_matches calls totp_code for neighbouring time steps and compares the
 * text, so both sides need the same secret and nearly the same clock.
 */
#include "totp.h"

#include <cctype>
#include <cstdio>

#include "crypto.h"

namespace devserver {
namespace {

constexpr std::int64_t kStepSeconds = 30;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base32(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char raw : text) {
    if (raw == '=' || raw == ' ' || raw == '-') continue;
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= '2' && c <= '7') value = c - '2' + 26;
    if (value < 0) return std::nullopt;
    // Whole bytes leave from the top as soon as 8 bits are waiting: "MY" is 01100 11000, giving
    // 0x66 with two spare bits, which are dropped.
    buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
    }
  }
  return bytes;
}

std::string encode_base32(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (auto byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      text.push_back(kAlphabet[(buffer >> bits) & 0x1f]);
    }
  }
  // Left-over bits are padded with zeros on the right; no '=' is added.
  if (bits > 0) text.push_back(kAlphabet[(buffer << (5 - bits)) & 0x1f]);
  return text;
}

std::string totp_code(const std::vector<std::uint8_t>& secret, std::int64_t unix_seconds) {
  auto counter = static_cast<std::uint64_t>(unix_seconds / kStepSeconds);
  std::vector<std::uint8_t> message(8);
  for (int i = 7; i >= 0; --i) {
    message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter & 0xff);
    counter >>= 8;
  }
  auto mac = hmac_sha1(secret, message);
  // The offset is at most 15, so the four bytes read end at index 18, inside SHA-1's 20.
  auto offset = static_cast<std::size_t>(mac.back() & 0x0f);
  std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                         (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                         (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06u", binary % 1000000u);
  return digits;
}

bool totp_matches(const std::vector<std::uint8_t>& secret, std::string_view code, std::int64_t unix_seconds) {
  // An empty secret, which decode_base32 gives for empty text, never matches.
  if (code.size() != 6 || secret.empty()) return false;
  for (std::int64_t step = -1; step <= 1; ++step) {
    if (totp_code(secret, unix_seconds + step * kStepSeconds) == code) return true;
  }
  return false;
}

}  // namespace devserver
