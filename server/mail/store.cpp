/*
 * Keeps each account's mail server, its preferences and the message outbox in three SQL tables,
 * with every statement going through one shared Db handle. An outbox row is created pending by
 * enqueue and turned to sending by claimDue. From there markSent or markDropped ends it, or
 * markRetry puts it back to pending with a later due time. closeInterrupted fails the rows whose
 * lease ran out while they were still sending. Each step is a single SQL statement that relies on
 * the state column, so processes sharing a database coordinate through the rows and not through
 * memory.
 */
#include "mail/store.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "pg_storage.h"

namespace pluro::server::mail {
namespace {

// Run from top to bottom at each open, so a table has to come before its indexes. IF NOT EXISTS
// leaves an existing table as it is: a column added to one of these statements does not reach a
// database that already has the table. Flags are stored as BIGINT 0 or 1.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS mail_smtp (user_id TEXT PRIMARY KEY, host TEXT NOT NULL, port BIGINT NOT NULL, "
    "security TEXT NOT NULL, username TEXT NOT NULL, from_name TEXT NOT NULL, from_email TEXT NOT NULL, "
    "sealed_password TEXT, is_verified BIGINT NOT NULL DEFAULT 0, last_tested_at BIGINT, created_at BIGINT NOT NULL, "
    "updated_at BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS mail_preferences (user_id TEXT PRIMARY KEY, reminder_email BIGINT NOT NULL, "
    "task_created_email BIGINT NOT NULL, prefer_managed BIGINT NOT NULL, updated_at BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS mail_outbox (key TEXT PRIMARY KEY, user_id TEXT NOT NULL, kind TEXT NOT NULL, ref "
    "TEXT, "
    "payload TEXT NOT NULL, send_at BIGINT NOT NULL, next_at BIGINT NOT NULL, state TEXT NOT NULL, attempts BIGINT NOT "
    "NULL DEFAULT 0, claimed_by TEXT, claimed_until BIGINT, last_error TEXT, created_at BIGINT NOT NULL, done_at "
    "BIGINT)",
    "CREATE INDEX IF NOT EXISTS mail_outbox_due ON mail_outbox (state, next_at)",
    "CREATE INDEX IF NOT EXISTS mail_outbox_ref ON mail_outbox (ref, state)",
    "CREATE INDEX IF NOT EXISTS mail_outbox_user ON mail_outbox (user_id)",
};

// NULL reads as 0, so a column where the two differ must be tested before the call, as smtp does
// for last_tested_at. Text that does not start with a number makes std::stoll throw.
std::int64_t toInt(const Value& v) { return v ? std::stoll(*v) : 0; }

// Reads columns by position, so the order here must match the RETURNING list of claimDue. A NULL
// ref stays an empty optional instead of becoming an empty string.
OutboxItem itemOf(const Row& row) {
  OutboxItem item;
  item.key = row[0].value_or("");
  item.userId = row[1].value_or("");
  item.kind = row[2].value_or("");
  item.ref = row[3];
  item.payload = row[4].value_or("{}");
  item.sendAt = toInt(row[5]);
  item.attempts = static_cast<int>(toInt(row[6]));
  return item;
}

}  // namespace

MailStore::MailStore(std::unique_ptr<Db> db) : db_(std::move(db)) {
  // Two processes starting together may race to create a table on PostgreSQL; the loser's
  // second pass finds it there.
  for (int pass = 0;; ++pass) {
    try {
      // A retry starts again from the first statement; IF NOT EXISTS makes repeating the finished
      // ones harmless.
      for (const char* sql : kSchema) db_->run(sql, {});
      return;
    } catch (const std::runtime_error&) {
      // Passes 0 and 1 wait 200 ms and try again; the third failure reaches the caller, after 400
      // ms of waiting in all.
      if (pass >= 2) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
}

std::optional<SmtpRecord> MailStore::smtp(const std::string& userId) {
  const auto rows = db_->run(
      "SELECT host, port, security, username, from_name, from_email, sealed_password, is_verified, last_tested_at, "
      "created_at, updated_at FROM mail_smtp WHERE user_id = $1",
      {text(userId)});
  if (rows.empty()) return std::nullopt;
  const Row& r = rows.front();
  SmtpRecord record;
  record.userId = userId;
  record.host = r[0].value_or("");
  record.port = static_cast<int>(toInt(r[1]));
  record.security = r[2].value_or("starttls");
  record.username = r[3].value_or("");
  record.fromName = r[4].value_or("");
  record.fromEmail = r[5].value_or("");
  record.sealedPassword = r[6];
  record.isVerified = toInt(r[7]) != 0;
  // Left unset on NULL, so a server that was never tested differs from one tested at time 0.
  if (r[8]) record.lastTestedAt = toInt(r[8]);
  record.createdAt = toInt(r[9]);
  record.updatedAt = toInt(r[10]);
  return record;
}

// Inserts or overwrites the account's single row. created_at is missing from the update list, so
// the first save's value survives later ones. Everything else is replaced, including the sealed
// password: a caller changing only the host must pass the stored password along, or it is lost.
void MailStore::saveSmtp(const SmtpRecord& r) {
  db_->run(
      "INSERT INTO mail_smtp (user_id, host, port, security, username, from_name, from_email, sealed_password, "
      "is_verified, last_tested_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) "
      "ON CONFLICT (user_id) DO UPDATE SET host = excluded.host, port = excluded.port, security = excluded.security, "
      "username = excluded.username, from_name = excluded.from_name, from_email = excluded.from_email, "
      "sealed_password = excluded.sealed_password, is_verified = excluded.is_verified, "
      "last_tested_at = excluded.last_tested_at, updated_at = excluded.updated_at",
      {text(r.userId), text(r.host), number(r.port), text(r.security), text(r.username), text(r.fromName),
       text(r.fromEmail), r.sealedPassword, number(r.isVerified ? 1 : 0), optionalNumber(r.lastTestedAt),
       number(r.createdAt), number(r.updatedAt)});
}

bool MailStore::deleteSmtp(const std::string& userId) {
  // RETURNING yields a row for a deleted record, so an empty result means there was nothing to
  // delete.
  return !db_->run("DELETE FROM mail_smtp WHERE user_id = $1 RETURNING user_id", {text(userId)}).empty();
}

Preferences MailStore::preferences(const std::string& userId) {
  const auto rows =
      db_->run("SELECT reminder_email, task_created_email, prefer_managed FROM mail_preferences WHERE user_id = $1",
               {text(userId)});
  Preferences p;
  // An account that never saved preferences gets the defaults of the struct: reminders on, the
  // other two off.
  if (rows.empty()) return p;
  p.reminderEmailEnabled = toInt(rows[0][0]) != 0;
  p.taskCreatedEmailEnabled = toInt(rows[0][1]) != 0;
  p.preferManaged = toInt(rows[0][2]) != 0;
  return p;
}

void MailStore::savePreferences(const std::string& userId, const Preferences& p, std::int64_t now) {
  db_->run(
      "INSERT INTO mail_preferences (user_id, reminder_email, task_created_email, prefer_managed, updated_at) VALUES "
      "($1, $2, $3, $4, $5) ON CONFLICT (user_id) DO UPDATE SET reminder_email = excluded.reminder_email, "
      "task_created_email = excluded.task_created_email, prefer_managed = excluded.prefer_managed, "
      "updated_at = excluded.updated_at",
      {text(userId), number(p.reminderEmailEnabled ? 1 : 0), number(p.taskCreatedEmailEnabled ? 1 : 0),
       number(p.preferManaged ? 1 : 0), number(now)});
}

// Writes $6 to both send_at and next_at: they start equal, and markRetry later moves only next_at.
// On a taken key DO NOTHING returns no row, which gives false. The item's own attempts value is
// ignored, as the count starts at 0.
bool MailStore::enqueue(const OutboxItem& item, std::int64_t now) {
  return !db_->run(
                 "INSERT INTO mail_outbox (key, user_id, kind, ref, payload, send_at, next_at, state, attempts, "
                 "created_at) VALUES ($1, $2, $3, $4, $5, $6, $6, 'pending', 0, $7) ON CONFLICT (key) DO NOTHING "
                 "RETURNING key",
                 {text(item.key), text(item.userId), text(item.kind), item.ref, text(item.payload), number(item.sendAt),
                  number(now)})
              .empty();
}

// Touches pending rows only, so an item already claimed for sending goes on. Rows whose ref is
// NULL never match the comparison.
void MailStore::cancelPending(const std::string& ref, const std::string& keep) {
  db_->run("UPDATE mail_outbox SET state = 'cancelled' WHERE ref = $1 AND key <> $2 AND state = 'pending'",
           {text(ref), text(keep)});
}

// Raises attempts while claiming but returns the count before it: on a first claim the column goes
// from 0 to 1 and the item carries 0. May return fewer than the limit when another process takes
// some of the chosen rows first.
std::vector<OutboxItem> MailStore::claimDue(std::int64_t now, std::int64_t leaseUntil, const std::string& worker,
                                            int limit) {
  // The outer `state = 'pending'` is checked again against the row as it is when the update
  // reaches it, so of two processes that chose the same item only the first takes it.
  const auto rows = db_->run(
      "UPDATE mail_outbox SET state = 'sending', claimed_by = $1, claimed_until = $2, attempts = attempts + 1 "
      "WHERE key IN (SELECT key FROM mail_outbox WHERE state = 'pending' AND next_at <= $3 ORDER BY next_at LIMIT $4) "
      "AND state = 'pending' RETURNING key, user_id, kind, ref, payload, send_at, attempts - 1",
      {text(worker), number(leaseUntil), number(now), number(limit)});
  std::vector<OutboxItem> items;
  items.reserve(rows.size());
  // ORDER BY decides which rows are claimed, not the order in which RETURNING lists them, so
  // callers can't count on the earliest item coming first.
  for (const auto& row : rows) items.push_back(itemOf(row));
  return items;
}

// Goes by key alone, so a success reported after the lease ran out still replaces the failed state
// set by closeInterrupted.
void MailStore::markSent(const std::string& key, std::int64_t now) {
  db_->run("UPDATE mail_outbox SET state = 'sent', done_at = $2, last_error = NULL WHERE key = $1",
           {text(key), number(now)});
}

// Acts only on a row still sending, so one that closeInterrupted has closed is not revived. The
// attempts count is kept: after one failed try, the next claim returns 1.
void MailStore::markRetry(const std::string& key, std::int64_t nextAt, const std::string& error) {
  db_->run(
      "UPDATE mail_outbox SET state = 'pending', next_at = $2, last_error = $3, claimed_by = NULL, "
      "claimed_until = NULL WHERE key = $1 AND state = 'sending'",
      {text(key), number(nextAt), text(error)});
}

void MailStore::markDropped(const std::string& key, const std::string& state, const std::string& why,
                            std::int64_t now) {
  // The state is stored as the caller wrote it. Any value other than pending keeps claimDue from
  // taking the row again.
  db_->run("UPDATE mail_outbox SET state = $2, last_error = $3, done_at = $4 WHERE key = $1",
           {text(key), text(state), text(why), number(now)});
}

// The comparison is strict: a lease until 5000 still holds at 5000 and is closed at 5001. Leases
// must therefore outlast the slowest send, or a live sender's item is marked failed.
int MailStore::closeInterrupted(std::int64_t now) {
  return static_cast<int>(db_->run("UPDATE mail_outbox SET state = 'failed', last_error = 'interrupted while sending', "
                                   "done_at = $1 WHERE state = 'sending' AND claimed_until < $1 RETURNING key",
                                   {number(now)})
                              .size());
}

std::optional<std::string> MailStore::state(const std::string& key) {
  const auto rows = db_->run("SELECT state FROM mail_outbox WHERE key = $1", {text(key)});
  if (rows.empty()) return std::nullopt;
  return rows[0][0];
}

// Deletes outbox rows whatever their state, and with them the keys that made enqueue refuse a
// repeat. A later mark on one of those keys matches no row and does nothing.
void MailStore::forgetUser(const std::string& userId) {
  db_->run("DELETE FROM mail_smtp WHERE user_id = $1", {text(userId)});
  db_->run("DELETE FROM mail_preferences WHERE user_id = $1", {text(userId)});
  db_->run("DELETE FROM mail_outbox WHERE user_id = $1", {text(userId)});
}

// The address alone picks the back end. The constructor creates the tables, so the returned store
// is ready to use.
std::unique_ptr<MailStore> openMailStore(const std::string& address) {
  return std::make_unique<MailStore>(isPostgresAddress(address) ? openPostgresDb(address) : openSqliteDb(address));
}

}  // namespace pluro::server::mail
