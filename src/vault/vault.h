// The session vault: the signed-in session kept in the system keyring.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "vault/keyring.h"

namespace vantro {

struct StoredSession {
  std::string token;
  std::string baseUrl;
  std::string subdomain;
  std::string workspaceName;
  std::string userName;
};

Result<void> save_session(Keyring& keyring, const StoredSession& session);
Result<std::optional<StoredSession>> load_session(Keyring& keyring);
Result<void> clear_session(Keyring& keyring);

}  // namespace vantro
