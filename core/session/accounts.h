#pragma once
// Everything of the user's account that lives in the core: the service client, the sync
// engine on its own database connection, and the session. The host lends its credential
// store and the browser sign-in; until it does, account calls fail with a clear text.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/time_source.h"
#include "bridge/events.h"
#include "platform/credential_store.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "sync/engine.h"
#include "sync/service_client.h"

namespace pluro::session {

inline constexpr const char* kNoCredentialStore = "El almacén de credenciales no está disponible.";

class Accounts {
 public:
  // `openStore` opens the store (and applies its migrations) before the engine's own
  // connection is first used.
  Accounts(const std::string& databasePath, bridge::EventBus& events, const base::Clock& clock,
           std::function<void()> openStore, std::string serviceAddress = sync::configuredServiceAddress());
  ~Accounts();

  // The credential store to keep the refresh token in; asked on every use, so the host may
  // swap its store (its tests do).
  void useCredentialStore(std::function<CredentialStore*()> store);
  // The browser sign-in: yields `code`, `codeVerifier`, `redirectUri`.
  void useGoogleSignIn(std::function<nlohmann::json()> signIn);
  // Whether the host lent a Google sign-in (a build or run without a client id lends none).
  bool googleSignInAvailable();

  sync::ServiceClient& client() { return client_; }
  sync::SyncEngine& engine() { return engine_; }
  AccountSession& session() { return session_; }
  sharing::Sharing& sharing() { return sharing_; }

 private:
  class LentCredentials : public CredentialStore {
   public:
    std::optional<std::string> get(const std::string& key) override { return store().get(key); }
    void set(const std::string& key, const std::string& value) override { store().set(key, value); }
    void remove(const std::string& key) override { store().remove(key); }
    std::mutex mutex;
    std::function<CredentialStore*()> lend;

   private:
    CredentialStore& store();
  };

  LentCredentials credentials_;
  std::mutex googleMutex_;
  std::function<nlohmann::json()> google_;
  sync::ServiceClient client_;
  sync::SyncEngine engine_;
  AccountSession session_;
  sharing::Sharing sharing_;
};

}  // namespace pluro::session
