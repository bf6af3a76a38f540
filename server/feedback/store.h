// The messages users send to the maker (a problem or an idea), kept beside the account data of
// the same database: SQLite or PostgreSQL, as `--db` names it. Each back end creates its table
// when it is opened, so an older database gains it without a migration of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluro::server {

struct FeedbackMessage {
  std::string id;
  std::string userId;
  std::string kind;  // `bug` or `suggestion`
  std::string body;  // trimmed, never empty
  std::optional<std::string> appVersion;
  std::int64_t createdAt = 0;  // epoch ms
  // The sender's e-mail as the account has it now; empty once the account was erased.
  std::string email;
};

class FeedbackStore {
 public:
  virtual ~FeedbackStore() = default;
  virtual void add(const FeedbackMessage& message) = 0;
  // The newest `limit` messages, newest first, each with its sender's current e-mail.
  virtual std::vector<FeedbackMessage> recent(int limit) = 0;
};

// Opens the store of the database `db` names (a SQLite file, or a postgresql:// address). Every
// call may throw StorageFull or StorageUnavailable (storage.h) besides std::runtime_error.
std::unique_ptr<FeedbackStore> openFeedbackStore(const std::string& db);

}  // namespace pluro::server
