#include "vault/vault.h"

namespace vantro {

// Placeholder until the keyring-backed vault lands: nothing is stored.
Result<void> save_session(Keyring&, const StoredSession&) { return fail("the session vault is not available"); }
Result<std::optional<StoredSession>> load_session(Keyring&) { return std::optional<StoredSession>{}; }
Result<void> clear_session(Keyring&) { return {}; }

}  // namespace vantro
