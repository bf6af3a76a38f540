#pragma once
// The signed-in session on this computer: registration, sign-in (e-mail and password, Google,
// restore of an account pending deletion), the silent resume at start-up, sign-out with or
// without wiping the local data, the password card's calls, the run wrapper every sync
// trigger goes through, and leaving the account after its deletion here or on another computer
// (which it learns from its pending-deletion listener, registered when it is created). Its
// state is announced as the `sync-status` event whenever it changes, and answered whole by
// state().
//
// Every operation blocks on the network and runs off the store lane; they may be called from
// several threads. The access token never leaves the client; the refresh token lives in the
// credential store only.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/time_source.h"
#include "bridge/events.h"
#include "sync/engine.h"
#include "sync/service_client.h"

namespace pluro::session {

using nlohmann::json;

inline constexpr const char* kSyncStatusEvent = bridge::event::kSyncStatus;

namespace text {
inline constexpr const char* kNothingToRestore = "No hay ninguna cuenta que recuperar.";
inline constexpr const char* kGoogleUnavailable = "El inicio de sesión con Google no está disponible.";
}  // namespace text

struct SessionOptions {
  std::string deviceName;  // "Pluro (<platform>)"
  // Runs the browser sign-in and yields its `code`, `codeVerifier` and `redirectUri`; throws
  // with the user's text on failure. Empty when this build has no Google sign-in.
  std::function<json()> googleSignIn;
  // Background triggers (pending poll, periodic and live runs). Tests leave them off.
  bool timers = true;
  // The computer's IANA time zone, recorded in the profile after a sync; empty = the system's.
  std::function<std::string()> timeZone;
};

// What sharing does at the session's turns. Each runs outside the session's locks.
struct SharingHooks {
  // At sign-in (before its first sync) and at sign-out: a new session starts from nothing.
  std::function<void()> sessionChanged;
  // After every successful sync, inside the run wrapper (a caller waiting for the run waits
  // for this too); it must not throw.
  std::function<void()> afterRun;
};

class AccountSession {
 public:
  AccountSession(sync::ServiceClient& client, sync::SyncEngine& engine, bridge::EventBus& events,
                 const base::Clock& clock, SessionOptions options);
  ~AccountSession();

  // Starts the start-up resume in the background (once); state() shows `booting` until done.
  void start();
  // Runs the start-up resume on this thread (start() does it on its own thread).
  void resume();

  json state();

  // The sign-in sequence around each account call; the answer comes after the first sync.
  // They throw CommandError with the user's text when the account call fails.
  json signUp(const std::string& email, const std::string& password);
  json signIn(const std::string& email, const std::string& password);
  json signInWithGoogle();
  json restoreAccount();
  void cancelRestore();
  void signOut(bool wipeData);

  // The run wrapper: answers {pushed, applied, at}, or throws CommandError with the run's text.
  json syncNow();
  // The same, but never joins a run that started before this call: after a change on the
  // service (an invitation accepted, a space left) the run must see that change.
  json syncAfterChange();
  void setLiveSync(bool on);

  void setSharingHooks(SharingHooks hooks);
  // The own spaces this account shares with others, as last refreshed; announced on change.
  void setSharedByMe(std::vector<std::string> spaces);
  bool isActive();  // the session runs syncs: signed in, or signing in
  std::optional<std::string> userId();
  // Where the computer's time zone is read (tests fix one; empty answers record nothing).
  void setTimeZoneSource(std::function<std::string()> source);

  json passwordStatus();
  // The service's answer about e-mail reminders, as it sends it (`allowed`, `reason`,
  // `transport` and its flags); the interface decides what holds without a session.
  json emailCapability();
  // Tells the service of an activity just created here (`title`, `tags`, `taskId`, `space`,
  // `spaceColor`, `block`, `priority`), which decides whether an e-mail goes out. Only while
  // signed in: answers whether it was sent; throws with the service's text when it fails.
  // The core calls it after `addTask` commits (see work::WorkServices::noticeOfNewTask).
  bool notifyTaskCreated(const json& fields);
  void changePassword(const std::string& newPassword, const std::optional<std::string>& currentPassword);

  // Account deletion (leaving.cpp). deleteAccount asks the service to delete the account, then
  // leaves it on this computer; leaveAfterRemoteDeletion leaves it after another computer
  // deleted it (only while `remoteDeletion` is set). Leaving marks the session inactive, logs
  // out, and then erases the local data (`wipeData`) or keeps the own rows without an account,
  // every one waiting for upload. Both answer `purgeAt` (epoch ms) and `localFiles`, the
  // attachment files on disk that the erased rows named, for the host to delete. A failed
  // deletion call changes nothing here and throws with its code (`service_unreachable`
  // without a connection).
  json deleteAccount(bool wipeData);
  json leaveAfterRemoteDeletion(bool wipeData);
  // Sends a problem report (`bug`) or an idea (`suggestion`) to the maker; the text is trimmed
  // and may not be empty.
  void sendFeedback(const std::string& kind, const std::string& body, const std::optional<std::string>& appVersion);

 private:
  // Called by the client when a renewal is refused because the account is pending deletion.
  void remoteDeletionSignalled(std::int64_t purgeAt);
  json leaveAccount(bool wipeData, std::int64_t purgeAt);
  // Logs out on the service (a failure there never blocks leaving) and forgets the tokens here.
  void forgetTokens();
  json signInSequence(const std::function<json()>& operation);
  json storeAuthAnswer(const std::optional<json>& answer);
  std::optional<std::string> knownDeviceId();
  // Runs a sync (or joins the running one); a failure lands in `failure` with its code.
  void runWrapper(sync::RunOutcome* outcome, std::optional<base::CommandError>* failure);
  // After a successful run: records the time zone when it has to be (time_zone_mark.h); true
  // when it did, and the profile then goes up with one more run.
  bool recordTimeZoneAfterSync();
  void publish();
  void recountPending();
  void timerLoop();

  sync::ServiceClient& client_;
  sync::SyncEngine& engine_;
  bridge::EventBus& events_;
  const base::Clock& clock_;
  SessionOptions options_;

  std::mutex mutex_;
  bool active_ = false;
  bool signedIn_ = false;
  bool booting_ = true;
  std::string status_ = "signed-out";
  std::optional<std::string> userId_;
  std::function<std::string()> timeZone_;  // empty = the system's
  std::optional<std::string> email_;
  std::optional<std::int64_t> lastSyncedAt_;
  int pending_ = 0;
  // The last failure shown in the state: its text as `error`, its code and status beside it.
  std::optional<base::CommandError> error_;
  std::optional<std::int64_t> pendingRestore_;
  std::optional<std::string> restoreToken_;
  bool liveSync_ = false;
  // Set by the pending-deletion listener: it silences sync errors and the start-up session
  // error until this computer has left the account or signed in again.
  bool remoteSignalled_ = false;
  std::optional<std::int64_t> remoteDeletion_;
  std::function<void()> stopListening_;
  std::vector<std::string> sharedByMe_;
  SharingHooks sharingHooks_;

  std::mutex wrapperMutex_;
  std::optional<std::shared_future<std::pair<std::optional<sync::RunOutcome>, std::optional<base::CommandError>>>>
      wrapperRun_;

  std::once_flag started_;
  std::thread resumeThread_;
  std::thread timerThread_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace pluro::session
