#include "io/backup.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "base/json_parse.h"
#include "base/limits.h"
#include "base/text.h"
#include "bridge/args.h"
#include "bridge/conventions.h"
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

ordered optionalText(const std::optional<std::string>& value) { return value ? ordered(*value) : ordered(nullptr); }

ordered record(const Space& s) {
  return {{"id", s.id},
          {"ownerId", s.ownerId},
          {"name", s.name},
          {"icon", optionalText(s.icon)},
          {"color", optionalText(s.color)}};
}
ordered record(const Block& b) {
  return {{"id", b.id}, {"ownerId", b.ownerId}, {"spaceId", b.spaceId}, {"name", b.name}, {"color", b.color}};
}
ordered record(const Status& s) {
  return {{"id", s.id},     {"ownerId", s.ownerId}, {"spaceId", s.spaceId},
          {"name", s.name}, {"color", s.color},     {"isFinal", s.isFinal}};
}
// Tags and activities in the interface's record form, from the same writer that answers the
// activity lists, so the backup and the lists cannot drift apart.
template <typename T>
ordered recordFromText(const T& item) {
  std::string text;
  appendJson(text, item);
  return ordered::parse(text);
}
ordered record(const Tag& t) { return recordFromText(t); }
ordered record(const Task& t) { return recordFromText(t); }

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
std::string bounded(std::string text, std::size_t maxLength) {
  std::erase(text, '\0');
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++characters > maxLength) {
      text.resize(i);
      break;
    }
  }
  return text;
}

std::string nameOf(const json& object) { return bounded(textOr(member(object, "name"), ""), lim::kMaxNameLength); }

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

std::string spaceIdOf(const json& v) { return referenceOf(member(v, "spaceId")).value_or(kSeedSpaceId); }

Space readSpace(const json& v) {
  Space s{idOf(v), "", nameOf(v), textOrNull(member(v, "icon")), textOrNull(member(v, "color"))};
  if (s.icon && !isKnownIcon(*s.icon)) s.icon.reset();
  if (s.color && !store::isValidColor(*s.color)) s.color.reset();
  return s;
}

Block readBlock(const json& v) {
  return {idOf(v), "", spaceIdOf(v), nameOf(v), textOr(member(v, "color"), kDefaultColor)};
}

Status readStatus(const json& v) {
  return {idOf(v),
          "",
          spaceIdOf(v),
          nameOf(v),
          textOr(member(v, "color"), kDefaultColor),
          exactlyTrue(member(v, "isFinal"))};
}

Tag readTag(const json& v) { return {idOf(v), "", spaceIdOf(v), nameOf(v), textOr(member(v, "color"), kDefaultColor)}; }

// An activity as the backup gives it; numbers stay as written (whole or not).
struct ImportedTask {
  std::string id;
  std::string text;
  bool done = false;
  store::Value startedAt, finishedAt, runningSince, dueAt;
  store::Value elapsedMs, timerMs, position;
  std::optional<std::string> statusId, blockId, parentId, repeat;
  std::string spaceId;
  std::string notes;
  std::optional<std::string> priority;
  bool pinned = false;
  std::vector<Tag> tags;
};

ImportedTask readTask(const json& v, std::int64_t now) {
  auto time = [&](const char* name) { return timeOrNull(member(v, name)); };
  ImportedTask t;
  t.id = idOf(v);
  t.text = bounded(textOr(member(v, "text"), ""), lim::kMaxNameLength);
  t.done = exactlyTrue(member(v, "done"));
  t.startedAt = time("startedAt");
  t.finishedAt = time("finishedAt");
  t.runningSince = time("runningSince");
  t.dueAt = time("dueAt");
  t.elapsedMs = numberOr(member(v, "elapsedMs"), std::int64_t{0});
  t.timerMs = numberOr(member(v, "timerMs"), std::int64_t{0});
  t.position = positionOr(member(v, "position"), now);
  t.statusId = referenceOf(member(v, "statusId"));
  t.blockId = referenceOf(member(v, "blockId"));
  t.parentId = referenceOf(member(v, "parentId"));
  // A rule that does not parse would be kept by no command; it is dropped here too.
  t.repeat = textOrNull(member(v, "repeat"));
  if (t.repeat && !parseRepeat(t.repeat)) t.repeat.reset();
  t.spaceId = spaceIdOf(v);
  t.notes = bounded(textOr(member(v, "notes"), ""), lim::kMaxLongTextLength);
  t.priority = textOrNull(member(v, "priority"));
  if (t.priority && std::find(priorities().begin(), priorities().end(), *t.priority) == priorities().end()) {
    t.priority.reset();
  }
  t.pinned = exactlyTrue(member(v, "pinned"));
  const json& tags = member(v, "tags");
  if (tags.is_array()) {
    for (const auto& tag : tags) t.tags.push_back(readTag(tag));
  }
  return t;
}

// The records of a backup after reading, with blank ones skipped and tags merged.
struct Backup {
  std::vector<Space> spaces;
  std::vector<Block> blocks;
  std::vector<Status> statuses;
  std::vector<Tag> tags;
  std::vector<ImportedTask> tasks;
};

Backup readBackup(const json& parsed, std::int64_t now) {
  static const json kEmptyObject = json::object();
  static const json kEmptyArray = json::array();
  const json& root = parsed.is_object() ? parsed : kEmptyObject;
  auto list = [&](const char* name) -> const json& {
    const json& value = member(root, name);
    return value.is_array() ? value : kEmptyArray;
  };

  Backup backup;
  for (const auto& v : list("spaces")) {
    Space s = readSpace(v);
    if (!blank(s.name)) backup.spaces.push_back(std::move(s));
  }
  for (const auto& v : list("blocks")) {
    Block b = readBlock(v);
    if (!blank(b.name)) backup.blocks.push_back(std::move(b));
  }
  for (const auto& v : list("statuses")) {
    Status s = readStatus(v);
    if (!blank(s.name)) backup.statuses.push_back(std::move(s));
  }
  // A bare array is the list of activities of an older, activities-only backup.
  for (const auto& v : parsed.is_array() ? parsed : list("tasks")) {
    ImportedTask t = readTask(v, now);
    if (!blank(t.text)) backup.tasks.push_back(std::move(t));
  }

  // Tags: those of the list (a later one with the same id wins), then those only known from
  // the activities that carry them (the first one met wins).
  std::map<std::string, std::size_t> tagIndex;
  for (const auto& v : list("tags")) {
    Tag tag = readTag(v);
    if (blank(tag.name)) continue;
    auto [it, added] = tagIndex.emplace(tag.id, backup.tags.size());
    if (added) {
      backup.tags.push_back(std::move(tag));
    } else {
      backup.tags[it->second] = std::move(tag);
    }
  }
  for (const auto& task : backup.tasks) {
    for (const auto& tag : task.tags) {
      if (blank(tag.name) || tagIndex.count(tag.id)) continue;
      tagIndex.emplace(tag.id, backup.tags.size());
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
  ParentRule(store::Database& db, const std::vector<ImportedTask>& tasks) {
    for (const auto& t : tasks) parentOf_.emplace(t.id, t.parentId);
    for (const auto& t : tasks) {
      if (!rootInBackup(t.id)) continue;
      // An id already stored keeps its stored row (inserts never replace): that row decides.
      auto stored = db.queryOne("SELECT owner_id, parent_id FROM tasks WHERE id = ?", {t.id});
      if (!stored ||
          (store::asText(stored->get("owner_id")).value_or("x").empty() && store::isNull(stored->get("parent_id")))) {
        roots_.insert(t.id);
      }
    }
  }

  std::optional<std::string> keptParent(const ImportedTask& t) const {
    if (t.parentId && *t.parentId != t.id && roots_.count(*t.parentId)) return t.parentId;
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

void writeBackup(Op& op, const Backup& backup) {
  auto& db = op.db;
  const store::Value now = op.now;
  for (const auto& s : backup.spaces) {
    db.execute(
        "INSERT OR IGNORE INTO spaces (id, owner_id, name, position, icon, color, created_at, updated_at, sync_dirty) "
        "VALUES (?1, '', ?2, 0, ?3, ?4, ?5, ?5, 1)",
        {s.id, s.name, optionalValue(s.icon), optionalValue(s.color), now});
  }
  SpaceIds spaces(db);
  for (const auto& b : backup.blocks) {
    db.execute(
        "INSERT OR IGNORE INTO blocks (id, owner_id, space_id, name, color, position, created_at, updated_at, "
        "sync_dirty) VALUES (?1, '', ?2, ?3, ?4, 0, ?5, ?5, 1)",
        {b.id, spaces.kept(b.spaceId), b.name, b.color, now});
  }
  for (const auto& s : backup.statuses) {
    db.execute(
        "INSERT OR IGNORE INTO statuses (id, owner_id, space_id, name, color, position, is_final, created_at, "
        "updated_at, sync_dirty) VALUES (?1, '', ?2, ?3, ?4, 0, ?5, ?6, ?6, 1)",
        {s.id, spaces.kept(s.spaceId), s.name, s.color, std::int64_t{s.isFinal}, now});
  }
  for (const auto& t : backup.tags) {
    db.execute(
        "INSERT OR IGNORE INTO tags (id, owner_id, space_id, name, color, created_at, updated_at, sync_dirty) "
        "VALUES (?1, '', ?2, ?3, ?4, ?5, ?5, 1)",
        {t.id, spaces.kept(t.spaceId), t.name, t.color, now});
  }

  // Activities go in the backup's order, which lists a subtask before its (older) parent;
  // the parent check therefore waits for the end of the enclosing transaction, by which
  // time every imported parent has been written.
  db.exec("PRAGMA defer_foreign_keys = ON");
  const ParentRule parents(db, backup.tasks);
  for (const auto& t : backup.tasks) {
    std::optional<std::string> block = t.blockId && ownRowExists(db, "blocks", *t.blockId) ? t.blockId : std::nullopt;
    std::optional<std::string> status =
        t.statusId && ownRowExists(db, "statuses", *t.statusId) ? t.statusId : std::nullopt;
    std::optional<std::string> parent = parents.keptParent(t);
    // Only an activity the backup holds as top-level keeps its rule: a subtask never repeats,
    // and one whose parent was left behind does not start repeating on its own.
    std::optional<std::string> rule = t.parentId ? std::nullopt : t.repeat;
    db.execute(
        "INSERT OR IGNORE INTO tasks (id, owner_id, text, done, started_at, finished_at, elapsed_ms, running_since, "
        "status_id, position, timer_ms, space_id, block_id, parent_id, due_at, notes, priority, pinned, repeat_rule, "
        "created_by, created_at, updated_at, sync_dirty) "
        "VALUES (?1, '', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, NULL, ?19, ?19, "
        "1)",
        {t.id, t.text, std::int64_t{t.done}, t.startedAt, t.finishedAt, t.elapsedMs, t.runningSince,
         optionalValue(status), t.position, t.timerMs, spaces.kept(t.spaceId), optionalValue(block),
         optionalValue(parent), t.dueAt, t.notes, optionalValue(t.priority), std::int64_t{t.pinned},
         optionalValue(rule), now});
    // Links are only ever added: an activity that already has more tags keeps them.
    std::set<std::string> linked;
    for (const auto& tag : t.tags) {
      if (linked.insert(tag.id).second && ownRowExists(db, "tags", tag.id)) addTagLink(op, t.id, tag.id);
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
