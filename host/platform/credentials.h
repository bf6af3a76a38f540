#pragma once
// The credential store on Linux: the desktop's Secret Service (GNOME Keyring, KWallet)
// through QtKeychain. Every item lives under the service `com.brintel.mirel.sync` with the
// key as its account. Every job runs on one thread of the store's own, whose event loop
// always runs: QtKeychain queues its jobs on an object bound to the thread that made the
// first one, so jobs started from several threads (the window's, the account session's
// workers) would otherwise wait forever for a loop that is not running. A call from any
// thread blocks until its job has finished. Secrets are never logged.

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

#include "platform/credential_store.h"

namespace pluro::host {

// The service name every item is stored under.
inline constexpr const char* kCredentialService = "com.brintel.mirel.sync";

class KeychainCredentialStore final : public CredentialStore {
 public:
  KeychainCredentialStore();
  ~KeychainCredentialStore() override;
  KeychainCredentialStore(const KeychainCredentialStore&) = delete;
  KeychainCredentialStore& operator=(const KeychainCredentialStore&) = delete;

  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  // Runs `work` on the store's thread and returns once it is done; its exception, if any,
  // is thrown again on the calling thread.
  void onStoreThread(const std::function<void()>& work);

  std::unique_ptr<QThread> thread_;
  std::unique_ptr<QObject> context_;  // lives on `thread_`: queued calls run there
};

}  // namespace pluro::host
