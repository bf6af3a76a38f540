#include "sync/engine.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <set>

#include "protocol/limits.h"
#include "store/migrations.h"
#include "sync/endpoints.h"

namespace pluro::sync {

using nlohmann::json;
using store::Database;
using store::Value;

namespace {

// The longest a pull keeps its write transaction open over pages already downloaded.
constexpr std::chrono::milliseconds kPageBatchTime{250};

// Pulled rows that could not be applied, by the account they were pulled for, kept to be
// tried again at every run. A derived table of this computer: never synchronised, created
// when missing, and its loss only means the rows wait for their next version.
constexpr const char* kSetAsideTable =
    "CREATE TABLE IF NOT EXISTS local_sync_set_aside (user_id TEXT NOT NULL, owner_id TEXT NOT NULL, "
    "table_name TEXT NOT NULL, row_key TEXT NOT NULL, row TEXT NOT NULL, error TEXT NOT NULL, "
    "first_seen_at INTEGER NOT NULL, PRIMARY KEY (user_id, owner_id, table_name, row_key))";

// An activity that would nest two levels as things stand here: its parent is a subtask, or it
// has subtasks itself. A later version of those rows in the same run may mend it.
class NotOneLevel : public UnusableRow {
 public:
  NotOneLevel() : UnusableRow("una subtarea no puede tener subtareas") {}
};

std::string setAsideKey(const std::string& owner, const std::string& table, const std::string& key) {
  return owner + '\n' + table + '\n' + key;
}

Value fromWire(const json& value) {
  if (value.is_null()) return nullptr;
  if (value.is_boolean()) return static_cast<std::int64_t>(value.get<bool>() ? 1 : 0);
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
  if (value.is_number_float()) return value.get<double>();
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The key of a row in local form, for matching the push's answer back to the row.
std::string keyCondition(const SyncTable& table) {
  if (table.singleton) return "id = 1";
  std::vector<std::string> parts = {"owner_id = ?"};
  for (const auto& column : table.key) parts.push_back(column + " = ?");
  return join(parts, " AND ");
}

// The wire form of stored values, written as JSON text straight from the database row: a push
// of thousands of rows is never built as a tree of JSON values first. The text is what the JSON
// library writes for the same values (a real number keeps a fraction, one that is not finite
// is null), so the service reads the same numbers of the same kinds.
bool validUtf8(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    if (i + extra >= n) return false;  // cut short
    const auto second = static_cast<unsigned char>(text[i + 1]);
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F)) {
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

void appendWireText(std::string& out, const std::string& text) {
  // A text that is not UTF-8 fails the way the JSON library fails on it.
  if (!validUtf8(text)) (void)json(text).dump();
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void appendWireValue(std::string& out, const Value& value) {
  if (std::holds_alternative<std::nullptr_t>(value)) {
    out += "null";
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *i).ptr;
    out.append(digits, end);
  } else if (const auto* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d)) {
      out += "null";
      return;
    }
    char digits[40];
    const auto end = std::to_chars(digits, digits + sizeof digits, *d).ptr;
    const std::string_view written(digits, static_cast<std::size_t>(end - digits));
    out += written;
    if (written.find_first_of(".e") == std::string_view::npos) out += ".0";
  } else {
    appendWireText(out, std::get<std::string>(value));
  }
}

// One member of a row's object: `,"name":`, without the comma for the first.
void appendMember(std::string& out, const std::string& name, bool& first) {
  if (!first) out += ',';
  first = false;
  appendWireText(out, name);
  out += ':';
}

struct SentRow {
  std::vector<Value> key;  // owner_id (local form) and the key columns; empty for singletons
  Value updatedAt;         // as stored
  Value channel;           // reminders only
};

std::string rowId(const json& row) {
  auto it = row.find("id");
  if (it == row.end() || it->is_null()) return "—";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// One push request: by table in the order sent, the rows' JSON text (comma-separated) and
// their keys.
struct PushBatch {
  std::vector<std::string> texts;
  std::vector<std::pair<const SyncTable*, std::vector<SentRow>>> sent;
  std::size_t rows = 0;
  std::size_t bytes = 0;  // of the rows' JSON, with the framing of their tables

  // The `changes` object of the request.
  std::string changes() const {
    std::string out = "{";
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (i > 0) out += ',';
      appendWireText(out, sent[i].first->name);
      out += ":[";
      out += texts[i];
      out += ']';
    }
    out += '}';
    return out;
  }
};

// Takes each sent row's result at the same position: a stored row becomes clean with its
// position unless it changed while the push was out; a refused one stays dirty, except the
// refusals that will never change (see below).
//
// A row the service had never accepted from here (no `server_seq` yet) is new to it, or was
// stored by an earlier push of this account whose answer was lost: either way the service made
// this account its author, so `created_by` is filled in here as the service filled it in. The
// pull that brings the row back then finds it exactly as stored and leaves it alone; should the
// service's author differ after all, that pull writes the service's.
void applyPushResults(Database& db, const std::vector<std::pair<const SyncTable*, std::vector<SentRow>>>& sent,
                      const std::optional<json>& answer, std::int64_t answeredAt, const std::string& userId) {
  const json empty = json::object();
  const json& results = answer && answer->is_object() && answer->contains("results") && (*answer)["results"].is_object()
                            ? (*answer)["results"]
                            : empty;
  store::Transaction transaction(db);
  for (const auto& [table, keys] : sent) {
    auto found = results.find(table->name);
    if (found == results.end() || !found->is_array()) continue;
    const json& list = *found;
    const std::string where = keyCondition(*table);
    const bool authored =
        std::find(table->receivedOnly.begin(), table->receivedOnly.end(), "created_by") != table->receivedOnly.end();
    // The right side of SET reads the row as it was: `server_seq` is the one before this push.
    const std::string update =
        "UPDATE " + table->name + " SET sync_dirty = 0, server_seq = ?" +
        (authored ? ", created_by = CASE WHEN server_seq IS NULL THEN coalesce(created_by, ?) ELSE created_by END"
                  : "") +
        " WHERE " + where + " AND updated_at IS ? AND sync_dirty = 1";
    for (std::size_t i = 0; i < keys.size() && i < list.size(); ++i) {
      const json& result = list[i];
      if (!result.is_object()) continue;
      const SentRow& row = keys[i];
      const auto status = result.find("status");
      const bool denied = status != result.end() && status->is_string() && status->get<std::string>() == "denied";
      if (denied) {
        if (table->name == "task_reminders" && store::asText(row.channel) == "email") {
          // The reminder keeps working as a desktop notification: it turns native, or goes
          // when its native twin already exists. Either way it goes up again.
          auto twin = db.queryOne(
              "SELECT 1 FROM task_reminders WHERE owner_id = ? AND task_id = ? AND lead_amount = ? AND lead_unit = ? "
              "AND channel = 'native'",
              {row.key[0], row.key[1], row.key[2], row.key[3]});
          std::vector<Value> values = {answeredAt};
          values.insert(values.end(), row.key.begin(), row.key.end());
          if (twin) {
            db.execute("UPDATE task_reminders SET deleted_at = ?1, updated_at = ?1, sync_dirty = 1 WHERE " + where,
                       {answeredAt, row.key[0], row.key[1], row.key[2], row.key[3], row.key[4]});
          } else {
            db.execute("UPDATE task_reminders SET channel = 'native', updated_at = ?, sync_dirty = 1 WHERE " + where,
                       values);
          }
        } else if (table->name == "task_comments") {
          // The service refuses edits of another person's comment for good: stop sending it.
          std::vector<Value> values = row.key;
          values.push_back(row.updatedAt);
          db.execute("UPDATE task_comments SET sync_dirty = 0 WHERE " + where + " AND updated_at IS ?", values);
        }
        continue;
      }
      // Stored: clean, unless the row changed while the push was in flight.
      auto seq = result.find("server_seq");
      std::vector<Value> values = {seq != result.end() ? fromWire(*seq) : Value(nullptr)};
      if (authored) values.emplace_back(userId);
      values.insert(values.end(), row.key.begin(), row.key.end());
      values.push_back(row.updatedAt);
      db.execute(update, values);
    }
  }
  transaction.commit();
}

}  // namespace

SyncEngine::SyncEngine(std::string databasePath, ServiceClient& client, const base::Clock& clock,
                       std::function<void()> prepare)
    : path_(std::move(databasePath)), client_(client), clock_(clock), prepare_(std::move(prepare)) {}

SyncEngine::~SyncEngine() { waitForRun(); }

Database& SyncEngine::connection(std::unique_ptr<Database>& slot) {
  if (!slot) {
    std::call_once(prepared_, [this] {
      if (prepare_) prepare_();
    });
    auto db = std::make_unique<Database>(path_);
    db->exec("PRAGMA busy_timeout = 5000");
    db->exec("PRAGMA foreign_keys = ON");
    // A pulled page touches pages of every index of its tables; with the default small cache
    // they would be written out and read back several times within one transaction. Each
    // applied row keeps a statement journal (its insert runs a trigger), which in memory is
    // not a file written and read back per row; neither holds anything that must survive a crash.
    db->exec("PRAGMA cache_size = -65536");
    db->exec("PRAGMA temp_store = MEMORY");
    db->exec(kSetAsideTable);
    slot = std::move(db);
  }
  return *slot;
}

RunOutcome SyncEngine::run() {
  std::shared_future<RunOutcome> shared;
  std::promise<RunOutcome> promise;
  bool mine = false;
  {
    std::lock_guard lock(runMutex_);
    if (running_) {
      shared = *running_;
    } else {
      shared = promise.get_future().share();
      running_ = shared;
      mine = true;
    }
  }
  if (!mine) return shared.get();
  std::optional<RunOutcome> outcome;
  std::exception_ptr failure;
  try {
    outcome = runOnce();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    // Forgotten before it is answered, so a run asked for after this answer is a new run.
    std::lock_guard lock(runMutex_);
    running_.reset();
  }
  if (failure) {
    promise.set_exception(failure);
  } else {
    promise.set_value(*outcome);
  }
  return shared.get();
}

void SyncEngine::waitForRun() {
  std::optional<std::shared_future<RunOutcome>> running;
  {
    std::lock_guard lock(runMutex_);
    running = running_;
  }
  if (running) running->wait();
}

int SyncEngine::pendingCount() {
  return withDatabase([](Database& db) { return countPending(db); });
}

RunOutcome SyncEngine::runOnce() {
  Database& db = connection(runDb_);
  auto session = db.queryOne("SELECT user_id FROM sync_state WHERE id = 1");
  const auto userId = session ? store::asText(session->get("user_id")) : std::nullopt;
  if (!userId || userId->empty()) throw SyncError(kNoActiveSession);

  RunOutcome outcome;
  outcome.pushed = push(db, *userId);

  // Owners that share something with this account, in order of first appearance, and the
  // spaces each shares when every entry of that owner names its space.
  std::vector<std::string> shared;
  std::map<std::string, std::vector<std::string>> sharedSpaces;
  std::set<std::string> unnamedSpaces;
  auto answer = api::sharedOwners(client_);
  if (answer && answer->is_array()) {
    for (const auto& entry : *answer) {
      if (!entry.is_object()) continue;
      auto owner = entry.find("owner_id");
      if (owner == entry.end() || !owner->is_string()) continue;
      const std::string id = owner->get<std::string>();
      if (id.empty() || id == *userId) continue;
      if (std::find(shared.begin(), shared.end(), id) == shared.end()) shared.push_back(id);
      auto space = entry.find("space_id");
      if (space != entry.end() && space->is_string() && !space->get<std::string>().empty()) {
        sharedSpaces[id].push_back(space->get<std::string>());
      } else {
        unnamedSpaces.insert(id);
      }
    }
  }

  // Streams of owners who no longer share anything with this account are dropped whole.
  std::map<std::string, std::int64_t> cursors;
  for (const auto& row : db.query("SELECT owner_id, seq FROM sync_cursors")) {
    cursors[store::asText(row.get("owner_id")).value_or("")] = store::asInt(row.get("seq")).value_or(0);
  }
  for (const auto& [owner, seq] : cursors) {
    if (!owner.empty() && std::find(shared.begin(), shared.end(), owner) == shared.end()) {
      outcome.changed += purgeStream(db, owner);
    }
  }
  // An owner who still shares some spaces but no longer this one: that space's rows go too,
  // or they would stay here for good, since its stream no longer sends them to this account.
  for (const auto& owner : shared) {
    if (!unnamedSpaces.count(owner)) outcome.changed += purgeUnsharedSpaces(db, owner, sharedSpaces[owner]);
  }

  std::vector<Stream> streams;
  streams.reserve(shared.size() + 1);
  for (const auto& owner : shared) streams.push_back({owner});
  streams.push_back({""});
  std::vector<Failure> failures;
  for (auto& stream : streams) {
    auto known = cursors.find(stream.owner);
    stream.safePoint = stream.cursor = known == cursors.end() ? 0 : known->second;
    pullStream(db, *userId, stream, failures, outcome);
  }

  // The rows set aside by earlier runs are tried with this run's failures: a parent that came
  // in now lets its subtask in, and one row may wait for another in either list.
  const auto known = takeSetAside(db, *userId, failures, shared, sharedSpaces, unnamedSpaces);
  if (!failures.empty()) retry(db, *userId, failures, outcome);

  // The rows that still fail are kept in the same transaction that moves the cursors past them.
  const std::int64_t now = clock_.nowMs();
  std::vector<std::string> report;
  store::Transaction transaction(db);
  if (!failures.empty() || !known.empty()) report = keepSetAside(db, *userId, failures, known, now);
  for (const auto& stream : streams) {
    if (stream.cursor != stream.safePoint) saveCursor(db, stream.owner, stream.cursor, now);
  }
  transaction.commit();
  for (const auto& line : report) log_(line);
  if (outcome.changed > 0 && afterSync_) afterSync_();
  outcome.at = clock_.nowMs();
  return outcome;
}

int SyncEngine::push(Database& db, const std::string& userId) {
  const std::int64_t now = clock_.nowMs();
  // The dirty rows in sync order, cut into batches that each stay far below the service's body
  // cap: a batch's rows are answered and marked before the next batch goes, so the rows of the
  // batches already answered stay clean whatever happens to a later one.
  std::vector<PushBatch> batches(1);
  int count = 0;
  for (const auto& table : syncTables()) {
    std::vector<std::string> columns;
    if (!table.singleton) columns = {"owner_id", "id"};
    columns.insert(columns.end(), table.sent.begin(), table.sent.end());
    columns.insert(columns.end(), {"created_at", "updated_at"});
    if (!table.singleton) columns.emplace_back("deleted_at");
    // Top-level activities before subtasks, so that a parent never lands in a later batch than
    // its subtask.
    const std::string order = table.name == "tasks" ? " ORDER BY parent_id IS NOT NULL" : "";
    std::vector<bool> boolean;
    for (const auto& c : table.sent) boolean.push_back(isBooleanColumn(c));
    auto rows = db.query("SELECT " + join(columns, ", ") + " FROM " + table.name + " WHERE sync_dirty = 1" + order);
    for (const auto& row : rows) {
      std::string wire = "{";
      bool first = true;
      SentRow key;
      if (!table.singleton) {
        const std::string owner = store::asText(row.get("owner_id")).value_or("");
        appendMember(wire, "id", first);
        appendWireValue(wire, row.get("id"));
        appendMember(wire, "owner_id", first);
        appendWireText(wire, owner.empty() ? userId : owner);
        key.key.emplace_back(owner);
        for (const auto& c : table.key) key.key.push_back(row.get(c));
      }
      for (std::size_t i = 0; i < table.sent.size(); ++i) {
        const std::string& c = table.sent[i];
        const Value& value = row.get(c);
        appendMember(wire, c, first);
        if (boolean[i]) {
          wire += store::asInt(value).value_or(0) == 1 ? "true" : "false";
        } else {
          appendWireValue(wire, value);
        }
      }
      for (const char* c : {"created_at", "updated_at"}) {
        const Value& value = row.get(c);
        appendMember(wire, c, first);
        appendWireValue(wire, store::isNull(value) ? Value(now) : value);
      }
      appendMember(wire, "deleted_at", first);
      appendWireValue(wire, table.singleton ? Value(nullptr) : row.get("deleted_at"));
      wire += '}';
      key.updatedAt = row.get("updated_at");
      if (table.name == "task_reminders") key.channel = row.get("channel");

      const std::size_t size = wire.size() + 1;  // with its separating comma
      PushBatch* batch = &batches.back();
      if (batch->rows > 0 && (batch->rows + 1 > protocol::limits::kPushBatchRows ||
                              batch->bytes + size > protocol::limits::kPushBatchBytes)) {
        batch = &batches.emplace_back();
      }
      if (batch->sent.empty() || batch->sent.back().first != &table) {
        batch->sent.emplace_back(&table, std::vector<SentRow>{});
        batch->texts.emplace_back();
        batch->bytes += table.name.size() + 5;  // "name":[],
      }
      std::string& text = batch->texts.back();
      if (!text.empty()) text += ',';
      text += wire;
      batch->sent.back().second.push_back(std::move(key));
      batch->rows += 1;
      batch->bytes += size;
      ++count;
    }
  }
  if (count == 0) return 0;

  for (const auto& batch : batches) {
    const auto answer = api::pushText(client_, batch.changes());
    applyPushResults(db, batch.sent, answer, clock_.nowMs(), userId);
  }
  return count;
}

void SyncEngine::pullStream(Database& db, const std::string& userId, Stream& stream, std::vector<Failure>& failures,
                            RunOutcome& outcome) {
  const std::optional<std::string> owner = stream.owner.empty() ? std::nullopt : std::optional(stream.owner);
  // The next page is downloaded while this one is applied, so the service's work, the transfer
  // and the parse overlap with the writes here.
  const auto fetch = [this, &owner](std::int64_t since) {
    return std::async(std::launch::async, [this, owner, since] { return api::pull(client_, since, owner); });
  };
  std::future<api::Answer> nextPage = fetch(stream.cursor);
  // Pages already downloaded share one transaction, so the pages of the indexes they touch are
  // written out once for all of them rather than once per page. It is committed before waiting
  // for a page still on its way, so the write lock is never held across a download, and after
  // kPageBatchTime, so the interface's own writes never wait long.
  std::optional<store::Transaction> transaction;
  auto openedAt = std::chrono::steady_clock::now();
  while (true) {
    if (transaction && (nextPage.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
                        std::chrono::steady_clock::now() - openedAt >= kPageBatchTime)) {
      transaction->commit();
      transaction.reset();
    }
    api::Answer answer;
    try {
      answer = nextPage.get();
    } catch (...) {
      if (transaction) transaction->commit();  // the pages applied so far, with their cursor
      throw;
    }
    const std::int64_t before = stream.cursor;
    // Read in place: a page holds a thousand rows, and a copy of it would cost as much as the
    // parse.
    static const json kNoObject = json::object();
    const json& page = answer && answer->is_object() ? *answer : kNoObject;
    const auto changesAt = page.find("changes");
    const json& changes = changesAt != page.end() && changesAt->is_object() ? *changesAt : kNoObject;
    std::int64_t next = stream.cursor;
    if (auto c = page.find("cursor"); c != page.end() && c->is_number_integer()) next = c->get<std::int64_t>();
    const bool more = page.contains("hasMore") && page["hasMore"].is_boolean() && page["hasMore"].get<bool>();
    // A service that asks for more without moving its cursor would keep this loop going.
    const bool goOn = more && next != before;
    if (goOn) nextPage = fetch(next);

    if (!transaction) {
      transaction.emplace(db);
      openedAt = std::chrono::steady_clock::now();
    }
    for (const auto& table : syncTables()) {
      auto rows = changes.find(table.name);
      if (rows == changes.end() || !rows->is_array()) continue;
      std::vector<const json*> order;
      for (const auto& row : *rows) {
        if (row.is_object()) order.push_back(&row);
      }
      if (table.name == "tasks") {
        // Top-level activities first, so that a subtask finds its parent in the same page.
        std::stable_partition(order.begin(), order.end(), [](const json* row) {
          auto parent = row->find("parent_id");
          return parent == row->end() || parent->is_null();
        });
      }
      for (const json* row : order) {
        if (auto error = tryApply(db, table, *row, userId, false, outcome)) {
          // Kept in the form it would be set aside in, which applies the same way.
          json kept = keptForm(table, *row);
          std::string owner = localOwner(kept, userId);
          std::string key = keyText(table, kept);
          failures.push_back({&table, std::move(kept), std::move(*error), std::move(owner), std::move(key)});
          stream.failed = true;
        }
      }
    }
    stream.cursor = next;
    if (!stream.failed) {
      saveCursor(db, stream.owner, next, clock_.nowMs());
      stream.safePoint = next;
    }
    if (!goOn) break;
  }
  if (transaction) transaction->commit();
}

bool SyncEngine::applyRow(Database& db, const SyncTable& table, const json& row, const std::string& userId,
                          bool flatten) {
  // Which optional columns the row carries decides the statement's text, so it is built once
  // per table and set and the store keeps it prepared.
  bindPulledRow(table, row, userId, bound_);
  if (bound_.parentSlot != BoundRow::kNone) {
    // Activities nest one level, as on every computer: a subtask's parent is top-level and
    // has no parent itself, and a subtask has none of its own.
    auto nesting = db.queryOne(
        "SELECT (SELECT parent_id IS NOT NULL FROM tasks WHERE owner_id = ?1 AND id = ?2), "
        "EXISTS (SELECT 1 FROM tasks WHERE parent_id = ?3 AND owner_id = ?1 AND id <> ?3 AND deleted_at IS NULL)",
        {bound_.values[1], bound_.values[bound_.parentSlot], bound_.values[0]});
    if (nesting &&
        (store::asInt(nesting->values()[0]).value_or(0) == 1 || store::asInt(nesting->values()[1]).value_or(0) == 1)) {
      if (!flatten) throw NotOneLevel();
      bound_.values[bound_.parentSlot] = nullptr;
    }
  }
  std::string& sql = applyStatements_[{&table, bound_.carried}];
  if (sql.empty()) sql = upsertText(table, bound_.carried);
  return db.execute(sql, bound_.values) > 0;
}

std::optional<std::string> SyncEngine::tryApply(Database& db, const SyncTable& table, const json& row,
                                                const std::string& userId, bool flatten, RunOutcome& outcome) {
  try {
    const bool changed = applyRow(db, table, row, userId, flatten);
    ++outcome.applied;
    if (changed) ++outcome.changed;
    return std::nullopt;
  } catch (const store::DatabaseError& error) {
    // A full or failing disk is no fault of the row: the run ends with it, so that the person
    // reads why, and the cursors stay where the rows were last stored.
    const std::string& code = error.failure().code;
    if (code == base::failure::kDiskFull || code == base::failure::kIoError) throw;
    return error.what();
  } catch (const UnusableRow& error) {
    return error.what();
  }
}

std::string SyncEngine::upsertText(const SyncTable& table, std::uint64_t carried) {
  std::vector<std::string> columns;
  if (table.singleton) {
    columns = {"id"};
  } else {
    columns = {"id", "owner_id"};
  }
  for (std::size_t i = 0; i < table.sent.size(); ++i) {
    if (carried & (std::uint64_t{1} << i)) columns.push_back(table.sent[i]);
  }
  for (std::size_t i = 0; i < table.receivedOnly.size(); ++i) {
    if (carried & (std::uint64_t{1} << (table.sent.size() + i))) columns.push_back(table.receivedOnly[i]);
  }
  columns.insert(columns.end(), {"created_at", "updated_at"});
  if (!table.singleton) columns.emplace_back("deleted_at");
  columns.insert(columns.end(), {"sync_dirty", "server_seq"});

  std::vector<std::string> conflict;
  if (table.singleton) {
    conflict = {"id"};
  } else {
    conflict = {"owner_id"};
    conflict.insert(conflict.end(), table.key.begin(), table.key.end());
  }
  std::vector<std::string> updates;
  // Position and time first: they tell a different version apart at once.
  std::vector<std::string> differs = {table.name + ".server_seq IS NOT excluded.server_seq",
                                      table.name + ".updated_at IS NOT excluded.updated_at"};
  for (const auto& column : columns) {
    if (column == "id" || column == "owner_id") continue;
    updates.push_back(column + " = excluded." + column);
    if (column != "server_seq" && column != "updated_at" && column != "sync_dirty") {
      differs.push_back(table.name + "." + column + " IS NOT excluded." + column);
    }
  }
  std::string placeholders(columns.size() * 2 - 1, ',');
  for (std::size_t i = 0; i < columns.size(); ++i) placeholders[i * 2] = '?';
  // A dirty local row wins unless the service's copy is strictly newer. A clean one takes the
  // service's copy, but is not written again when it already holds exactly that: a push's own
  // rows, read back by the pull that follows it, leave the rows (and their triggers) alone.
  return "INSERT INTO " + table.name + " (" + join(columns, ", ") + ") VALUES (" + placeholders + ") ON CONFLICT (" +
         join(conflict, ", ") + ") DO UPDATE SET " + join(updates, ", ") + " WHERE " + table.name +
         ".sync_dirty = 0 AND (" + join(differs, " OR ") + ") OR excluded.updated_at > " + table.name + ".updated_at";
}

void SyncEngine::retry(Database& db, const std::string& userId, std::vector<Failure>& failures, RunOutcome& outcome) {
  // Passes over the rows still failing, each in list order, while a pass applies any. When
  // none does, the activities that only wait to nest one level are stored top-level, and the
  // passes go on while that lets others in.
  std::vector<Failure*> pending;
  pending.reserve(failures.size());
  for (auto& failure : failures) pending.push_back(&failure);
  bool flatten = false;
  while (!pending.empty()) {
    std::vector<Failure*> remaining;
    {
      store::Transaction transaction(db);
      for (Failure* failure : pending) {
        if (auto error = tryApply(db, *failure->table, failure->row, userId, flatten, outcome)) {
          failure->error = std::move(*error);
          remaining.push_back(failure);
        } else {
          failure->applied = true;
        }
      }
      transaction.commit();
    }
    if (remaining.size() == pending.size()) {
      if (flatten) break;
      flatten = true;
    }
    pending = std::move(remaining);
  }
}

std::set<std::string> SyncEngine::takeSetAside(Database& db, const std::string& userId, std::vector<Failure>& failures,
                                               const std::vector<std::string>& shared,
                                               const std::map<std::string, std::vector<std::string>>& sharedSpaces,
                                               const std::set<std::string>& unnamedSpaces) {
  // Rows kept for another account, or of an owner or a space no longer shared with this one,
  // will never be wanted here.
  db.execute("DELETE FROM local_sync_set_aside WHERE user_id <> ?", {userId});
  db.execute(
      "DELETE FROM local_sync_set_aside WHERE owner_id <> '' AND owner_id NOT IN (SELECT value FROM json_each(?))",
      {json(shared).dump()});
  for (const auto& owner : shared) {
    if (unnamedSpaces.count(owner)) continue;
    auto spaces = sharedSpaces.find(owner);
    db.execute(
        "DELETE FROM local_sync_set_aside WHERE owner_id = ?1 AND coalesce(json_extract(row, '$.space_id'), "
        "CASE WHEN table_name = 'spaces' THEN json_extract(row, '$.id') END) NOT IN (SELECT value FROM json_each(?2))",
        {owner, json(spaces == sharedSpaces.end() ? std::vector<std::string>{} : spaces->second).dump()});
  }

  std::set<std::string> pulled;
  for (const auto& failure : failures) pulled.insert(setAsideKey(failure.owner, failure.table->name, failure.key));
  std::set<std::string> known;
  std::vector<std::vector<Value>> superseded;
  for (const auto& entry :
       db.query("SELECT owner_id, table_name, row_key, row FROM local_sync_set_aside WHERE user_id = ? "
                "ORDER BY first_seen_at, rowid",
                {userId})) {
    const std::string owner = store::asText(entry.get("owner_id")).value_or("");
    const std::string tableName = store::asText(entry.get("table_name")).value_or("");
    const std::string key = store::asText(entry.get("row_key")).value_or("");
    const std::string fullKey = setAsideKey(owner, tableName, key);
    // A version pulled in this run takes the place of the one kept.
    if (pulled.count(fullKey)) {
      known.insert(fullKey);
      continue;
    }
    const SyncTable* table = nullptr;
    for (const auto& candidate : syncTables()) {
      if (candidate.name == tableName) table = &candidate;
    }
    json row = json::parse(store::asText(entry.get("row")).value_or(""), nullptr, false);
    bool replaced = table == nullptr || !row.is_object();
    if (!replaced) {
      // Superseded when the row here is that version or a later one of the same stream.
      std::vector<Value> values;
      if (!table->singleton) {
        values.emplace_back(owner);
        for (const auto& column : table->key) {
          values.push_back(row.contains(column) ? fromWire(row.at(column)) : Value(nullptr));
        }
      }
      auto local =
          db.queryOne("SELECT server_seq, updated_at FROM " + table->name + " WHERE " + keyCondition(*table), values);
      if (local) {
        const auto keptSeq = row.contains("server_seq") ? store::asInt(fromWire(row.at("server_seq"))) : std::nullopt;
        const auto localSeq = store::asInt(local->get("server_seq"));
        const auto keptAt = row.contains("updated_at") ? store::asDouble(fromWire(row.at("updated_at"))) : std::nullopt;
        const auto localAt = store::asDouble(local->get("updated_at"));
        replaced = keptSeq && localSeq ? *localSeq >= *keptSeq : localAt && keptAt && *localAt >= *keptAt;
      }
    }
    if (replaced) {
      superseded.push_back({userId, owner, tableName, key});
      continue;
    }
    known.insert(fullKey);
    failures.push_back({table, std::move(row), "", owner, key, true});
  }
  for (const auto& values : superseded) {
    db.execute("DELETE FROM local_sync_set_aside WHERE user_id = ? AND owner_id = ? AND table_name = ? AND row_key = ?",
               values);
  }
  return known;
}

std::vector<std::string> SyncEngine::keepSetAside(Database& db, const std::string& userId,
                                                  const std::vector<Failure>& failures,
                                                  const std::set<std::string>& known, std::int64_t now) {
  std::vector<std::string> report;
  std::vector<const Failure*> added;
  for (const auto& failure : failures) {
    const std::string fullKey = setAsideKey(failure.owner, failure.table->name, failure.key);
    if (failure.applied) {
      if (known.count(fullKey)) {
        db.execute(
            "DELETE FROM local_sync_set_aside WHERE user_id = ? AND owner_id = ? AND table_name = ? AND row_key = ?",
            {userId, failure.owner, failure.table->name, failure.key});
      }
      continue;
    }
    db.execute(
        "INSERT INTO local_sync_set_aside (user_id, owner_id, table_name, row_key, row, error, first_seen_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, owner_id, table_name, row_key) DO UPDATE SET "
        "row = excluded.row, error = excluded.error",
        {userId, failure.owner, failure.table->name, failure.key,
         failure.row.dump(-1, ' ', false, json::error_handler_t::replace), failure.error, now});
    if (!known.count(fullKey)) added.push_back(&failure);
  }
  if (!added.empty()) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < added.size() && i < 3; ++i) {
      entries.push_back(added[i]->table->name + " (id " + rowId(added[i]->row) + "): " + added[i]->error);
    }
    report.push_back("No se pudieron aplicar " + std::to_string(added.size()) + " fila(s) del servidor: " +
                     join(entries, " | ") + ". Quedan apartadas y se reintentan en cada sincronización.");
  }
  const int dropped = db.execute(
      "DELETE FROM local_sync_set_aside WHERE rowid IN (SELECT rowid FROM local_sync_set_aside WHERE user_id = ?1 "
      "ORDER BY first_seen_at DESC, rowid DESC LIMIT -1 OFFSET ?2)",
      {userId, static_cast<std::int64_t>(kMaxSetAsideRows)});
  if (dropped > 0) {
    report.push_back("Se descartaron " + std::to_string(dropped) + " fila(s) apartadas del servidor, las más " +
                     "antiguas, para no pasar de " + std::to_string(kMaxSetAsideRows) + ".");
  }
  return report;
}

void SyncEngine::saveCursor(Database& db, const std::string& owner, std::int64_t seq, std::int64_t now) {
  db.execute(
      "INSERT INTO sync_cursors (owner_id, seq, synced_at) VALUES (?, ?, ?) "
      "ON CONFLICT (owner_id) DO UPDATE SET seq = excluded.seq, synced_at = excluded.synced_at",
      {owner, seq, now});
  db.execute("UPDATE sync_state SET last_synced_at = ? WHERE id = 1", {now});
}

int purgeStream(Database& db, const std::string& owner) {
  if (owner.empty()) return 0;
  int removed = 0;
  store::Transaction transaction(db);
  const auto& tables = syncTables();
  for (std::size_t i = tables.size(); i-- > 0;) {  // children first
    const SyncTable& table = tables[i];
    if (table.singleton) continue;
    db.execute("DELETE FROM " + table.name + " WHERE owner_id = ?", {owner});
    removed += db.changes();
  }
  db.execute("DELETE FROM sync_cursors WHERE owner_id = ?", {owner});
  store::dropCountsOf(db, owner);
  transaction.commit();
  return removed;
}

int purgeUnsharedSpaces(Database& db, const std::string& owner, const std::vector<std::string>& spaces) {
  if (owner.empty()) return 0;
  const std::vector<Value> values = {owner, json(spaces).dump()};
  const std::string gone = "owner_id = ?1 AND space_id NOT IN (SELECT value FROM json_each(?2))";
  const std::string goneTask = "task_id IN (SELECT id FROM tasks WHERE " + gone + ")";
  store::Transaction transaction(db);
  // Children first, in reverse sync order, so that no row is left pointing at a removed one.
  for (const char* child : {"task_comments", "attachments", "task_sessions", "task_reminders"}) {
    db.execute(std::string("DELETE FROM ") + child + " WHERE owner_id = ?1 AND " + goneTask, values);
  }
  db.execute("DELETE FROM task_tags WHERE owner_id = ?1 AND (" + goneTask +
                 " OR tag_id IN (SELECT id FROM tags WHERE " + gone + "))",
             values);
  for (const char* table : {"tasks", "tags", "statuses", "blocks"}) {
    db.execute(std::string("DELETE FROM ") + table + " WHERE " + gone, values);
  }
  db.execute("DELETE FROM spaces WHERE owner_id = ?1 AND id NOT IN (SELECT value FROM json_each(?2))", values);
  const int removed = db.changes();
  store::dropCountsOf(db, owner, spaces);
  transaction.commit();
  return removed;
}

int countPending(Database& db) {
  std::vector<std::string> counts;
  for (const auto& table : syncTables()) {
    counts.push_back("(SELECT count(*) FROM " + table.name + " WHERE sync_dirty = 1)");
  }
  auto row = db.queryOne("SELECT " + join(counts, " + "));
  return row ? static_cast<int>(store::asInt(row->values().front()).value_or(0)) : 0;
}

}  // namespace pluro::sync
