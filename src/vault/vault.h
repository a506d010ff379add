// The session vault: the signed-in session kept in the system keyring.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "registry/names.h"
#include "vault/keyring.h"

namespace vantro {

Result<void> save_session(Keyring& keyring, const StoredSession& session);
Result<std::optional<StoredSession>> load_session(Keyring& keyring);
Result<void> clear_session(Keyring& keyring);

}  // namespace vantro
