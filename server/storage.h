// The storage seam of the sync service. Every query behind it is parameterised. Two back ends
// implement it with the same behaviour: SQLite (sqlite_storage.cpp), the default, for one
// machine, and PostgreSQL (pg_storage.h), which several service processes may share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace pluro::server {

// The disk that holds the database is full: the statement, and the transaction it was part of,
// stored nothing. Writes work again by themselves once space returns.
struct StorageFull : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The database could not be read or written (an I/O error of the disk or its file system).
struct StorageUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One counter of a rate limit, kept in the database so that every process serving it sees the
// same counts. `count` events since `windowStart`; while `blockedUntil` is ahead the key is
// refused; `strikes` is how many times the key was blocked lately (each block lasts longer).
struct RateWindow {
  std::string key;
  std::int64_t windowStart = 0;
  std::int64_t count = 0;
  std::int64_t strikes = 0;
  std::int64_t blockedUntil = 0;
  std::int64_t expiresAt = 0;  // after this the row is forgotten, strikes included
};

struct User {
  std::string id;
  std::string email;  // trimmed and lower-cased
  std::optional<std::string> passwordHash;
  std::int64_t createdAt = 0;
  std::optional<std::int64_t> purgeAt;  // set while the account is pending deletion: when it is erased
};

// A one-time token that brings back an account pending deletion; offered only to a sign-in with
// the right password.
struct RestoreToken {
  std::string hash;  // SHA-256 of the token, hex
  std::string userId;
  std::int64_t createdAt = 0;
  std::int64_t expiresAt = 0;
  std::optional<std::int64_t> usedAt;
};

struct RefreshToken {
  std::string hash;  // SHA-256 of the token, hex; the token itself is never stored
  std::string userId;
  std::string deviceId;
  std::string family;  // every token rotated from one sign-in shares it
  std::int64_t createdAt = 0;
  std::int64_t expiresAt = 0;
  std::optional<std::int64_t> usedAt;
  std::optional<std::int64_t> revokedAt;
};

// One row of an owner's change stream. `data` is the JSON text of the columns the clients send;
// the service's own facts (author, origin device, position) live beside it.
struct StoredRow {
  std::string ownerId;
  std::string table;
  std::string rowKey;
  std::int64_t seq = 0;
  std::optional<std::string> spaceId;  // the space the row belongs to, for shared reads
  std::optional<std::string> taskId;   // the activity of a child row
  std::optional<std::string> createdBy;
  std::optional<std::string> originDevice;
  std::int64_t updatedAt = 0;
  std::string data;
};

struct Membership {
  std::string ownerId;
  std::string spaceId;
  std::string memberId;
};

struct Invite {
  std::string id;
  std::string ownerId;
  std::string spaceId;
  std::string email;
  std::string state;  // pending, accepted, rejected, withdrawn
  std::int64_t createdAt = 0;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Runs `work` as one transaction, serialised with every other call: a push's rows and the
  // stream positions they take are stored together or not at all. A back end may run `work`
  // again from the start after rolling back a run that lost a conflict with a concurrent
  // transaction (PostgreSQL does): whatever `work` reports outside the storage, it sets afresh
  // on each run.
  virtual void transaction(const std::function<void()>& work) = 0;
  // A push's transaction, which writes into the streams of `owners` (and takes their positions).
  // It behaves as `transaction`; a back end may use the list to order writers: PostgreSQL locks
  // the owners' rows first, in a fixed order, so pushes to one stream run one after the other
  // and pushes to different streams never fail each other with a serialisation conflict.
  virtual void streamTransaction(const std::vector<std::string>& owners, const std::function<void()>& work) {
    (void)owners;
    transaction(work);
  }

  virtual std::optional<std::string> setting(const std::string& key) = 0;
  // Stores the value unless the key already has one; answers the value that is stored.
  virtual std::string settingOrInsert(const std::string& key, const std::string& value) = 0;

  virtual bool insertUser(const User& user) = 0;  // false when the e-mail is taken
  virtual std::optional<User> userById(const std::string& id) = 0;
  virtual std::optional<User> userByEmail(const std::string& email) = 0;
  virtual void setPasswordHash(const std::string& userId, const std::string& hash) = 0;

  // Account deletion. A pending account keeps every row until `purgeAt`; clearing the mark
  // restores it as it was.
  virtual void markPendingDeletion(const std::string& userId, std::int64_t purgeAt, std::int64_t now) = 0;
  virtual void clearPendingDeletion(const std::string& userId) = 0;
  virtual std::vector<std::string> accountsDueForPurge(std::int64_t now) = 0;
  // Erases the account and every row that belongs to it (devices, tokens, its change stream, its
  // shares and the invitations it sent, its memberships). Rows it wrote in other owners' streams
  // stay, without their author; answers their keys (owner, table, row key) so that the caller can
  // move them forward in those streams.
  virtual std::vector<std::tuple<std::string, std::string, std::string>> purgeAccount(const std::string& userId) = 0;

  virtual void insertRestoreToken(const RestoreToken& token) = 0;
  virtual std::optional<RestoreToken> restoreTokenByHash(const std::string& hash) = 0;
  // Marks the token used if it is unused and unexpired at `now`; false when it was not.
  virtual bool consumeRestoreToken(const std::string& hash, std::int64_t now) = 0;
  virtual void deleteRestoreTokens(const std::string& userId) = 0;

  virtual void insertDevice(const std::string& id, const std::string& userId, const std::string& name,
                            std::int64_t now) = 0;
  virtual bool deviceBelongsTo(const std::string& deviceId, const std::string& userId) = 0;

  // A session is one sign-in: the chain of refresh tokens rotated from it (its family) and every
  // access token issued along the way, which carry its id. Revoking the family's tokens
  // (below) ends the session too, so its access tokens stop working at once.
  virtual void insertSession(const std::string& id, const std::string& userId, const std::string& deviceId,
                             std::int64_t now) = 0;  // nothing when it already exists
  virtual bool sessionActive(const std::string& id) = 0;

  virtual void insertRefreshToken(const RefreshToken& token) = 0;
  virtual std::optional<RefreshToken> refreshTokenByHash(const std::string& hash) = 0;
  // Marks the token used if it is still unused and unrevoked; false when it was not.
  virtual bool consumeRefreshToken(const std::string& hash, std::int64_t now) = 0;
  virtual void revokeFamily(const std::string& family, std::int64_t now) = 0;
  virtual void revokeUserTokens(const std::string& userId, std::int64_t now) = 0;
  virtual void revokeUserTokensExceptDevice(const std::string& userId, const std::string& deviceId,
                                            std::int64_t now) = 0;

  // Rate-limit counters, by key. Read and written inside one transaction for an atomic update.
  virtual std::optional<RateWindow> rateWindow(const std::string& key) = 0;
  virtual void saveRateWindow(const RateWindow& window) = 0;
  virtual void deleteRateWindow(const std::string& key) = 0;
  virtual void pruneRateWindows(std::int64_t now) = 0;  // forgets the rows expired at `now`

  // Takes the next position of an owner's change stream.
  virtual std::int64_t nextSeq(const std::string& ownerId) = 0;
  virtual std::optional<StoredRow> row(const std::string& ownerId, const std::string& table,
                                       const std::string& rowKey) = 0;
  virtual void upsertRow(const StoredRow& row) = 0;
  virtual void setRowSeq(const std::string& ownerId, const std::string& table, const std::string& rowKey,
                         std::int64_t seq) = 0;
  // Keys (table, row key) of the rows of one activity's children, or of one space.
  virtual std::vector<std::pair<std::string, std::string>> rowsOfTask(const std::string& ownerId,
                                                                      const std::string& taskId) = 0;
  // Whether a live (not deleted) activity of the owner's stream names `taskId` as its parent.
  virtual bool hasSubtasks(const std::string& ownerId, const std::string& taskId) = 0;
  virtual std::vector<std::pair<std::string, std::string>> rowsOfSpace(const std::string& ownerId,
                                                                       const std::string& spaceId) = 0;
  virtual void setRowSpace(const std::string& ownerId, const std::string& table, const std::string& rowKey,
                           const std::optional<std::string>& spaceId) = 0;
  // Rows after `since` in position order, at most `limit`; with `viewerId`, only the rows of the
  // spaces the owner shares with that viewer.
  virtual std::vector<StoredRow> rowsSince(const std::string& ownerId, std::int64_t since, int limit,
                                           const std::optional<std::string>& viewerId) = 0;

  virtual bool isMember(const std::string& ownerId, const std::string& spaceId, const std::string& memberId) = 0;
  virtual void insertMember(const Membership& membership, std::int64_t now) = 0;
  virtual bool deleteMember(const Membership& membership) = 0;
  virtual std::vector<Membership> sharedWith(const std::string& memberId) = 0;
  virtual std::vector<std::string> spacesSharedBy(const std::string& ownerId) = 0;
  virtual std::vector<std::string> membersOf(const std::string& ownerId, const std::string& spaceId) = 0;

  virtual void insertInvite(const Invite& invite) = 0;
  virtual std::optional<Invite> inviteById(const std::string& id) = 0;
  virtual void setInviteState(const std::string& id, const std::string& state) = 0;
  virtual std::vector<Invite> pendingInvitesFor(const std::string& email) = 0;
  virtual std::vector<Invite> pendingInvitesOf(const std::string& ownerId, const std::string& spaceId) = 0;

  // An account's calendar feed: at most one secret address, known by the SHA-256 of its token.
  // Setting one replaces the one before, which stops working at once.
  virtual void setCalendarFeed(const std::string& userId, const std::string& tokenHash, std::int64_t now) = 0;
  virtual std::optional<std::int64_t> calendarFeedCreatedAt(const std::string& userId) = 0;
  virtual std::optional<std::string> calendarFeedOwner(const std::string& tokenHash) = 0;
  virtual void deleteCalendarFeed(const std::string& userId) = 0;
};

// Opens (creating when needed) the SQLite database at `path` and brings its schema up to date.
// Every call may throw StorageFull or StorageUnavailable besides std::runtime_error.
std::unique_ptr<Storage> openSqliteStorage(const std::string& path);

}  // namespace pluro::server
