// The HTTP side of the sync service: accounts and tokens, the per-owner change streams, and the
// sharing reads and invitations. Every answer is JSON; every failure is a JSON object with a
// Spanish `message`, the shape the desktop client reads.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "crypto.h"
#include "feedback/store.h"
#include "files/ledger.h"
#include "files/store.h"
#include "google/settings.h"
#include "http_server.h"
#include "mail/mailer.h"
#include "metrics.h"
#include "protocol/endpoints.h"
#include "storage.h"
#include "tables.h"

namespace pluro::server {

// One rate limit: at most `limit` counted events per key within `windowMs`; the event that
// reaches the limit blocks the key for `lockoutMs`, doubled at every block that follows within a
// day, up to `maxLockoutMs`. While a key is blocked every attempt is answered 429, even one that
// would have succeeded.
struct RatePolicy {
  int limit = 0;
  std::int64_t windowMs = 0;
  std::int64_t lockoutMs = 0;
  std::int64_t maxLockoutMs = 0;
};

// The limits on credentials. "failures" count only refused attempts (a wrong password, an
// unknown or spent token); "attempts" count every request that gets as far as the check.
struct RateLimits {
  static constexpr std::int64_t kMinute = 60'000;
  static constexpr std::int64_t kHour = 60 * kMinute;
  RatePolicy loginFailuresPerAccount{19, kMinute, kMinute, kHour};
  RatePolicy loginFailuresPerAddress{50, kMinute, kMinute, kHour};
  RatePolicy registerAttemptsPerAddress{10, kHour, kHour, 24 * kHour};
  RatePolicy registerAttemptsPerAccount{5, kHour, kHour, 24 * kHour};
  RatePolicy refreshFailuresPerAddress{30, kMinute, kMinute, kHour};
  RatePolicy refreshAttemptsPerAccount{120, kHour, 10 * kMinute, kHour};
  RatePolicy restoreFailuresPerAddress{10, 10 * kMinute, 10 * kMinute, 24 * kHour};
  RatePolicy restoreAttemptsPerAccount{10, kHour, kHour, 24 * kHour};
  // Calendar programs poll a feed every few minutes at most; each read scans the account's rows.
  RatePolicy feedReadsPerFeed{120, kHour, 10 * kMinute, kHour};
  RatePolicy feedbackPerAccount{20, kHour, kHour, 24 * kHour};
  RatePolicy googleAttemptsPerAddress{30, kMinute, kMinute, kHour};
};

struct ServiceOptions {
  std::int64_t accessTtlMs = 15LL * 60 * 1000;                // access tokens are short-lived
  std::int64_t refreshTtlMs = 60LL * 24 * 60 * 60 * 1000;     // a refresh token unused for 60 days expires
  std::int64_t deletionGraceMs = 30LL * 24 * 60 * 60 * 1000;  // a deleted account stays restorable this long
  std::int64_t restoreTtlMs = 15LL * 60 * 1000;               // a restore token offered at sign-in lasts this long
  int pageSize = 1000;                                        // rows per pulled page
  std::string secret;  // signing secret; empty = the one kept in the database (generated on first start)
  std::function<std::int64_t()> clock;  // epoch ms; empty = the system clock
  bool lightPasswordHashing = false;    // tests only: the cheapest Argon2id cost
  RateLimits rateLimits;
  // The address of a request is its peer's; behind a reverse proxy every peer is the proxy, and
  // with this set the address is the last one of `X-Forwarded-For` (the one the proxy added).
  bool trustProxy = false;
  int hashSlots = 4;                 // password hashes at once (64 MiB each at the full cost)
  int hashWaiters = 32;              // requests that may wait for a slot; beyond them 503 at once
  std::int64_t hashWaitMs = 10'000;  // the longest a request waits for a slot before 503
  // Where the users' feedback goes (feedback/store.h); without one the endpoint answers 503.
  FeedbackStore* feedback = nullptr;
  // Google sign-in (google/google_signin.h); without a client id the endpoint answers 503.
  GoogleSettings google;
  // The mail tables (mail/store.h) on the same database; without them the mail calls answer 503
  // and pushes refuse e-mail reminders.
  std::shared_ptr<mail::MailStore> mailStore;
  mail::MailOptions mail;
  // The attachments' files: where they are kept, the quota, the transfer addresses' lifetime.
  // Without a ledger (on the service's database, files::openFileLedger) the storage calls are
  // refused with 503.
  files::FileSettings files;
  std::shared_ptr<files::FileLedger> fileLedger;
};

class Service {
 public:
  Service(Storage& storage, ServiceOptions options);
  // Registers every route of the protocol this service answers on `server`, the calendar feeds
  // (`GET /feeds/<token>.ics`), and the operator's two: `GET /healthz` (200 while the database
  // answers, 503 otherwise) and `GET /metrics` (the registry below, Prometheus text format).
  void mount(HttpServer& server);
  // The endpoints of the protocol this service answers; the others answer 404.
  static std::vector<protocol::Endpoint> servedEndpoints();
  // The most password hashes that ran at once so far (at most ServiceOptions::hashSlots).
  int hashingPeak() const { return hashGate_.peak(); }
  // What `GET /metrics` shows; the HTTP server and any handler record into it.
  Metrics& metrics() { return metrics_; }

 private:
  using Handler = void (Service::*)(const httplib::Request&, httplib::Response&);
  static const std::vector<std::pair<protocol::Endpoint, Handler>>& routes();

  struct Caller {
    std::string userId;
    std::string deviceId;
  };

  std::int64_t now() const;
  // The caller of a request with a valid access token. An account pending deletion is refused the
  // way its refresh is, so other computers learn of the deletion at their next call, unless
  // `allowPending` (the deletion itself, to answer that it already happened).
  std::optional<Caller> authenticate(const httplib::Request& req, httplib::Response& res, bool allowPending = false);
  // Erases every account whose restore period is over. Runs at start and before each sign-in,
  // registration, renewal and restore, so an erased account is never seen again.
  void purgeDueAccounts();
  nlohmann::json issueSession(const User& user, const std::string& deviceId, const std::string& family);

  // The address a request comes from (see ServiceOptions::trustProxy).
  std::string clientAddress(const httplib::Request& req) const;
  // Refuses with 429 while `key` is blocked.
  void checkRate(const std::string& key);
  // Counts one event of `key`; the event that reaches the limit blocks the key.
  void countRate(const RatePolicy& policy, const std::string& key);
  // Runs a password hash or check in one of the gate's slots, or refuses with 503.
  template <typename F>
  auto hashing(F&& work);
  nlohmann::json authAnswer(const User& user, const std::string& deviceId);
  nlohmann::json person(const std::string& userId);

  void registerAccount(const httplib::Request& req, httplib::Response& res);
  void login(const httplib::Request& req, httplib::Response& res);
  void refresh(const httplib::Request& req, httplib::Response& res);
  void logout(const httplib::Request& req, httplib::Response& res);
  void passwordStatus(const httplib::Request& req, httplib::Response& res);
  void changePassword(const httplib::Request& req, httplib::Response& res);
  void restore(const httplib::Request& req, httplib::Response& res);
  void deleteAccount(const httplib::Request& req, httplib::Response& res);
  void feedback(const httplib::Request& req, httplib::Response& res);      // feedback/endpoint.cpp
  void googleSignIn(const httplib::Request& req, httplib::Response& res);  // google/endpoint.cpp

  void health(const httplib::Request& req, httplib::Response& res);

  void push(const httplib::Request& req, httplib::Response& res);
  void pull(const httplib::Request& req, httplib::Response& res);
  void shared(const httplib::Request& req, httplib::Response& res);

  void sharedByMe(const httplib::Request& req, httplib::Response& res);
  void members(const httplib::Request& req, httplib::Response& res);
  void invite(const httplib::Request& req, httplib::Response& res);
  void receivedInvites(const httplib::Request& req, httplib::Response& res);
  void acceptInvite(const httplib::Request& req, httplib::Response& res);
  void rejectInvite(const httplib::Request& req, httplib::Response& res);
  void answerInvite(const httplib::Request& req, httplib::Response& res, bool accept);
  void withdrawInvite(const httplib::Request& req, httplib::Response& res);
  void removeMember(const httplib::Request& req, httplib::Response& res);
  void calendarFeed(const httplib::Request& req, httplib::Response& res);
  void createCalendarFeed(const httplib::Request& req, httplib::Response& res);
  void deleteCalendarFeed(const httplib::Request& req, httplib::Response& res);
  // `GET /feeds/<token>.ics`: the feed itself, for calendar programs, by its secret address alone.
  void feed(const httplib::Request& req, httplib::Response& res);

  // Mail and notifications (mail/endpoints.cpp).
  void emailCapability(const httplib::Request& req, httplib::Response& res);
  void setEmailTransport(const httplib::Request& req, httplib::Response& res);
  void notificationPreferences(const httplib::Request& req, httplib::Response& res);
  void setNotificationPreferences(const httplib::Request& req, httplib::Response& res);
  void taskCreated(const httplib::Request& req, httplib::Response& res);
  void smtpConfig(const httplib::Request& req, httplib::Response& res);
  void saveSmtpConfig(const httplib::Request& req, httplib::Response& res);
  void testSmtpConfig(const httplib::Request& req, httplib::Response& res);
  void deleteSmtpConfig(const httplib::Request& req, httplib::Response& res);
  mail::Mailer& mailer();  // or 503
  // Puts the account's mail settings (never the password) in its stream, for its computers' mirror.
  void writeMailMirror(const std::string& userId, const std::optional<mail::SmtpRecord>& record);

  // The attachments' files (files/endpoints.cpp).
  struct AttachmentRow {
    std::string owner;  // the stream it lives in
    StoredRow row;
    bool cloud = false;  // its `storage` is `cloud`
  };
  void openFiles();
  void mountFiles(HttpServer& server);
  // The live attachment of that activity the caller may work on (its own, or of a space shared with it).
  std::optional<AttachmentRow> findAttachment(const Caller& caller, const std::string& attachmentId,
                                              const std::string& taskId);
  // Deletes the attachment's stored objects (but its complete one when `keepComplete`).
  void releaseObjects(const std::string& ownerId, const std::string& attachmentId, bool keepComplete);
  // After a push: the accepted attachment rows (owner, id) that are no longer in the cloud, or
  // are deleted, give their files (and the quota they held) back.
  void afterAttachmentsPushed(const std::vector<std::pair<std::string, std::string>>& accepted);
  // After an account is erased: the files of its stream's attachments go with it.
  void releaseStream(const std::string& ownerId);
  // The complete cloud copy (key, size) of each attachment row among `rows`, by id.
  std::map<std::string, std::pair<std::string, std::int64_t>> cloudCopies(const std::string& ownerId,
                                                                          const std::vector<StoredRow>& rows);
  void uploadUrl(const httplib::Request& req, httplib::Response& res);
  void uploadComplete(const httplib::Request& req, httplib::Response& res);
  void downloadUrl(const httplib::Request& req, httplib::Response& res);
  void storageUsage(const httplib::Request& req, httplib::Response& res);

  // What one pushed row got: its status (`ok`, `stale`, `denied`), its position and, for a
  // refusal, why.
  struct PushResult {
    std::string status;
    std::int64_t seq = 0;
    std::string reason;
  };
  // The rows known to exist in the streams during one push (whose rows are never removed): a
  // thousand activities of one space look that space up once.
  class PushMemo {
   public:
    bool emailRemindersAccepted = false;  // the pusher has a sender for e-mail reminders
    bool exists(const std::string& owner, const std::string& table, const std::string& key) const {
      return known_.count(owner + '\n' + table + '\n' + key) > 0;
    }
    void add(const std::string& owner, const std::string& table, const std::string& key) {
      known_.insert(owner + '\n' + table + '\n' + key);
    }

   private:
    std::unordered_set<std::string> known_;
  };
  // A pushed row judged on its own, before the transaction: refused already, or its owner (the
  // stream it goes to), times, each sent column's value (pointing into the pushed row; null where
  // it carries none), which columns it carries, and its key.
  struct PreparedRow {
    std::optional<PushResult> refused;
    std::string owner;
    std::int64_t updatedAt = 0;
    std::int64_t createdAt = 0;
    std::optional<std::int64_t> deletedAt;
    std::vector<const nlohmann::json*> values;
    std::vector<bool> carried;
    std::optional<std::string> id;
    std::string rowKey;
  };
  PreparedRow prepareRow(const Caller& caller, const Table& table, const nlohmann::json& row) const;
  // Stores a prepared row inside the push's transaction, after the checks that need the stored
  // rows (references, nesting, membership, authorship, last write wins).
  PushResult storeRow(const Caller& caller, const Table& table, PreparedRow& prepared, PushMemo& memo);
  void resequence(const std::string& ownerId, const std::vector<std::pair<std::string, std::string>>& keys);
  // A stored reminder row, as the mail scheduler needs it (mail/endpoints.cpp).
  static mail::PushedReminder pushedReminder(const std::string& owner, const Table& table, const PreparedRow& row);

  Storage& storage_;
  ServiceOptions options_;
  Metrics metrics_;
  std::unique_ptr<TokenSigner> signer_;
  std::string dummyHash_;  // checked for unknown e-mails, so a login takes as long either way
  HashGate hashGate_;
  std::shared_ptr<files::FileLedger> fileLedger_;
  std::unique_ptr<files::FileStore> fileStore_;
  std::unique_ptr<mail::Mailer> mailer_;  // last: its scheduler stops before the rest goes
};

}  // namespace pluro::server
