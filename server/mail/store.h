// What the mail module keeps, behind its own tables beside the service's: each account's mail
// server (its password only as a sealed box), its e-mail preferences, and the outbox every
// message goes through. Both back ends create their tables idempotently at open.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mail/db.h"

namespace pluro::server::mail {

struct SmtpRecord {
  std::string userId;
  std::string host;
  int port = 587;
  std::string security = "starttls";  // ssl, starttls or none
  std::string username;
  std::string fromName;
  std::string fromEmail;
  std::optional<std::string> sealedPassword;  // secret_box.h; never the password itself
  bool isVerified = false;
  std::optional<std::int64_t> lastTestedAt;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

struct Preferences {
  bool reminderEmailEnabled = true;
  bool taskCreatedEmailEnabled = false;
  bool preferManaged = false;
};

// One message to send. `key` is unique: enqueuing a key that is already there (sent or not)
// does nothing, which is what keeps a reminder occurrence from going out twice. `ref` groups the
// occurrences of one reminder, so a moved reminder cancels the occurrence it replaces.
struct OutboxItem {
  std::string key;
  std::string userId;
  std::string kind;  // reminder, task-created
  std::optional<std::string> ref;
  std::string payload;  // JSON text
  std::int64_t sendAt = 0;
  int attempts = 0;  // attempts made before this one
};

class MailStore {
 public:
  explicit MailStore(std::unique_ptr<Db> db);

  std::optional<SmtpRecord> smtp(const std::string& userId);
  void saveSmtp(const SmtpRecord& record);
  bool deleteSmtp(const std::string& userId);  // false when there was none

  Preferences preferences(const std::string& userId);
  void savePreferences(const std::string& userId, const Preferences& preferences, std::int64_t now);

  // Adds the item unless its key is taken; true when it was added.
  bool enqueue(const OutboxItem& item, std::int64_t now);
  // Cancels the pending occurrences of `ref` other than `keep`.
  void cancelPending(const std::string& ref, const std::string& keep = {});
  // Takes up to `limit` items due at `now` for this worker, marking them as being sent until
  // `leaseUntil`. Two processes never take the same item: the take is one conditional update.
  std::vector<OutboxItem> claimDue(std::int64_t now, std::int64_t leaseUntil, const std::string& worker, int limit);
  void markSent(const std::string& key, std::int64_t now);
  void markRetry(const std::string& key, std::int64_t nextAt, const std::string& error);
  // Ends an item without sending it (cancelled, no longer valid, or failed for good).
  void markDropped(const std::string& key, const std::string& state, const std::string& why, std::int64_t now);
  // Items whose sender died while sending: whether the message left is unknown, so they are
  // closed rather than sent again (a reminder is never sent twice). Answers how many.
  int closeInterrupted(std::int64_t now);
  // The state of an item (pending, sending, sent, cancelled, dropped, failed), for the operator and the tests.
  std::optional<std::string> state(const std::string& key);

  // Everything of an erased account.
  void forgetUser(const std::string& userId);

 private:
  std::unique_ptr<Db> db_;
};

// Opens the mail tables on the database the service's `--db` names.
std::unique_ptr<MailStore> openMailStore(const std::string& address);

}  // namespace pluro::server::mail
