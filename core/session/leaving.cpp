// Leaving an account on this computer after its deletion (asked here or on another computer),
// the pending-deletion listener that learns of a deletion elsewhere, and the feedback call.
#include <set>

#include "base/errors.h"
#include "base/text.h"
#include "session/local_data.h"
#include "session/session.h"
#include "sync/endpoints.h"

namespace pluro::session {

namespace {

constexpr const char* kNoRemoteDeletion = "Esta cuenta no se eliminó desde otro equipo.";
constexpr const char* kInvalidDeletionAnswer = "La respuesta del servidor no es válida.";
constexpr const char* kFeedbackKind = "El tipo de mensaje no es válido.";
constexpr const char* kFeedbackEmpty = "Escribe tu mensaje.";

base::CommandError asShown(const std::exception& failure) {
  const std::string message = failure.what();
  return base::CommandError(message.empty() ? std::string(sync::text::kUnknown) : message, base::failureOf(failure));
}

}  // namespace

void AccountSession::remoteDeletionSignalled(std::int64_t purgeAt) {
  {
    std::lock_guard lock(mutex_);
    if (!userId_) return;  // no account on this computer: nothing to leave
    remoteSignalled_ = true;
    active_ = false;
    remoteDeletion_ = purgeAt;
    if (status_ == "error") {
      status_ = "idle";
      error_.reset();
    }
  }
  publish();
}

json AccountSession::deleteAccount(bool wipeData) {
  const auto answer = sync::api::deleteAccount(client_);
  std::optional<std::int64_t> purgeAt;
  if (answer && answer->is_object() && answer->contains("purgeAt") && (*answer)["purgeAt"].is_string()) {
    purgeAt = sync::parseDateTime((*answer)["purgeAt"].get<std::string>());
  }
  if (!purgeAt) {
    throw sync::SyncError(kInvalidDeletionAnswer, std::nullopt, std::nullopt, std::nullopt,
                          base::failure::kServiceRefused);
  }
  return leaveAccount(wipeData, *purgeAt);
}

json AccountSession::leaveAfterRemoteDeletion(bool wipeData) {
  std::optional<std::int64_t> purgeAt;
  {
    std::lock_guard lock(mutex_);
    purgeAt = remoteDeletion_;
  }
  if (!purgeAt) throw base::CommandError(kNoRemoteDeletion, base::failure::kRefused);
  return leaveAccount(wipeData, *purgeAt);
}

json AccountSession::leaveAccount(bool wipeData, std::int64_t purgeAt) {
  {
    std::lock_guard lock(mutex_);
    active_ = false;  // no trigger starts a run from here on
  }
  // The service has already revoked every token of a deleted account, so the logout mostly
  // fails; the local tokens go either way.
  forgetTokens();
  engine_.waitForRun();
  json localFiles = json::array();
  try {
    engine_.withDatabase([&](store::Database& db) {
      if (wipeData) {
        // Read before the wipe: afterwards no row names them any more.
        std::set<std::string> paths;
        for (const auto& row : db.query("SELECT DISTINCT local_path FROM attachments WHERE local_path IS NOT NULL")) {
          if (auto path = store::asText(row.get("local_path")); path && !path->empty()) paths.insert(*path);
        }
        for (const auto& path : paths) localFiles.push_back(path);
        localWipe(db, clock_.nowMs());
      } else {
        sharedDataDrop(db);
        releaseForReupload(db);
      }
    });
  } catch (const std::exception& error) {
    throw asShown(error);  // a full disk keeps its code
  }
  {
    std::lock_guard lock(mutex_);
    signedIn_ = false;
    liveSync_ = false;
    email_.reset();
    userId_.reset();
    lastSyncedAt_.reset();
    error_.reset();
    remoteSignalled_ = false;
    remoteDeletion_.reset();
    status_ = "signed-out";
  }
  recountPending();
  publish();
  return {{"purgeAt", purgeAt}, {"localFiles", localFiles}};
}

void AccountSession::sendFeedback(const std::string& kind, const std::string& body,
                                  const std::optional<std::string>& appVersion) {
  if (kind != "bug" && kind != "suggestion") throw base::CommandError(kFeedbackKind, base::failure::kRefused);
  const std::string text = base::trim(body);
  if (text.empty()) throw base::CommandError(kFeedbackEmpty, base::failure::kRefused);
  std::optional<std::string> version;
  if (appVersion && !base::trim(*appVersion).empty()) version = base::trim(*appVersion);
  sync::api::sendFeedback(client_, kind, text, version);
}

}  // namespace pluro::session
