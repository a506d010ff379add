/*
 * Turns passwords, tokens and messages into digests, and random bytes into printable hex, with
 * OpenSSL doing the cryptography. hash_password draws a salt and writes the algorithm name,
 * iteration count, salt and hash into one string, which verify_password takes apart to repeat the
 * derivation with the same salt and count. The functions share no state.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace devserver {
namespace {

// Applies to new hashes; verify_password uses the count stored in the string, so changing this
// leaves existing hashes usable.
constexpr int kPasswordIterations = 20000;
constexpr std::size_t kPasswordHashBytes = 32;

// Odd-length input gives an empty result, so verify_password rejects such a hash by its size. A
// pair that does not start with a hex digit makes std::stoi throw.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  if (hex.size() % 2 != 0) return bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::vector<std::uint8_t> pbkdf2(std::string_view password, const std::vector<std::uint8_t>& salt,
                                 int iterations) {
  std::vector<std::uint8_t> out(kPasswordHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                        out.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) throw std::runtime_error("no random bytes");
  return bytes;
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (auto byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0f]);
  }
  return hex;
}

std::string random_token() { return to_hex(random_bytes(32)); }

std::string sha256_hex(std::string_view text) {
  std::vector<std::uint8_t> digest(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return to_hex(digest);
}

std::string hash_password(std::string_view password) {
  auto salt = random_bytes(16);
  return "pbkdf2-sha256$" + std::to_string(kPasswordIterations) + "$" + to_hex(salt) + "$" +
         to_hex(pbkdf2(password, salt, kPasswordIterations));
}

bool verify_password(std::string_view password, const std::string& stored) {
  // pbkdf2-sha256$<iterations>$<salt>$<hash>
  auto first = stored.find('$');
  auto second = stored.find('$', first + 1);
  auto third = stored.find('$', second + 1);
  // A search that starts after npos wraps to position 0 and may find an earlier separator, so all
  // three results are checked, not just the last.
  if (first == std::string::npos || second == std::string::npos || third == std::string::npos) return false;
  int iterations = std::stoi(stored.substr(first + 1, second - first - 1));
  auto salt = from_hex(stored.substr(second + 1, third - second - 1));
  auto expected = from_hex(stored.substr(third + 1));
  auto actual = pbkdf2(password, salt, iterations);
  // CRYPTO_memcmp takes the same time wherever the bytes differ. Sizes are compared first because
  // it reads the full length from both buffers.
  return expected.size() == actual.size() &&
         CRYPTO_memcmp(expected.data(), actual.data(), actual.size()) == 0;
}

std::vector<std::uint8_t> hmac_sha1(const std::vector<std::uint8_t>& key,
                                    const std::vector<std::uint8_t>& message) {
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(),
       &length);
  // HMAC reports the real digest size, 20 bytes for SHA-1, and the buffer is cut to it.
  out.resize(length);
  return out;
}

}  // namespace devserver
