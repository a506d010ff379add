// The stored form of a session: compact JSON, five text members in a fixed
// order, read back strictly.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "vault/vault.h"

namespace vantro {

/**
 * The record as compact JSON with the keys in the order token, baseUrl,
 * subdomain, workspaceName, userName. Fails only when a member is not UTF-8.
 */
Result<std::string> encode_session(const StoredSession& session);

/**
 * Reads a stored record: one JSON object, white space around it only; the
 * five keys in any order, each exactly once and a string; other members are
 * skipped. A failure names what is wrong (and the key, where there is one).
 */
Result<StoredSession> decode_session(std::string_view text);

/** Overwrites a string's bytes before it is released (the record holds the token). */
void wipe(std::string& text);
void wipe(StoredSession& session);

}  // namespace vantro
