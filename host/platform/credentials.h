#pragma once
// The credential store on Linux: the desktop's Secret Service (GNOME Keyring, KWallet)
// through QtKeychain. Every item lives under the service `com.brintel.mirel.sync` with the
// key as its account. Each call runs its job to completion on the calling thread with a
// local event loop, so it works from any thread that may run a nested loop (the window's
// thread, including the serve-mode WebSocket handler). Secrets are never logged.

#include "platform/credential_store.h"

namespace pluro::host {

// The service name every item is stored under.
inline constexpr const char* kCredentialService = "com.brintel.mirel.sync";

class KeychainCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
};

}  // namespace pluro::host
