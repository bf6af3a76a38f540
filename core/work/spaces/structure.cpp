#include "work/spaces/structure.h"

#include <clocale>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <locale.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "bridge/args.h"
#include "store/read.h"
#include "store/rows.h"
#include "work/spaces/colors.h"
#include "work/spaces/spaces.h"

namespace pluro::work {

using nlohmann::json;
using bridge::ArgType;
using base::CommandError;
using bridge::Lane;

namespace {

constexpr const char* kBlockColumns = "id, owner_id, space_id, name, color";
constexpr const char* kStatusColumns = "id, owner_id, space_id, name, color, is_final";
constexpr const char* kTagColumns = "id, owner_id, space_id, name, color";
constexpr const char* kByPosition = " ORDER BY position ASC, name COLLATE NOCASE ASC";
constexpr const char* kByName = " ORDER BY name COLLATE NOCASE ASC";

template <typename Record, Record (*fromRow)(const store::Row&)>
std::vector<Record> readAll(Op& op, const std::string& sql, const std::vector<store::Value>& values = {}) {
  std::vector<Record> records;
  for (const auto& row : op.db.query(sql, values)) records.push_back(fromRow(row));
  return records;
}

template <typename Record, Record (*fromRow)(const store::Row&)>
std::optional<Record> readOne(Op& op, const std::string& sql, const std::vector<store::Value>& values) {
  auto row = op.db.queryOne(sql, values);
  if (!row) return std::nullopt;
  return fromRow(*row);
}

std::optional<Block> findBlock(Op& op, const std::string& id) {
  return readOne<Block, blockFromRow>(
      op, std::string("SELECT ") + kBlockColumns + " FROM blocks WHERE id = ? AND deleted_at IS NULL", {id});
}

std::optional<Status> findStatus(Op& op, const std::string& ownerId, const std::string& id) {
  return readOne<Status, statusFromRow>(
      op, std::string("SELECT ") + kStatusColumns + " FROM statuses WHERE owner_id = ? AND id = ? AND deleted_at IS NULL",
      {ownerId, id});
}

std::optional<Tag> findTag(Op& op, const std::string& id) {
  return readOne<Tag, tagFromRow>(
      op, std::string("SELECT ") + kTagColumns + " FROM tags WHERE id = ? AND deleted_at IS NULL", {id});
}

// What every block, status and tag written by a store operation must have.
template <typename Record>
void requireRow(const char* kind, const Record& record, bool inserting) {
  if (record.id.empty()) throw CommandError(std::string(kind) + " no tiene id");
  if (inserting && record.spaceId.empty()) throw CommandError(std::string(kind) + " no tiene espacio");
  if (record.name.empty()) throw CommandError("El nombre no puede estar vacío");
  requireValidColor(record.color);
}

void requireSpace(Op& op, const std::string& ownerId, const std::string& spaceId) {
  if (!findSpace(op.db, ownerId, spaceId)) throw CommandError("El espacio no existe");
}

template <typename Record>
const Record* sameName(const std::vector<Record>& records, const std::string& name, const std::string& exceptId = {}) {
  const std::string wanted = lowerCase(name);
  for (const auto& record : records) {
    if (record.id != exceptId && lowerCase(record.name) == wanted) return &record;
  }
  return nullptr;
}

// Swaps the record with its neighbour in `records`; false when it is unknown or at that end.
template <typename Record>
bool swapWithNeighbour(std::vector<Record>& records, const std::string& id, int step) {
  auto at = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == id; });
  if (at == records.end()) return false;
  const auto index = at - records.begin();
  const auto neighbour = index + step;
  if (neighbour < 0 || neighbour >= static_cast<std::ptrdiff_t>(records.size())) return false;
  std::swap(records[index], records[neighbour]);
  return true;
}

template <typename Record>
std::vector<std::string> idsOf(const std::vector<Record>& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(record.id);
  return ids;
}

template <typename Record>
json toJsonList(const std::vector<Record>& records) {
  json list = json::array();
  for (const auto& record : records) list.push_back(toJson(record));
  return list;
}

template <typename Record>
json orNull(const std::optional<Record>& record) {
  return record ? toJson(*record) : json(nullptr);
}

// The white space that trimming removes: the same set as the interface's String.trim.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",
    " ",            "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF",
};

}  // namespace

std::string trimmed(const std::string& text) {
  std::string_view rest(text);
  for (bool found = true; found && !rest.empty();) {
    found = false;
    for (auto space : kWhiteSpace) {
      if (rest.starts_with(space)) {
        rest.remove_prefix(space.size());
        found = true;
      }
      if (rest.ends_with(space)) {
        rest.remove_suffix(space.size());
        found = true;
      }
    }
  }
  return std::string(rest);
}

std::string lowerCase(const std::string& text) {
  // The C.UTF-8 locale gives Unicode case mapping without touching the process locale: it is
  // switched on for this thread only, for the length of the call.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string lower;
  if (!utf8) {
    for (char c : text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return lower;
  }
  struct Scoped {
    locale_t previous;
    ~Scoped() { uselocale(previous); }
  } scoped{uselocale(utf8)};
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < text.size()) {
    wchar_t wide = 0;
    std::size_t used = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
      lower.push_back(text[at++]);  // not UTF-8: kept as it is
      state = {};
      continue;
    }
    if (used == 0) used = 1;  // an embedded NUL
    char out[MB_LEN_MAX];
    std::mbstate_t outState{};
    std::size_t written = std::wcrtomb(out, static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wide))), &outState);
    if (written == static_cast<std::size_t>(-1)) {
      lower.append(text, at, used);
    } else {
      lower.append(out, written);
    }
    at += used;
  }
  return lower;
}

// ---- Blocks ----

std::vector<Block> listBlocks(Op& op, const std::string& spaceId, const std::string& ownerId) {
  return readAll<Block, blockFromRow>(op,
                                   std::string("SELECT ") + kBlockColumns +
                                       " FROM blocks WHERE owner_id = ? AND space_id = ? AND deleted_at IS NULL" +
                                       kByPosition,
                                   {ownerId, spaceId});
}

std::vector<Block> listAllBlocks(Op& op) {
  return readAll<Block, blockFromRow>(
      op, std::string("SELECT ") + kBlockColumns + " FROM blocks WHERE deleted_at IS NULL" + kByPosition);
}

Block insertBlock(Op& op, const Block& block, std::int64_t position) {
  store::insertRow(op.db, "blocks",
                   {{"id", block.id},
                    {"owner_id", block.ownerId},
                    {"space_id", block.spaceId},
                    {"name", block.name},
                    {"color", block.color},
                    {"position", position}},
                   op.now);
  return block;
}

std::optional<Block> saveBlock(Op& op, const Block& block) {
  if (!findBlock(op, block.id)) return std::nullopt;
  store::updateRows(op.db, "blocks", {{"name", block.name}, {"color", block.color}}, {{"id", block.id}}, op.now);
  return findBlock(op, block.id);
}

bool deleteBlock(Op& op, const std::string& id) {
  if (!findBlock(op, id)) return false;
  store::updateRows(op.db, "tasks", {{"block_id", nullptr}}, {{"block_id", id}}, op.now);
  store::softDeleteRows(op.db, "blocks", {{"id", id}}, op.now);
  return true;
}

void reorderBlocks(Op& op, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    store::updateRows(op.db, "blocks", {{"position", static_cast<std::int64_t>(i)}}, {{"id", ids[i]}}, op.now);
  }
}

// ---- Statuses ----

std::vector<Status> listStatuses(Op& op, const std::string& spaceId, const std::string& ownerId) {
  return readAll<Status, statusFromRow>(op,
                                     std::string("SELECT ") + kStatusColumns +
                                         " FROM statuses WHERE owner_id = ? AND space_id = ? AND deleted_at IS NULL" +
                                         kByPosition,
                                     {ownerId, spaceId});
}

std::vector<Status> listAllStatuses(Op& op) {
  return readAll<Status, statusFromRow>(
      op, std::string("SELECT ") + kStatusColumns + " FROM statuses WHERE deleted_at IS NULL" + kByPosition);
}

Status insertStatus(Op& op, const Status& status, std::int64_t position) {
  store::insertRow(op.db, "statuses",
                   {{"id", status.id},
                    {"owner_id", status.ownerId},
                    {"space_id", status.spaceId},
                    {"name", status.name},
                    {"color", status.color},
                    {"position", position},
                    {"is_final", std::int64_t{status.isFinal ? 1 : 0}}},
                   op.now);
  return status;
}

std::vector<Status> seedStatuses(Op& op, const std::string& spaceId, const std::string& ownerId) {
  struct Seed {
    const char* name;
    const char* color;
    std::int64_t position;
    bool isFinal;
  };
  // The final status sits at 1000 so that statuses added later (at 2, 3, …) stay before it.
  static constexpr Seed kSeeds[] = {
      {"Inicio", "#64748b", 0, false},
      {"En proceso", "#d97706", 1, false},
      {"Finalizada", "#16a34a", 1000, true},
  };
  std::vector<Status> seeded;
  for (const auto& seed : kSeeds) {
    seeded.push_back(insertStatus(op, {store::newId(), ownerId, spaceId, seed.name, seed.color, seed.isFinal},
                                  seed.position));
  }
  return seeded;
}

std::optional<Status> saveStatus(Op& op, const Status& status) {
  if (!findStatus(op, status.ownerId, status.id)) return std::nullopt;
  store::updateRows(op.db, "statuses", {{"name", status.name}, {"color", status.color}},
                    {{"owner_id", status.ownerId}, {"id", status.id}}, op.now);
  return findStatus(op, status.ownerId, status.id);
}

bool deleteStatus(Op& op, const std::string& ownerId, const std::string& id) {
  if (!findStatus(op, ownerId, id)) return false;
  // The seed statuses share their ids across accounts: only this owner's activities lose it.
  store::updateRows(op.db, "tasks", {{"status_id", nullptr}}, {{"owner_id", ownerId}, {"status_id", id}}, op.now);
  store::softDeleteRows(op.db, "statuses", {{"owner_id", ownerId}, {"id", id}}, op.now);
  return true;
}

void reorderStatuses(Op& op, const std::string& ownerId, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    store::updateRows(op.db, "statuses", {{"position", static_cast<std::int64_t>(i)}},
                      {{"owner_id", ownerId}, {"id", ids[i]}}, op.now);
  }
}

// ---- Tags ----

std::vector<Tag> listTags(Op& op, const std::string& spaceId, const std::string& ownerId) {
  return readAll<Tag, tagFromRow>(op,
                               std::string("SELECT ") + kTagColumns +
                                   " FROM tags WHERE owner_id = ? AND space_id = ? AND deleted_at IS NULL" + kByName,
                               {ownerId, spaceId});
}

std::vector<Tag> listAllTags(Op& op) {
  return readAll<Tag, tagFromRow>(op, std::string("SELECT ") + kTagColumns + " FROM tags WHERE deleted_at IS NULL" + kByName);
}

Tag insertTag(Op& op, const Tag& tag) {
  store::insertRow(op.db, "tags",
                   {{"id", tag.id},
                    {"owner_id", tag.ownerId},
                    {"space_id", tag.spaceId},
                    {"name", tag.name},
                    {"color", tag.color}},
                   op.now);
  return tag;
}

std::optional<Tag> saveTag(Op& op, const Tag& tag) {
  if (!findTag(op, tag.id)) return std::nullopt;
  store::updateRows(op.db, "tags", {{"name", tag.name}, {"color", tag.color}}, {{"id", tag.id}}, op.now);
  return findTag(op, tag.id);
}

bool deleteTag(Op& op, const std::string& id) {
  if (!findTag(op, id)) return false;
  store::softDeleteRows(op.db, "task_tags", {{"tag_id", id}}, op.now);
  store::softDeleteRows(op.db, "tags", {{"id", id}}, op.now);
  return true;
}

// ---- Structure operations of a shown space ----
// Names are trimmed; an empty name yields nothing. Creating a name the space already has
// (ignoring case) yields the existing row. A new row takes the palette colour at the current
// count of its kind, and blocks and statuses the position equal to that count, which puts a
// new status after the non-final defaults and before the final one at 1000.

namespace {

std::optional<Tag> createTag(Op& op, const std::string& ownerId, const std::string& spaceId, const std::string& name) {
  const std::string clean = trimmed(name);
  if (clean.empty()) return std::nullopt;
  requireSpace(op, ownerId, spaceId);
  const auto tags = listTags(op, spaceId, ownerId);
  if (const Tag* existing = sameName(tags, clean)) return *existing;
  return insertTag(op, {store::newId(), ownerId, spaceId, clean, paletteColor(static_cast<std::int64_t>(tags.size()))});
}

std::optional<Status> createStatus(Op& op, const std::string& ownerId, const std::string& spaceId,
                                   const std::string& name) {
  const std::string clean = trimmed(name);
  if (clean.empty()) return std::nullopt;
  requireSpace(op, ownerId, spaceId);
  const auto statuses = listStatuses(op, spaceId, ownerId);
  if (const Status* existing = sameName(statuses, clean)) return *existing;
  const auto count = static_cast<std::int64_t>(statuses.size());
  return insertStatus(op, {store::newId(), ownerId, spaceId, clean, paletteColor(count), false}, count);
}

std::optional<Block> createBlock(Op& op, const std::string& ownerId, const std::string& spaceId,
                                 const std::string& name) {
  const std::string clean = trimmed(name);
  if (clean.empty()) return std::nullopt;
  requireSpace(op, ownerId, spaceId);
  const auto blocks = listBlocks(op, spaceId, ownerId);
  if (const Block* existing = sameName(blocks, clean)) return *existing;
  const auto count = static_cast<std::int64_t>(blocks.size());
  return insertBlock(op, {store::newId(), ownerId, spaceId, clean, paletteColor(count)}, count);
}

// Renames refuse a name another tag (or status) of the same space already has; blocks may share names.
std::optional<Tag> updateTag(Op& op, const std::string& id, const std::string& name, const std::string& color) {
  const std::string clean = trimmed(name);
  if (clean.empty()) return std::nullopt;
  auto tag = findTag(op, id);
  if (!tag || sameName(listTags(op, tag->spaceId, tag->ownerId), clean, id)) return std::nullopt;
  tag->name = clean;
  tag->color = color;
  return saveTag(op, *tag);
}

std::optional<Status> updateStatus(Op& op, const std::string& ownerId, const std::string& id, const std::string& name,
                                   const std::string& color) {
  const std::string clean = trimmed(name);
  if (clean.empty()) return std::nullopt;
  auto status = findStatus(op, ownerId, id);
  if (!status || sameName(listStatuses(op, status->spaceId, ownerId), clean, id)) return std::nullopt;
  status->name = clean;
  status->color = color;
  return saveStatus(op, *status);
}

std::optional<Block> editBlock(Op& op, const std::string& id, const std::string& name, const std::string& color) {
  const std::string clean = trimmed(name);
  if (clean.empty()) return std::nullopt;
  auto block = findBlock(op, id);
  if (!block) return std::nullopt;
  block->name = clean;
  block->color = color;
  return saveBlock(op, *block);
}

std::vector<Status> moveStatus(Op& op, const std::string& ownerId, const std::string& spaceId, const std::string& id,
                               int step) {
  auto statuses = listStatuses(op, spaceId, ownerId);
  if (!swapWithNeighbour(statuses, id, step)) return statuses;
  reorderStatuses(op, ownerId, idsOf(statuses));
  return listStatuses(op, spaceId, ownerId);
}

std::vector<Block> moveBlock(Op& op, const std::string& ownerId, const std::string& spaceId, const std::string& id,
                             int step) {
  auto blocks = listBlocks(op, spaceId, ownerId);
  if (!swapWithNeighbour(blocks, id, step)) return blocks;
  reorderBlocks(op, idsOf(blocks));
  return listBlocks(op, spaceId, ownerId);
}

std::string ownerArgument(const json& args) { return bridge::optionalText(args, "ownerId").value_or(""); }

}  // namespace

void registerStructureCommands(bridge::Registry& registry, WorkServices& services) {
  using bridge::optional;
  using bridge::required;
  using bridge::text;
  const auto now = optional("now", ArgType::Integer);
  const auto ownerId = required("ownerId", ArgType::Text);
  const auto spaceId = required("spaceId", ArgType::Text);
  const auto id = required("id", ArgType::Text);
  const auto optionalOwner = optional("ownerId", ArgType::Text);
  auto reading = [&services](auto work) {
    return [&services, work](const json& args) -> json {
      Op op = beginOp(services, args);
      return work(op, args);
    };
  };
  auto writing = [&services](auto work) {
    return [&services, work](const json& args) -> json {
      return inTransaction(services, args, [&](Op& op) { return work(op, args); });
    };
  };

  // Blocks.
  registry.add({"listBlocks", {spaceId, optionalOwner}, Lane::Store, reading([](Op& op, const json& args) {
                  return toJsonList(listBlocks(op, text(args, "spaceId"), ownerArgument(args)));
                })});
  registry.add({"listAllBlocks", {}, Lane::Store,
                reading([](Op& op, const json&) { return toJsonList(listAllBlocks(op)); })});
  registry.add({"insertBlock", {required("block", ArgType::Object), required("position", ArgType::Integer), now},
                Lane::Store, writing([](Op& op, const json& args) {
                  Block block = blockFromJson(args.at("block"));
                  requireRow("El bloque", block, true);
                  return toJson(insertBlock(op, block, bridge::integer(args, "position")));
                })});
  registry.add({"saveBlock", {required("block", ArgType::Object), now}, Lane::Store,
                writing([](Op& op, const json& args) {
                  Block block = blockFromJson(args.at("block"));
                  requireRow("El bloque", block, false);
                  return orNull(saveBlock(op, block));
                })});
  registry.add({"deleteBlock", {id, now}, Lane::Store,
                writing([](Op& op, const json& args) { return json(deleteBlock(op, text(args, "id"))); })});
  registry.add({"reorderBlocks", {required("ids", ArgType::Array), now}, Lane::Store,
                writing([](Op& op, const json& args) {
                  reorderBlocks(op, idList(args, "ids"));
                  return json(nullptr);
                })});

  // Statuses.
  registry.add({"listStatuses", {spaceId, optionalOwner}, Lane::Store, reading([](Op& op, const json& args) {
                  return toJsonList(listStatuses(op, text(args, "spaceId"), ownerArgument(args)));
                })});
  registry.add({"listAllStatuses", {}, Lane::Store,
                reading([](Op& op, const json&) { return toJsonList(listAllStatuses(op)); })});
  registry.add({"insertStatus", {required("status", ArgType::Object), required("position", ArgType::Integer), now},
                Lane::Store, writing([](Op& op, const json& args) {
                  Status status = statusFromJson(args.at("status"));
                  requireRow("El status", status, true);
                  return toJson(insertStatus(op, status, bridge::integer(args, "position")));
                })});
  registry.add({"seedStatuses", {spaceId, optionalOwner, now}, Lane::Store, writing([](Op& op, const json& args) {
                  const std::string owner = ownerArgument(args);
                  requireSpace(op, owner, text(args, "spaceId"));
                  return toJsonList(seedStatuses(op, text(args, "spaceId"), owner));
                })});
  registry.add({"saveStatus", {required("status", ArgType::Object), now}, Lane::Store,
                writing([](Op& op, const json& args) {
                  Status status = statusFromJson(args.at("status"));
                  requireRow("El status", status, false);
                  return orNull(saveStatus(op, status));
                })});
  registry.add({"deleteStatus", {ownerId, id, now}, Lane::Store, writing([](Op& op, const json& args) {
                  return json(deleteStatus(op, text(args, "ownerId"), text(args, "id")));
                })});
  registry.add({"reorderStatuses", {ownerId, required("ids", ArgType::Array), now}, Lane::Store,
                writing([](Op& op, const json& args) {
                  reorderStatuses(op, text(args, "ownerId"), idList(args, "ids"));
                  return json(nullptr);
                })});

  // Tags.
  registry.add({"listTags", {spaceId, optionalOwner}, Lane::Store, reading([](Op& op, const json& args) {
                  return toJsonList(listTags(op, text(args, "spaceId"), ownerArgument(args)));
                })});
  registry.add({"listAllTags", {}, Lane::Store, reading([](Op& op, const json&) { return toJsonList(listAllTags(op)); })});
  registry.add({"insertTag", {required("tag", ArgType::Object), now}, Lane::Store,
                writing([](Op& op, const json& args) {
                  Tag tag = tagFromJson(args.at("tag"));
                  requireRow("El tag", tag, true);
                  return toJson(insertTag(op, tag));
                })});
  registry.add({"saveTag", {required("tag", ArgType::Object), now}, Lane::Store,
                writing([](Op& op, const json& args) {
                  Tag tag = tagFromJson(args.at("tag"));
                  requireRow("El tag", tag, false);
                  return orNull(saveTag(op, tag));
                })});
  registry.add({"deleteTag", {id, now}, Lane::Store,
                writing([](Op& op, const json& args) { return json(deleteTag(op, text(args, "id"))); })});

  // Structure operations of a shown space.
  const auto name = required("name", ArgType::Text);
  const auto color = required("color", ArgType::Text);
  const auto direction = required("direction", ArgType::Text);
  registry.add({"createTag", {ownerId, spaceId, name, now}, Lane::Store, writing([](Op& op, const json& args) {
                  return orNull(createTag(op, text(args, "ownerId"), text(args, "spaceId"), text(args, "name")));
                })});
  registry.add({"createStatus", {ownerId, spaceId, name, now}, Lane::Store, writing([](Op& op, const json& args) {
                  return orNull(createStatus(op, text(args, "ownerId"), text(args, "spaceId"), text(args, "name")));
                })});
  registry.add({"createBlock", {ownerId, spaceId, name, now}, Lane::Store, writing([](Op& op, const json& args) {
                  return orNull(createBlock(op, text(args, "ownerId"), text(args, "spaceId"), text(args, "name")));
                })});
  registry.add({"updateTag", {id, name, color, now}, Lane::Store, writing([](Op& op, const json& args) {
                  requireValidColor(text(args, "color"));
                  return orNull(updateTag(op, text(args, "id"), text(args, "name"), text(args, "color")));
                })});
  registry.add({"updateStatus", {ownerId, id, name, color, now}, Lane::Store, writing([](Op& op, const json& args) {
                  requireValidColor(text(args, "color"));
                  return orNull(
                      updateStatus(op, text(args, "ownerId"), text(args, "id"), text(args, "name"), text(args, "color")));
                })});
  registry.add({"editBlock", {id, name, color, now}, Lane::Store, writing([](Op& op, const json& args) {
                  requireValidColor(text(args, "color"));
                  return orNull(editBlock(op, text(args, "id"), text(args, "name"), text(args, "color")));
                })});
  registry.add({"removeTag", {id, now}, Lane::Store,
                writing([](Op& op, const json& args) { return json(deleteTag(op, text(args, "id"))); })});
  registry.add({"removeStatus", {ownerId, id, now}, Lane::Store, writing([](Op& op, const json& args) {
                  return json(deleteStatus(op, text(args, "ownerId"), text(args, "id")));
                })});
  registry.add({"removeBlock", {id, now}, Lane::Store,
                writing([](Op& op, const json& args) { return json(deleteBlock(op, text(args, "id"))); })});
  registry.add({"moveStatus", {ownerId, spaceId, id, direction, now}, Lane::Store,
                writing([](Op& op, const json& args) {
                  const int step = requireDirection(text(args, "direction"));
                  return toJsonList(moveStatus(op, text(args, "ownerId"), text(args, "spaceId"), text(args, "id"), step));
                })});
  registry.add({"moveBlock", {ownerId, spaceId, id, direction, now}, Lane::Store,
                writing([](Op& op, const json& args) {
                  const int step = requireDirection(text(args, "direction"));
                  return toJsonList(moveBlock(op, text(args, "ownerId"), text(args, "spaceId"), text(args, "id"), step));
                })});

  registerColorCommands(registry);
}

}  // namespace pluro::work
