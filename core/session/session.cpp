/*
 * Keeps the account session as one state guarded by `mutex_`: the operations change it under the
 * lock, and publish() then announces a copy. Sign-up, sign-in, Google and restore all pass through
 * signInSequence, which has storeAuthAnswer keep the tokens and the identity and then makes a
 * first sync. That sync, like those of the resume, the timers and syncNow, goes through
 * runWrapper, where callers that overlap share one run. `wrapperMutex_` guards only the handle of
 * that run and is never held together with `mutex_`. Neither lock is held during a service call or
 * an engine run, so state() can answer while they block.
 */
#include "session/session.h"

#include "base/errors.h"
#include "base/text.h"
#include "base/time_zone.h"
#include "session/local_data.h"
#include "session/time_zone_mark.h"
#include "sync/endpoints.h"

namespace pluro::session {

namespace {

constexpr const char* kInvalidAnswer = "La respuesta del servidor no es válida.";

// An absent value becomes a JSON null, so the key is still there for the reader.
json orNull(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }
json orNull(const std::optional<std::int64_t>& value) { return value ? json(*value) : json(nullptr); }

// Reads a string leniently: a value that is not an object, a missing key and a member of another
// type all give nullopt, so `{"id": 7}` has no text `id`. An empty string is returned as it is.
std::optional<std::string> textMember(const json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A failure as the session keeps and passes it on: its text (never empty) with its code.
base::CommandError shownFailure(const std::exception& failure) {
  const std::string message = failure.what();
  return base::CommandError(message.empty() ? std::string(sync::text::kUnknown) : message, base::failureOf(failure));
}

// The state's members that describe the last failure: its text, its code and its status.
void addError(json& state, const std::optional<base::CommandError>& error) {
  state["error"] = error ? json(error->what()) : json(nullptr);
  state["errorCode"] = error ? json(error->failure().code) : json(nullptr);
  // Null also when there is an error that carries no status, so a null here does not mean that
  // nothing failed.
  state["errorStatus"] = error && error->failure().status ? json(*error->failure().status) : json(nullptr);
}

}  // namespace

AccountSession::AccountSession(sync::ServiceClient& client, sync::SyncEngine& engine, bridge::EventBus& events,
                               const base::Clock& clock, SessionOptions options)
    : client_(client), engine_(engine), events_(events), clock_(clock), options_(std::move(options)) {
  // The callback captures `this`, so the registration must not outlive the session; the destructor
  // ends it first.
  stopListening_ = client_.onPendingDeletion([this](std::int64_t purgeAt) { remoteDeletionSignalled(purgeAt); });
}

// Raises `stopping_` under the lock that the timer thread waits with, wakes that thread and joins
// both. A resume or a sync under way is not interrupted: the join waits until it returns.
// joinable() covers a session that was never started or that runs without timers.
AccountSession::~AccountSession() {
  if (stopListening_) stopListening_();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (resumeThread_.joinable()) resumeThread_.join();
  if (timerThread_.joinable()) timerThread_.join();
}

void AccountSession::start() {
  // Later calls do nothing. Assigning to a std::thread that is still joinable would terminate the
  // program.
  std::call_once(started_, [this] {
    resumeThread_ = std::thread([this] { resume(); });
    if (options_.timers) timerThread_ = std::thread([this] { timerLoop(); });
  });
}

// One lock covers the whole snapshot, so its members agree with one another. It also carries
// `liveSync`, which the published event does not.
json AccountSession::state() {
  std::lock_guard lock(mutex_);
  json state = {{"status", status_},         {"isSignedIn", signedIn_},
                {"booting", booting_},       {"email", orNull(email_)},
                {"userId", orNull(userId_)}, {"lastSyncedAt", orNull(lastSyncedAt_)},
                {"pending", pending_},       {"pendingRestore", orNull(pendingRestore_)},
                {"liveSync", liveSync_},     {"sharedByMe", sharedByMe_}};
  state["remoteDeletion"] = orNull(remoteDeletion_);
  addError(state, error_);
  return state;
}

// Copies the state under the lock and sends it after releasing it, so a listener may call state()
// in turn. Callers must not hold `mutex_`, which is not recursive.
void AccountSession::publish() {
  json payload;
  {
    std::lock_guard lock(mutex_);
    payload = {{"status", status_},
               {"pending", pending_},
               {"lastSyncedAt", orNull(lastSyncedAt_)},
               {"isSignedIn", signedIn_},
               {"booting", booting_},
               {"email", orNull(email_)},
               {"userId", orNull(userId_)},
               {"pendingRestore", orNull(pendingRestore_)},
               {"remoteDeletion", orNull(remoteDeletion_)},
               {"sharedByMe", sharedByMe_}};
    addError(payload, error_);
  }
  events_.publish(kSyncStatusEvent, payload);
}

// Counts before taking `mutex_` and announces nothing; the caller publishes when it is ready to.
void AccountSession::recountPending() {
  int pending = 0;
  try {
    pending = engine_.pendingCount();
  } catch (const std::exception&) {
    return;  // the store is not open; the count stays as it was
  }
  std::lock_guard lock(mutex_);
  pending_ = pending;
}

// A stored user id marks a returning account; without one, this only ends the booting phase. With
// one, the renewal decides: success makes the session active and runs the first sync, while
// failure leaves `userId_` known but `active_` and `signedIn_` false.
void AccountSession::resume() {
  std::optional<std::string> userId;
  std::optional<std::string> email;
  try {
    engine_.withDatabase([&](store::Database& db) {
      if (auto row = db.queryOne("SELECT user_id, user_email, last_synced_at FROM sync_state WHERE id = 1")) {
        userId = store::asText(row->get("user_id"));
        email = store::asText(row->get("user_email"));
        auto last = store::asInt(row->get("last_synced_at"));
        // Taken inside the database callback. Elsewhere the state is copied out and `mutex_`
        // released before withDatabase is called; keep to that, so the two are never nested the
        // other way round.
        std::lock_guard lock(mutex_);
        lastSyncedAt_ = last;
      }
    });
  } catch (const std::exception&) {
  }
  recountPending();
  if (userId && !userId->empty()) {
    {
      std::lock_guard lock(mutex_);
      userId_ = userId;
    }
    if (!client_.refreshSession()) {
      std::lock_guard lock(mutex_);
      if (!remoteSignalled_) {  // a remote deletion has its own dialog instead
        status_ = "error";
        error_ = base::CommandError(sync::text::kSessionExpired, base::failure::kSessionExpired);
      }
    } else {
      {
        std::lock_guard lock(mutex_);
        active_ = true;
        signedIn_ = true;
        email_ = email;
        status_ = "idle";
      }
      publish();
      runWrapper(nullptr, nullptr);
    }
  }
  {
    // Lowered only after the first sync has ended, because timerLoop starts no runs while
    // `booting_` holds.
    std::lock_guard lock(mutex_);
    booting_ = false;
  }
  publish();
}

// The device id kept from an earlier sign-in, so that the next one can name it. A missing row, a
// NULL and an empty text all count as none.
std::optional<std::string> AccountSession::knownDeviceId() {
  return engine_.withDatabase([](store::Database& db) -> std::optional<std::string> {
    auto row = db.queryOne("SELECT device_id FROM sync_state WHERE id = 1");
    if (!row) return std::nullopt;
    auto id = store::asText(row->get("device_id"));
    if (id && id->empty()) return std::nullopt;
    return id;
  });
}

// Checks both tokens and the user id before it writes anything, so an unusable answer leaves the
// client, the credential store and the row as they were. The other members are optional: with both
// tokens and a user of just `{"id": "u1"}`, the answer is accepted and `device_id` and
// `user_email` become NULL.
json AccountSession::storeAuthAnswer(const std::optional<json>& answer) {
  const json body = answer ? *answer : json::object();
  auto access = textMember(body, "accessToken");
  auto refresh = textMember(body, "refreshToken");
  const json user = body.is_object() && body.contains("user") ? body["user"] : json::object();
  const json device = body.is_object() && body.contains("device") ? body["device"] : json::object();
  auto userId = textMember(user, "id");
  if (!access || !refresh || !userId)
    throw sync::SyncError(kInvalidAnswer, std::nullopt, std::nullopt, std::nullopt, base::failure::kServiceRefused);
  auto deviceId = textMember(device, "id");
  auto email = textMember(user, "email");
  client_.setAccessToken(*access);
  client_.credentials().set(sync::kRefreshTokenKey, *refresh);
  engine_.withDatabase([&](store::Database& db) {
    // An UPDATE creates no row: the identity is kept only if row 1 of `sync_state` already exists.
    db.execute("UPDATE sync_state SET user_id = ?, device_id = ?, user_email = ? WHERE id = 1",
               {*userId, deviceId ? store::Value(*deviceId) : store::Value(nullptr),
                email ? store::Value(*email) : store::Value(nullptr)});
  });
  return {{"userId", *userId},
          {"deviceId", orNull(deviceId)},
          {"email", orNull(email)},
          {"displayName", orNull(textMember(user, "displayName"))}};
}

// Takes the state from `authenticating` either to `signed-out` with the failure or through the
// first sync to signed in. `operation` must answer the object that storeAuthAnswer builds, because
// `userId` and `email` are read from it.
json AccountSession::signInSequence(const std::function<json()>& operation) {
  {
    std::lock_guard lock(mutex_);
    status_ = "authenticating";
    error_.reset();
  }
  publish();
  json result;
  try {
    result = operation();
  } catch (const std::exception& failure) {
    base::CommandError shown = shownFailure(failure);
    {
      std::lock_guard lock(mutex_);
      active_ = false;
      signedIn_ = false;
      status_ = "signed-out";
      // A refusal that brings a restore token is treated as an offer, not an error: the token
      // waits for restoreAccount, the purge time is shown as `pendingRestore`, and the error is
      // cleared. Any other failure is shown as the error.
      const auto* error = dynamic_cast<const sync::SyncError*>(&failure);
      auto pending = error ? sync::pendingDeletionOf(*error) : std::nullopt;
      if (pending && pending->restoreToken) {
        restoreToken_ = pending->restoreToken;
        pendingRestore_ = pending->purgeAt;
        error_.reset();
      } else {
        error_ = shown;
      }
    }
    publish();
    throw shown;  // the caller learns the code too (a sign-up of an account pending deletion, say)
  }
  {
    std::lock_guard lock(mutex_);
    // Must be set before the run, which runWrapper refuses for an inactive session. `signedIn_`
    // follows only once that run has ended.
    active_ = true;
    userId_ = textMember(result, "userId");
    email_ = textMember(result, "email");
    remoteSignalled_ = false;
    remoteDeletion_.reset();
  }
  if (sharingHooks_.sessionChanged) sharingHooks_.sessionChanged();
  runWrapper(nullptr, nullptr);  // a failing first sync leaves status = error, not a failed sign-in
  {
    std::lock_guard lock(mutex_);
    signedIn_ = true;
  }
  publish();
  return result;
}

json AccountSession::signUp(const std::string& email, const std::string& password) {
  // Only the address is trimmed; spaces in the password are passed on as typed.
  const std::string trimmed = base::trim(email);
  return signInSequence(
      [&] { return storeAuthAnswer(sync::api::registerAccount(client_, trimmed, password, options_.deviceName)); });
}

json AccountSession::signIn(const std::string& email, const std::string& password) {
  const std::string trimmed = base::trim(email);
  return signInSequence([&] {
    return storeAuthAnswer(sync::api::login(client_, trimmed, password, options_.deviceName, knownDeviceId()));
  });
}

json AccountSession::signInWithGoogle() {
  return signInSequence([&] {
    // Thrown inside the operation, so signInSequence also records it as the state's error.
    if (!options_.googleSignIn) throw base::CommandError(text::kGoogleUnavailable);
    const auto deviceId = knownDeviceId();
    const json callback = options_.googleSignIn();
    return storeAuthAnswer(sync::api::loginWithGoogle(client_, callback, options_.deviceName, deviceId));
  });
}

// An offer serves one attempt: it is cleared after success and failure alike. As clear() runs
// after signInSequence, it also drops an offer which that same failure has just stored.
json AccountSession::restoreAccount() {
  std::optional<std::string> token;
  {
    std::lock_guard lock(mutex_);
    token = restoreToken_;
  }
  if (!token) throw base::CommandError(text::kNothingToRestore);
  auto clear = [this] {
    {
      std::lock_guard lock(mutex_);
      restoreToken_.reset();
      pendingRestore_.reset();
    }
    publish();
  };
  try {
    json result = signInSequence(
        [&] { return storeAuthAnswer(sync::api::restore(client_, *token, options_.deviceName, knownDeviceId())); });
    clear();
    return result;
  } catch (...) {
    clear();
    throw;
  }
}

void AccountSession::cancelRestore() {
  {
    std::lock_guard lock(mutex_);
    restoreToken_.reset();
    pendingRestore_.reset();
  }
  publish();
}

void AccountSession::forgetTokens() {
  // Log out: the service forgets the refresh token; a failure there never blocks leaving.
  std::optional<std::string> refresh;
  try {
    refresh = client_.credentials().get(sync::kRefreshTokenKey);
  } catch (const std::exception&) {
  }
  if (refresh) {
    try {
      sync::api::logout(client_, *refresh);
    } catch (const std::exception&) {
    }
  }
  client_.setAccessToken(std::nullopt);
  // Unlike the logout call, a failure here is passed on, and signOut then stops before it touches
  // the local data.
  try {
    client_.credentials().remove(sync::kRefreshTokenKey);
  } catch (const std::exception& error) {
    throw base::CommandError(error.what());
  }
}

// The order matters: the session turns inactive so that new triggers are refused, a run under way
// is waited for, and only then are the local rows wiped or released. The state is reset last, once
// the data step has succeeded.
void AccountSession::signOut(bool wipeData) {
  forgetTokens();
  {
    std::lock_guard lock(mutex_);
    active_ = false;  // no trigger starts a run from here on
  }
  engine_.waitForRun();
  try {
    engine_.withDatabase([&](store::Database& db) {
      if (wipeData) {
        localWipe(db, clock_.nowMs());
      } else {
        releaseForReupload(db);
      }
    });
  } catch (const std::exception& error) {
    throw shownFailure(error);  // a full disk keeps its code
  }
  {
    std::lock_guard lock(mutex_);
    signedIn_ = false;
    liveSync_ = false;
    sharedByMe_.clear();
    email_.reset();
    userId_.reset();
    lastSyncedAt_.reset();
    error_.reset();
    status_ = "signed-out";
  }
  if (sharingHooks_.sessionChanged) sharingHooks_.sessionChanged();
  // Counted after the data step, so the announced number is that of the rows that remain.
  recountPending();
  publish();
}

// The first caller owns the run and performs it on its own thread; callers that arrive meanwhile
// wait on the shared future and get the same result. A failed sync does not escape as an exception
// but comes back through `failure`. Either pointer may be null.
void AccountSession::runWrapper(sync::RunOutcome* outcome, std::optional<base::CommandError>* failure) {
  using Result = std::pair<std::optional<sync::RunOutcome>, std::optional<base::CommandError>>;
  std::shared_future<Result> shared;
  std::promise<Result> promise;
  bool mine = false;
  {
    std::lock_guard lock(wrapperMutex_);
    if (wrapperRun_) {
      shared = *wrapperRun_;
    } else {
      shared = promise.get_future().share();
      wrapperRun_ = shared;
      mine = true;
    }
  }
  if (mine) {
    Result result;
    bool active;
    {
      std::lock_guard lock(mutex_);
      active = active_;
    }
    if (!active) {
      result.second = base::CommandError(sync::kNoActiveSession, base::failure::kSessionExpired);
    } else {
      {
        std::lock_guard lock(mutex_);
        status_ = "syncing";
        error_.reset();
      }
      publish();
      try {
        result.first = engine_.run();
        // True means that the zone was recorded locally and needs a second run to go up. The
        // counts are added and `at` is the second run's: pushing 3 and then 1 answers `pushed` 4.
        if (recordTimeZoneAfterSync()) {
          const sync::RunOutcome first = *result.first;
          result.first = engine_.run();
          result.first->pushed += first.pushed;
          result.first->applied += first.applied;
          result.first->changed += first.changed;
        }
        {
          std::lock_guard lock(mutex_);
          lastSyncedAt_ = result.first->at;
          status_ = "idle";
        }
        // The run still counts as in progress here, so a hook that called syncNow() on this thread
        // would wait for itself forever.
        if (sharingHooks_.afterRun) sharingHooks_.afterRun();
      } catch (const std::exception& error) {
        result.second = shownFailure(error);
        std::lock_guard lock(mutex_);
        // Only the shown state is silenced; the caller still receives the failure through
        // `result`.
        if (remoteSignalled_) {
          status_ = "idle";  // the remote-deletion dialog says what happened
        } else {
          error_ = result.second;
          status_ = "error";
        }
      }
      recountPending();
      publish();
    }
    {
      std::lock_guard lock(wrapperMutex_);
      // Cleared before the promise is fulfilled. In the other order, a caller woken by the result,
      // as in syncAfterChange, could join the finished run instead of starting a new one.
      wrapperRun_.reset();
    }
    promise.set_value(result);
  }
  const Result& result = shared.get();
  // Check `failure` before using `outcome`: if the second run fails, the first run's counts are
  // still here beside the error.
  if (outcome && result.first) *outcome = *result.first;
  if (failure) *failure = result.second;
}

json AccountSession::syncNow() {
  sync::RunOutcome outcome;
  std::optional<base::CommandError> failure;
  runWrapper(&outcome, &failure);
  if (failure) throw *failure;
  return {{"pushed", outcome.pushed}, {"applied", outcome.applied}, {"at", outcome.at}};
}

json AccountSession::syncAfterChange() {
  std::optional<std::shared_future<std::pair<std::optional<sync::RunOutcome>, std::optional<base::CommandError>>>>
      running;
  {
    std::lock_guard lock(wrapperMutex_);
    // Copied out so that the wait happens without `wrapperMutex_`. The run's owner needs that lock
    // to finish, and waiting while holding it would deadlock.
    running = wrapperRun_;
  }
  if (running) running->wait();  // a run that starts from here on sees the change
  return syncNow();
}

void AccountSession::setLiveSync(bool on) {
  {
    std::lock_guard lock(mutex_);
    liveSync_ = on;
  }
  // Wakes timerLoop at once, so the intervals restart now; the first live run is due twelve
  // seconds later.
  wake_.notify_all();
}

// Neither this write nor the reads take a lock, so the hooks have to be set before start() or a
// sign-in.
void AccountSession::setSharingHooks(SharingHooks hooks) { sharingHooks_ = std::move(hooks); }

void AccountSession::setSharedByMe(std::vector<std::string> spaces) {
  {
    std::lock_guard lock(mutex_);
    if (!active_) return;  // a refresh that ends after sign-out changes nothing
    // The comparison is sensitive to order: the same spaces in another order count as a change and
    // are announced.
    if (sharedByMe_ == spaces) return;
    sharedByMe_ = std::move(spaces);
  }
  publish();
}

bool AccountSession::isActive() {
  std::lock_guard lock(mutex_);
  return active_;
}

std::optional<std::string> AccountSession::userId() {
  std::lock_guard lock(mutex_);
  return userId_;
}

void AccountSession::setTimeZoneSource(std::function<std::string()> source) {
  std::lock_guard lock(mutex_);
  timeZone_ = std::move(source);
}

// Copies the user id and the source under the lock, then calls the source without it. A source
// given to setTimeZoneSource wins over the one in the options; with neither, the system's zone is
// used.
bool AccountSession::recordTimeZoneAfterSync() {
  std::string userId;
  std::function<std::string()> source;
  {
    std::lock_guard lock(mutex_);
    if (!userId_) return false;
    userId = *userId_;
    source = timeZone_ ? timeZone_ : options_.timeZone;
  }
  const std::string zone = source ? source() : base::TimeZone::system()->name();
  return engine_.withDatabase([&](store::Database& db) { return recordTimeZone(db, userId, zone, clock_.nowMs()); });
}

json AccountSession::passwordStatus() {
  auto answer = sync::api::passwordStatus(client_);
  // No answer, or an answer without the flag, counts as having no password.
  const bool has = answer && answer->is_object() && answer->value("hasPassword", false);
  return {{"hasPassword", has}};
}

json AccountSession::emailCapability() {
  auto answer = sync::api::emailCapability(client_);
  // No default is made up here: anything but an object is thrown as an invalid answer.
  if (!answer || !answer->is_object())
    throw sync::SyncError(kInvalidAnswer, std::nullopt, std::nullopt, std::nullopt, base::failure::kServiceRefused);
  return *answer;
}

bool AccountSession::notifyTaskCreated(const json& fields) {
  {
    std::lock_guard lock(mutex_);
    if (!signedIn_) return false;
  }
  sync::api::notifyTaskCreated(client_, fields);
  return true;
}

void AccountSession::changePassword(const std::string& newPassword, const std::optional<std::string>& currentPassword) {
  sync::api::changePassword(client_, newPassword, currentPassword);
}

// One thread serves three timers: a pending poll every 15 seconds, a periodic run every five
// minutes and, with live sync on, a run every 12 seconds. `mutex_` is released for the poll and
// the run, which take it themselves. Runs block this thread, so a long one delays the next check.
void AccountSession::timerLoop() {
  using namespace std::chrono;
  auto lastPoll = steady_clock::now();
  auto lastPeriodic = steady_clock::now();
  auto lastLive = steady_clock::now();
  bool wasLive = false;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // No predicate is needed: an early or spurious wake only causes one more check, and the
    // elapsed time decides what is due.
    wake_.wait_for(lock, seconds(1));
    if (stopping_) break;
    const auto now = steady_clock::now();
    const bool active = active_ && !booting_;
    const bool live = liveSync_;
    if (live != wasLive) {  // the timers start afresh when live sync changes
      wasLive = live;
      lastPeriodic = lastLive = now;
    }
    bool run = false;
    bool poll = false;
    if (now - lastPoll >= seconds(15)) {
      lastPoll = now;
      poll = true;
    }
    if (now - lastPeriodic >= minutes(5)) {
      // Moves on even while the session is inactive, so no overdue run is waiting when someone
      // signs in.
      lastPeriodic = now;
      run = active;
    }
    if (live && now - lastLive >= seconds(12)) {
      // Set when the run falls due, not when it ends: after a run of 20 seconds, the next one is
      // due at the following check.
      lastLive = now;
      run = run || active;
    }
    if (!poll && !run) continue;
    lock.unlock();
    if (poll) {
      const int before = state()["pending"].get<int>();
      recountPending();
      const int pending = state()["pending"].get<int>();
      if (pending != before) publish();
      // Waiting changes go up at the next poll even without live sync, and are tried again at each
      // poll while some remain. `active` was read before the unlock; runWrapper checks `active_`
      // again, which catches a sign-out in between.
      if (active && pending > 0) run = true;
    }
    if (run) runWrapper(nullptr, nullptr);
    lock.lock();
  }
}

}  // namespace pluro::session
