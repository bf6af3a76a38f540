// The service's record of the files it keeps: one row per stored object, who pays for it
// (the account that uploaded it) and the attachment it holds. An object is `pending` from the
// moment its upload address is handed out until `complete` confirms it arrived whole; a pending
// object holds its share of the quota until its address expires, so that many addresses asked
// at once cannot pass the quota together.
//
// Two back ends with the same behaviour, beside the service's own storage and on the same
// database: SQLite (a connection of its own to the file) and PostgreSQL (its own connections).
// Each creates its table idempotently when opened.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluro::server::files {

struct StoredObject {
  std::string key;           // opaque, chosen by the service
  std::string accountId;     // who uploaded it; its size counts against this account's quota
  std::string ownerId;       // the stream the attachment row lives in
  std::string attachmentId;  // the row's id
  std::int64_t sizeBytes = 0;
  bool complete = false;
  std::int64_t createdAt = 0;
  std::int64_t expiresAt = 0;  // a pending object's address stops working then
};

class FileLedger {
 public:
  virtual ~FileLedger() = default;
  virtual void insert(const StoredObject& object) = 0;
  // Every object of one attachment, newest first.
  virtual std::vector<StoredObject> objectsOf(const std::string& ownerId, const std::string& attachmentId) = 0;
  // The complete object of each of the attachments named (by id) that has one.
  virtual std::map<std::string, StoredObject> completeOf(const std::string& ownerId,
                                                         const std::vector<std::string>& attachmentIds) = 0;
  virtual void markComplete(const std::string& key) = 0;
  virtual void remove(const std::string& key) = 0;
  // The bytes counted against an account at `now`: its complete objects and its pending ones
  // whose address has not expired, leaving out the objects of `exceptAttachment` (owner, id),
  // which a new upload of that attachment replaces.
  virtual std::int64_t bytesHeldBy(const std::string& accountId, std::int64_t now,
                                   const std::optional<std::pair<std::string, std::string>>& exceptAttachment) = 0;
  // The bytes of an account's complete objects.
  virtual std::int64_t bytesStoredBy(const std::string& accountId) = 0;
  // Every object of the attachments of one stream.
  virtual std::vector<StoredObject> objectsInStream(const std::string& ownerId) = 0;
  // Pending objects whose address expired before `before`, at most `limit` of them.
  virtual std::vector<StoredObject> abandoned(std::int64_t before, int limit) = 0;
};

// `database` is what the service's `--db` takes: a SQLite file or a postgresql:// address.
std::unique_ptr<FileLedger> openFileLedger(const std::string& database);

}  // namespace pluro::server::files
