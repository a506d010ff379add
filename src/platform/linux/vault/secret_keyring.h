// The keyring on Linux: the Secret Service (gnome-keyring, KWallet…) reached
// through libsecret. Calls are synchronous; they run on the UI thread and may
// wait while the service asks the user to unlock the collection.
#pragma once

#include <string>

#include "vault/keyring.h"

namespace vantro {

class SecretKeyring : public Keyring {
 public:
  /** Items are created in the default collection with this label. */
  explicit SecretKeyring(std::string label = "Vantro session") : label_(std::move(label)) {}

  Result<std::optional<std::string>> read(const std::string& service, const std::string& account) override;
  Result<void> write(const std::string& service, const std::string& account, const std::string& secret) override;
  Result<void> erase(const std::string& service, const std::string& account) override;

 private:
  std::string label_;
};

}  // namespace vantro
