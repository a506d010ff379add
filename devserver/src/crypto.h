// Small wrappers over OpenSSL: random tokens, digests and password hashes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

std::vector<std::uint8_t> random_bytes(std::size_t count);
std::string to_hex(const std::vector<std::uint8_t>& bytes);

// 32 random bytes as 64 lowercase hex digits: bearer tokens and relay tokens.
std::string random_token();

// Tokens are kept only as their SHA-256 digest, so the database never holds
// a usable credential.
std::string sha256_hex(std::string_view text);

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
std::string hash_password(std::string_view password);
bool verify_password(std::string_view password, const std::string& stored);

std::vector<std::uint8_t> hmac_sha1(const std::vector<std::uint8_t>& key,
                                    const std::vector<std::uint8_t>& message);

}  // namespace devserver
