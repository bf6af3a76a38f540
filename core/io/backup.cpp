#include "io/backup.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "base/json_parse.h"
#include "base/limits.h"
#include "base/text.h"
#include "bridge/args.h"
#include "bridge/conventions.h"
#include "protocol/values.h"
#include "store/read.h"
#include "store/rows.h"
#include "work/activities/activity_store.h"
#include "work/activities/records.h"
#include "work/planning/repeat.h"
#include "work/spaces/icons.h"
#include "work/spaces/spaces.h"
#include "work/spaces/structure.h"

namespace pluro::io {

using namespace pluro::work;
using base::CommandError;
using nlohmann::json;
using ordered = nlohmann::ordered_json;

namespace {

// ---- Export ----------------------------------------------------------------------------

// Every record in the interface's record form, from the same writer that answers the lists,
// so the backup and the lists cannot drift apart.
template <typename T>
ordered record(const T& item) {
  std::string text;
  appendJson(text, item);
  return ordered::parse(text);
}

template <typename T>
ordered records(const std::vector<T>& items) {
  ordered list = ordered::array();
  for (const auto& item : items) list.push_back(record(item));
  return list;
}

// ---- Import: reading the backup tolerantly --------------------------------------------
//
// A backup may come from another version or be edited by hand, so every field is read
// with a fallback instead of being refused; only text that is not JSON (or is nested beyond
// the limit) fails the import. What is read keeps to the limits every command keeps to:
// ids in UUID form, texts without NUL and within their lengths, times within their range,
// so that nothing imported is a row the application itself could not have written.

namespace lim = base::limits;

const json& member(const json& object, const char* name) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(name);
  return it == object.end() ? kNull : *it;
}

std::string textOr(const json& value, std::string fallback) {
  return value.is_string() ? value.get<std::string>() : std::move(fallback);
}

std::optional<std::string> textOrNull(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// An id in UUID form, as every command expects. Another text becomes a UUID derived from it
// (SHA-256, shaped as a version 4 UUID), so the references to it inside the backup still
// meet, and importing the same backup again finds the same rows.
std::string uuidOf(const std::string& id) {
  if (bridge::isUuid(id)) return id;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const std::string salted = "pluro-import:" + id;
  EVP_Digest(salted.data(), salted.size(), digest, &length, EVP_sha256(), nullptr);
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x40);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

// The record's id, or a new one when it has none: a record is never dropped for lack of an id.
std::string idOf(const json& object) {
  const json& id = member(object, "id");
  if (id.is_string() && !id.get_ref<const std::string&>().empty()) return uuidOf(id.get<std::string>());
  return store::newId();
}

// A reference to another record, in the same form as that record's id.
std::optional<std::string> referenceOf(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return uuidOf(value.get<std::string>());
}

// A text without NUL characters and cut to `maxLength` characters.
std::string bounded(const std::string& text, std::size_t maxLength) {
  return protocol::withinCharacters(text, maxLength);
}

bool exactlyTrue(const json& value) { return value.is_boolean() && value.get<bool>(); }

// A finite number as it is to be stored (whole numbers as integers), else nothing.
std::optional<store::Value> finiteNumber(const json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return store::Value(value.get<std::int64_t>());
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return store::Value(static_cast<std::int64_t>(n));
    }
    return store::Value(static_cast<double>(n));
  }
  if (value.is_number_float() && std::isfinite(value.get<double>())) return store::Value(value.get<double>());
  return std::nullopt;
}

store::Value numberOr(const json& value, store::Value fallback) {
  return finiteNumber(value).value_or(std::move(fallback));
}

// An instant within the range every command accepts, else null.
store::Value timeOrNull(const json& value) {
  auto number = finiteNumber(value);
  if (!number) return nullptr;
  const double at = store::asDouble(*number).value_or(-1);
  if (at < static_cast<double>(lim::kMinTime) || at > static_cast<double>(lim::kMaxTime)) return nullptr;
  return *number;
}

// A position the ordering can use: beyond ±2^53 numbers stop being whole and neighbours can
// no longer be told apart, so such a position is replaced by a fresh one (`fresh`).
store::Value positionOr(const json& value, std::int64_t fresh) {
  constexpr double kLargest = 9007199254740992.0;  // 2^53
  auto number = finiteNumber(value);
  if (!number) return fresh;
  const double position = store::asDouble(*number).value_or(kLargest * 2);
  if (position < -kLargest || position > kLargest) return fresh;
  return *number;
}

store::Value optionalValue(const std::optional<std::string>& text) {
  return text ? store::Value(*text) : store::Value(nullptr);
}

bool blank(const std::string& text) { return base::trim(text).empty(); }

constexpr const char* kDefaultColor = "#64748b";

// A record as the backup gives it, brought within the limits: one value per column of its
// field table, numbers as written (whole or not).
struct Imported {
  const store::TableInfo* table = nullptr;
  std::vector<store::Value> values;  // in the order of table->columns
  std::vector<Imported> tags;        // an activity's tags

  std::size_t indexOf(std::string_view column) const {
    for (std::size_t i = 0; i < table->columns.size(); ++i) {
      if (table->columns[i].column == column) return i;
    }
    throw std::logic_error("no column " + std::string(column) + " in " + std::string(table->table));
  }
  store::Value& at(std::string_view column) { return values[indexOf(column)]; }
  const store::Value& at(std::string_view column) const { return values[indexOf(column)]; }
  std::string text(std::string_view column) const { return store::asText(at(column)).value_or(""); }
  std::optional<std::string> optionalText(std::string_view column) const { return store::asText(at(column)); }
  // The record's name: its first short text (an activity's text).
  std::string name() const {
    for (std::size_t i = 0; i < table->columns.size(); ++i) {
      if (table->columns[i].kind == store::Kind::Name) return store::asText(values[i]).value_or("");
    }
    return {};
  }
};

// An optional text kept only when the column accepts it.
store::Value acceptedText(const store::ColumnInfo& column, const json& value) {
  auto text = textOrNull(value);
  if (text && column.accepts && !column.accepts(*text)) text.reset();
  return optionalValue(text);
}

// One column's value from the backup's record `object`, whose member for it is `value`.
store::Value importedValue(const store::ColumnInfo& column, const json& object, const json& value, std::int64_t now) {
  using store::Kind;
  switch (column.kind) {
    case Kind::Id: return idOf(object);
    case Kind::Owner: return std::string();  // imported rows are the user's own
    case Kind::Space: return referenceOf(value).value_or(kSeedSpaceId);
    case Kind::Reference: return optionalValue(referenceOf(value));
    case Kind::Name: return bounded(textOr(value, ""), lim::kMaxNameLength);
    case Kind::LongText: return bounded(textOr(value, ""), lim::kMaxLongTextLength);
    case Kind::Flag: return std::int64_t{exactlyTrue(value)};
    case Kind::Time: return timeOrNull(value);
    case Kind::Amount:
    case Kind::Integer: return numberOr(value, std::int64_t{0});
    // A record without a position in the backup goes first; the ordering places it later.
    case Kind::Position: return column.key.empty() ? store::Value(std::int64_t{0}) : positionOr(value, now);
    case Kind::Choice:
    case Kind::Icon: return acceptedText(column, value);
    case Kind::Color: return column.nullable ? acceptedText(column, value) : textOr(value, kDefaultColor);
    case Kind::Rule: {
      // A rule that does not parse would be kept by no command; it is dropped here too.
      auto rule = textOrNull(value);
      if (rule && !parseRepeat(rule)) rule.reset();
      return optionalValue(rule);
    }
    case Kind::Author: return nullptr;  // only the service records who created a row
    case Kind::Stamp: return now;
  }
  return nullptr;
}

Imported readRecord(const store::TableInfo& table, const json& object, std::int64_t now) {
  static const json kNull;
  Imported record{&table, {}, {}};
  for (const auto& column : table.columns) {
    const json& value = column.key.empty() ? kNull : member(object, std::string(column.key).c_str());
    record.values.push_back(importedValue(column, object, value, now));
  }
  return record;
}

Imported readTask(const json& v, std::int64_t now) {
  Imported task = readRecord(taskTable(), v, now);
  const json& tags = member(v, "tags");
  if (tags.is_array()) {
    for (const auto& tag : tags) task.tags.push_back(readRecord(tagTable(), tag, now));
  }
  return task;
}

// The records of a backup after reading, with blank ones skipped and tags merged.
struct Backup {
  std::vector<Imported> spaces;
  std::vector<Imported> blocks;
  std::vector<Imported> statuses;
  std::vector<Imported> tags;
  std::vector<Imported> tasks;
};

Backup readBackup(const json& parsed, std::int64_t now) {
  static const json kEmptyObject = json::object();
  static const json kEmptyArray = json::array();
  const json& root = parsed.is_object() ? parsed : kEmptyObject;
  auto list = [&](const char* name) -> const json& {
    const json& value = member(root, name);
    return value.is_array() ? value : kEmptyArray;
  };
  auto readAll = [&](const char* name, const store::TableInfo& table, std::vector<Imported>& into) {
    for (const auto& v : list(name)) {
      Imported r = readRecord(table, v, now);
      if (!blank(r.name())) into.push_back(std::move(r));
    }
  };

  Backup backup;
  readAll("spaces", spaceTable(), backup.spaces);
  readAll("blocks", blockTable(), backup.blocks);
  readAll("statuses", statusTable(), backup.statuses);
  // A bare array is the list of activities of an older, activities-only backup.
  for (const auto& v : parsed.is_array() ? parsed : list("tasks")) {
    Imported t = readTask(v, now);
    if (!blank(t.name())) backup.tasks.push_back(std::move(t));
  }

  // Tags: those of the list (a later one with the same id wins), then those only known from
  // the activities that carry them (the first one met wins).
  std::map<std::string, std::size_t> tagIndex;
  for (const auto& v : list("tags")) {
    Imported tag = readRecord(tagTable(), v, now);
    if (blank(tag.name())) continue;
    auto [it, added] = tagIndex.emplace(tag.text("id"), backup.tags.size());
    if (added) {
      backup.tags.push_back(std::move(tag));
    } else {
      backup.tags[it->second] = std::move(tag);
    }
  }
  for (const auto& task : backup.tasks) {
    for (const auto& tag : task.tags) {
      if (blank(tag.name()) || tagIndex.count(tag.text("id"))) continue;
      tagIndex.emplace(tag.text("id"), backup.tags.size());
      backup.tags.push_back(tag);
    }
  }
  return backup;
}

// ---- Import: writing -------------------------------------------------------------------

// Rows keep their ids; a space id that names none of the user's spaces becomes the seed
// space. The user's spaces are those of owner '' (imported rows all belong to the user, and
// a row's space must exist for its owner).
class SpaceIds {
 public:
  explicit SpaceIds(store::Database& db) : db_(db) {}
  const std::string& kept(const std::string& id) {
    auto it = cache_.find(id);
    if (it == cache_.end()) {
      bool exists = db_.queryOne("SELECT 1 FROM spaces WHERE owner_id = '' AND id = ? LIMIT 1", {id}).has_value();
      it = cache_.emplace(id, exists ? id : std::string(kSeedSpaceId)).first;
    }
    return it->second;
  }

 private:
  store::Database& db_;
  std::map<std::string, std::string> cache_;
};

bool ownRowExists(store::Database& db, const char* table, const std::string& id) {
  return db.queryOne(std::string("SELECT 1 FROM ") + table + " WHERE owner_id = '' AND id = ? LIMIT 1", {id})
      .has_value();
}

// A live link of the task to the tag: a new row, or the old soft-deleted one brought back.
void addTagLink(Op& op, const std::string& taskId, const std::string& tagId) {
  const store::Columns key{{"owner_id", std::string()}, {"task_id", taskId}, {"tag_id", tagId}};
  auto link = op.db.queryOne("SELECT deleted_at FROM task_tags WHERE owner_id = '' AND task_id = ? AND tag_id = ?",
                             {taskId, tagId});
  if (!link) {
    store::insertRow(op.db, "task_tags",
                     {{"id", store::newId()}, {"owner_id", std::string()}, {"task_id", taskId}, {"tag_id", tagId}},
                     op.now);
  } else if (!store::isNull(link->get("deleted_at"))) {
    store::restoreRows(op.db, "task_tags", key, op.now);
  }
}

// Activities nest one level: a subtask's parent is a top-level activity. An imported
// activity keeps its parent only when that parent is another activity of the same backup
// that is top-level once imported: one without a parent in the backup (or whose parent the
// backup lacks, which makes it top-level), and not already stored here as a subtask.
// Anything else (a cycle, a third level, a parent elsewhere) is imported as top-level, so
// removing one activity can never take another down with it that the trash cannot bring back.
class ParentRule {
 public:
  ParentRule(store::Database& db, const std::vector<Imported>& tasks) {
    for (const auto& t : tasks) parentOf_.emplace(t.text("id"), t.optionalText("parent_id"));
    for (const auto& t : tasks) {
      const std::string id = t.text("id");
      if (!rootInBackup(id)) continue;
      // An id already stored keeps its stored row (inserts never replace): that row decides.
      auto stored = db.queryOne("SELECT owner_id, parent_id FROM tasks WHERE id = ?", {id});
      if (!stored ||
          (store::asText(stored->get("owner_id")).value_or("x").empty() && store::isNull(stored->get("parent_id")))) {
        roots_.insert(id);
      }
    }
  }

  std::optional<std::string> keptParent(const Imported& t) const {
    auto parent = t.optionalText("parent_id");
    if (parent && *parent != t.text("id") && roots_.count(*parent)) return parent;
    return std::nullopt;
  }

 private:
  // Without a parent the backup holds (none, itself, or one it lacks).
  bool rootInBackup(const std::string& id) const {
    const auto& parent = parentOf_.at(id);
    return !parent || *parent == id || !parentOf_.count(*parent);
  }

  std::map<std::string, std::optional<std::string>> parentOf_;
  std::set<std::string> roots_;
};

// Inserts the record unless its id is already stored (imports never replace a row), marked
// to be sent.
void insertRecord(store::Database& db, const Imported& r) {
  std::string sql = "INSERT OR IGNORE INTO " + std::string(r.table->table) + " (";
  std::string marks;
  for (const auto& column : r.table->columns) {
    sql.append(column.column).append(", ");
    marks += "?, ";
  }
  sql += "sync_dirty) VALUES (" + marks + "1)";
  db.execute(sql, r.values);
}

// Brings the record's links to where they can point: its space to one of the user's spaces
// (SpaceIds), a reference to another table to a row of the user's that exists, else none.
// References to the record's own table (an activity's parent) are the caller's to settle.
void placeLinks(store::Database& db, SpaceIds& spaces, Imported& r) {
  for (std::size_t i = 0; i < r.table->columns.size(); ++i) {
    const auto& column = r.table->columns[i];
    store::Value& value = r.values[i];
    if (column.kind == store::Kind::Space) {
      value = spaces.kept(store::asText(value).value_or(kSeedSpaceId));
    } else if (column.kind == store::Kind::Reference && column.refers != r.table->table) {
      auto id = store::asText(value);
      if (id && !ownRowExists(db, std::string(column.refers).c_str(), *id)) value = nullptr;
    }
  }
}

void writeBackup(Op& op, Backup& backup) {
  auto& db = op.db;
  for (const auto& s : backup.spaces) insertRecord(db, s);
  SpaceIds spaces(db);
  for (auto* list : {&backup.blocks, &backup.statuses, &backup.tags}) {
    for (auto& r : *list) {
      placeLinks(db, spaces, r);
      insertRecord(db, r);
    }
  }

  // Activities go in the backup's order, which lists a subtask before its (older) parent;
  // the parent check therefore waits for the end of the enclosing transaction, by which
  // time every imported parent has been written.
  db.exec("PRAGMA defer_foreign_keys = ON");
  const ParentRule parents(db, backup.tasks);
  for (auto& t : backup.tasks) {
    placeLinks(db, spaces, t);
    // Only an activity the backup holds as top-level keeps its rule: a subtask never repeats,
    // and one whose parent was left behind does not start repeating on its own.
    if (t.optionalText("parent_id")) t.at("repeat_rule") = nullptr;
    t.at("parent_id") = optionalValue(parents.keptParent(t));
    insertRecord(db, t);
    // Links are only ever added: an activity that already has more tags keeps them.
    const std::string id = t.text("id");
    std::set<std::string> linked;
    for (const auto& tag : t.tags) {
      const std::string tagId = tag.text("id");
      if (linked.insert(tagId).second && ownRowExists(db, "tags", tagId)) addTagLink(op, id, tagId);
    }
  }
}

}  // namespace

std::optional<std::string> exportBackup(Op& op) {
  std::vector<Task> tasks = listTasks(op);
  if (tasks.empty()) return std::nullopt;
  ordered backup = {
      {"app", "pluro"},
      {"version", 2},
      {"exportedAt", op.now},
      {"spaces", records(spaceList(op.db))},
      {"blocks", records(listAllBlocks(op))},
      {"statuses", records(listAllStatuses(op))},
      {"tags", records(listAllTags(op))},
      {"tasks", records(tasks)},
  };
  return backup.dump(2, ' ', false, ordered::error_handler_t::replace);
}

std::int64_t importBackup(Op& op, const std::string& text) {
  auto parsed = base::parseBounded(text, lim::kMaxFrameBytes);
  if (!parsed.value) {
    switch (parsed.problem) {
      case base::JsonProblem::TooDeep:
        throw CommandError("El archivo anida más de " + std::to_string(lim::kMaxJsonDepth) +
                           " niveles; no se importó nada");
      case base::JsonProblem::TooLarge: throw CommandError("El archivo es demasiado grande; no se importó nada");
      case base::JsonProblem::Invalid: break;
    }
    throw CommandError("El archivo no es un JSON válido; no se importó nada");
  }
  Backup backup = readBackup(*parsed.value, op.now);
  writeBackup(op, backup);
  return static_cast<std::int64_t>(backup.tasks.size());
}

}  // namespace pluro::io
