/*
 * Saves, loads and clears the session under one fixed service and account in the keyring. Saving
 * encodes, then writes; loading reads, then decodes. The encoded text, which holds the token, is
 * wiped as soon as that second step returns, before its result is looked at.
 */
#include "vault/vault.h"

#include "base/build_facts.h"
#include "vault/session_codec.h"

namespace vantro {

namespace {

// The one keyring item that holds the session.
constexpr const char* kService = build::keyring_service;
constexpr const char* kAccount = "session";

}  // namespace

Result<void> save_session(Keyring& keyring, const StoredSession& session) {
  auto stored = encode_session(session);
  if (!stored) return fail(stored.error());
  auto written = keyring.write(kService, kAccount, stored.value());
  wipe(stored.value());
  return written;
}

Result<std::optional<StoredSession>> load_session(Keyring& keyring) {
  auto read = keyring.read(kService, kAccount);
  if (!read) return fail(read.error());
  // Nothing stored is a success with an empty optional, which callers can tell from a keyring or
  // decoding failure.
  if (!read.value()) return std::optional<StoredSession>{};
  std::string& stored = *read.value();
  auto session = decode_session(stored);
  wipe(stored);
  if (!session) return fail(session.error());
  return std::optional<StoredSession>{std::move(session).value()};
}

Result<void> clear_session(Keyring& keyring) { return keyring.erase(kService, kAccount); }

}  // namespace vantro
