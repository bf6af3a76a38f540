/*
 * Builds the account's working parts, the service client, sync engine, session and sharing, and
 * joins them with callbacks. The host may lend the credential store and the Google sign-in after
 * construction, so both are held as functions and looked up at each use. Each has its own mutex,
 * which guards the function object and not the call made through it.
 */
#include "session/accounts.h"

#include "base/errors.h"

namespace pluro::session {

namespace {

std::string deviceName() {
#if defined(__APPLE__)
  return "Pluro (macOS)";
#elif defined(_WIN32)
  return "Pluro (Windows)";
#elif defined(__linux__)
  return "Pluro (Linux)";
#else
  return "Pluro (Escritorio)";
#endif
}

}  // namespace

CredentialStore& Accounts::LentCredentials::store() {
  std::function<CredentialStore*()> lender;
  {
    std::lock_guard lock(mutex);
    // Copied under the lock and called outside it: the mutex is not recursive, so a lender that
    // came back into useCredentialStore would otherwise deadlock.
    lender = lend;
  }
  CredentialStore* store = lender ? lender() : nullptr;
  if (!store) throw std::runtime_error(kNoCredentialStore);
  return *store;
}

Accounts::Accounts(const std::string& databasePath, bridge::EventBus& events, const base::Clock& clock,
                   std::function<void()> openStore, std::string serviceAddress)
    : client_(std::move(serviceAddress), credentials_),
      engine_(databasePath, client_, clock, std::move(openStore)),
      session_(client_, engine_, events, clock,
               SessionOptions{deviceName(),
                              [this]() -> nlohmann::json {
                                std::function<nlohmann::json()> google;
                                {
                                  std::lock_guard lock(googleMutex_);
                                  google = google_;
                                }
                                if (!google) throw base::CommandError(text::kGoogleUnavailable);
                                return google();
                              },
                              true,
                              {}}),
      sharing_(client_, engine_, session_, events, clock) {
  // Set here and not in the initializer list because the hooks use sharing_, the last member
  // built.
  session_.setSharingHooks({[this] { sharing_.sessionChanged(); }, [this] { sharing_.afterRun(); }});
  engine_.setAfterSync([&events] { events.publish(bridge::event::kAfterSync, nullptr); });
}

// Members go in reverse order of declaration, so sharing, session and engine are gone before the
// client and credentials they refer to.
Accounts::~Accounts() = default;

void Accounts::useCredentialStore(std::function<CredentialStore*()> store) {
  std::lock_guard lock(credentials_.mutex);
  credentials_.lend = std::move(store);
}

void Accounts::useGoogleSignIn(std::function<nlohmann::json()> signIn) {
  std::lock_guard lock(googleMutex_);
  google_ = std::move(signIn);
}

bool Accounts::googleSignInAvailable() {
  std::lock_guard lock(googleMutex_);
  return static_cast<bool>(google_);
}

}  // namespace pluro::session
