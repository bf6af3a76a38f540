/*
 * Stores the blocks, statuses and tags of spaces and applies the rules for naming, colouring and
 * ordering them. The insert, save, delete and reorder functions write rows with few checks; the
 * create, update and move functions below clean the input, look for clashes and then call them.
 * Lookups and lists see only rows without a deleted_at. Statuses are addressed by owner and id,
 * blocks and tags by id alone. Nothing is cached, so each operation works from what the database
 * holds at that moment.
 */
#include "work/spaces/structure.h"

#include <climits>
#include <clocale>
#include <cwchar>
#include <cwctype>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "bridge/args.h"
#include "store/read.h"
#include "store/rows.h"
#include "work/spaces/colors.h"
#include "work/spaces/spaces.h"

namespace pluro::work {

using base::CommandError;
using bridge::ArgType;
using bridge::Lane;
using nlohmann::json;

namespace {

// Each list must name every column its fromRow function reads.
constexpr const char* kBlockColumns = "id, owner_id, space_id, name, color";
constexpr const char* kStatusColumns = "id, owner_id, space_id, name, color, is_final";
constexpr const char* kTagColumns = "id, owner_id, space_id, name, color";
// The name settles the order of rows that share a position, whatever its case.
constexpr const char* kByPosition = " ORDER BY position ASC, name COLLATE NOCASE ASC";
constexpr const char* kByName = " ORDER BY name COLLATE NOCASE ASC";

// The row converter is a template argument, so each call names the record type and its converter
// together. Values bind to the question marks in order, and no matching rows give an empty vector.
template <typename Record, Record (*fromRow)(const store::Row&)>
std::vector<Record> readAll(Op& op, const std::string& sql, const std::vector<store::Value>& values = {}) {
  std::vector<Record> records;
  for (const auto& row : op.db.query(sql, values)) records.push_back(fromRow(row));
  return records;
}

// The single-row form of readAll: a query without a match gives nothing, which the callers treat
// as an unknown record.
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

// Takes the owner as well, unlike findBlock and findTag, because an id alone may match statuses of
// several accounts.
std::optional<Status> findStatus(Op& op, const std::string& ownerId, const std::string& id) {
  return readOne<Status, statusFromRow>(
      op,
      std::string("SELECT ") + kStatusColumns + " FROM statuses WHERE owner_id = ? AND id = ? AND deleted_at IS NULL",
      {ownerId, id});
}

std::optional<Tag> findTag(Op& op, const std::string& id) {
  return readOne<Tag, tagFromRow>(
      op, std::string("SELECT ") + kTagColumns + " FROM tags WHERE id = ? AND deleted_at IS NULL", {id});
}

// Finds a record with the same name in any case: "urgente" matches "Urgente". The result points
// into `records`, so it is valid only while that vector lives. Renames pass their own id as
// `exceptId`, so a record doesn't clash with itself; the default empty id leaves out no record
// that has one.
template <typename Record>
const Record* sameName(const std::vector<Record>& records, const std::string& name, const std::string& exceptId = {}) {
  const std::string wanted = base::lowerCase(name);
  for (const auto& record : records) {
    if (record.id != exceptId && base::lowerCase(record.name) == wanted) return &record;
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
  // Both sides are signed, so stepping up from index 0 gives -1 and is caught here; unsigned
  // arithmetic would wrap to a huge index.
  if (neighbour < 0 || neighbour >= static_cast<std::ptrdiff_t>(records.size())) return false;
  std::swap(records[index], records[neighbour]);
  return true;
}

// Keeps the list order, which the reorder functions turn into positions.
template <typename Record>
std::vector<std::string> idsOf(const std::vector<Record>& records) {
  std::vector<std::string> ids;
  ids.reserve(records.size());
  for (const auto& record : records) ids.push_back(record.id);
  return ids;
}

}  // namespace

// ---- Blocks ----

std::vector<Block> listBlocks(Op& op, const std::string& spaceId, const std::string& ownerId) {
  // The function takes the space first and the owner second, but the query binds the owner first;
  // both are strings, so a mix-up would compile and simply match other rows.
  return readAll<Block, blockFromRow>(op,
                                      std::string("SELECT ") + kBlockColumns +
                                          " FROM blocks WHERE owner_id = ? AND space_id = ? AND deleted_at IS NULL" +
                                          kByPosition,
                                      {ownerId, spaceId});
}

std::vector<Block> listAllBlocks(Op& op) {
  // Covers every owner and space. The order is by position across all of them, so blocks at
  // position 0 of different spaces come before those at 1, and blocks of one space need not be
  // adjacent.
  return readAll<Block, blockFromRow>(
      op, std::string("SELECT ") + kBlockColumns + " FROM blocks WHERE deleted_at IS NULL" + kByPosition);
}

// Writes the block as given: the trimmed name, the colour and the check for an existing name come
// from createBlock.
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
  // Only name and colour are written; space, owner and position stay as stored.
  store::updateRows(op.db, "blocks", {{"name", block.name}, {"color", block.color}}, {{"id", block.id}}, op.now);
  return findBlock(op, block.id);
}

bool deleteBlock(Op& op, const std::string& id) {
  if (!findBlock(op, id)) return false;
  // Activities survive the deletion of their block. Their reference is cleared first, so none is
  // left pointing at a deleted block.
  store::updateRows(op.db, "tasks", {{"block_id", nullptr}}, {{"block_id", id}}, op.now);
  store::softDeleteRows(op.db, "blocks", {{"id", id}}, op.now);
  return true;
}

void reorderBlocks(Op& op, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Positions come from the index alone, so gaps close: blocks at 0, 4 and 9 end at 0, 1 and 2.
    // Blocks not listed keep their position.
    store::updateRows(op.db, "blocks", {{"position", static_cast<std::int64_t>(i)}}, {{"id", ids[i]}}, op.now);
  }
}

// ---- Statuses ----

std::vector<Status> listStatuses(Op& op, const std::string& spaceId, const std::string& ownerId) {
  return readAll<Status, statusFromRow>(
      op,
      std::string("SELECT ") + kStatusColumns +
          " FROM statuses WHERE owner_id = ? AND space_id = ? AND deleted_at IS NULL" + kByPosition,
      {ownerId, spaceId});
}

std::vector<Status> listAllStatuses(Op& op) {
  return readAll<Status, statusFromRow>(
      op, std::string("SELECT ") + kStatusColumns + " FROM statuses WHERE deleted_at IS NULL" + kByPosition);
}

// Stores the final flag as the integer 1 or 0; statusFromRow turns it back into a bool.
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

// Gives a new space its first three statuses, each with a fresh id, and returns them in table
// order. createSpace calls it right after inserting the space. It doesn't look for existing
// statuses, so a second call for the same space would add three more.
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
    seeded.push_back(
        insertStatus(op, {store::newId(), ownerId, spaceId, seed.name, seed.color, seed.isFinal}, seed.position));
  }
  return seeded;
}

std::optional<Status> saveStatus(Op& op, const Status& status) {
  if (!findStatus(op, status.ownerId, status.id)) return std::nullopt;
  // The final flag isn't written, so an edit can't make a status final or take that away.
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
    // The owner is part of the key for the same reason as in findStatus: the id alone could also
    // move another account's status.
    store::updateRows(op.db, "statuses", {{"position", static_cast<std::int64_t>(i)}},
                      {{"owner_id", ownerId}, {"id", ids[i]}}, op.now);
  }
}

// ---- Tags ----

std::vector<Tag> listTags(Op& op, const std::string& spaceId, const std::string& ownerId) {
  // Tags have no position, so they are listed by name alone.
  return readAll<Tag, tagFromRow>(op,
                                  std::string("SELECT ") + kTagColumns +
                                      " FROM tags WHERE owner_id = ? AND space_id = ? AND deleted_at IS NULL" + kByName,
                                  {ownerId, spaceId});
}

std::vector<Tag> listAllTags(Op& op) {
  return readAll<Tag, tagFromRow>(
      op, std::string("SELECT ") + kTagColumns + " FROM tags WHERE deleted_at IS NULL" + kByName);
}

Tag insertTag(Op& op, const Tag& tag) {
  store::insertRow(
      op.db, "tags",
      {{"id", tag.id}, {"owner_id", tag.ownerId}, {"space_id", tag.spaceId}, {"name", tag.name}, {"color", tag.color}},
      op.now);
  return tag;
}

std::optional<Tag> saveTag(Op& op, const Tag& tag) {
  // An unknown or deleted tag stops here, and the caller gets nothing instead of a record that
  // wasn't saved.
  if (!findTag(op, tag.id)) return std::nullopt;
  store::updateRows(op.db, "tags", {{"name", tag.name}, {"color", tag.color}}, {{"id", tag.id}}, op.now);
  return findTag(op, tag.id);
}

bool deleteTag(Op& op, const std::string& id) {
  if (!findTag(op, id)) return false;
  // Marks the links between activities and the tag as deleted before the tag itself; the
  // activities are not touched.
  store::softDeleteRows(op.db, "task_tags", {{"tag_id", id}}, op.now);
  store::softDeleteRows(op.db, "tags", {{"id", id}}, op.now);
  return true;
}

// ---- Structure operations of a shown space ----
// Names are trimmed; an empty name yields nothing. Creating a name the space already has
// (ignoring case) yields the existing row. A new row takes the palette colour at the current
// count of its kind, and blocks and statuses the position equal to that count, which puts a
// new status after the non-final defaults and before the final one at 1000.

std::optional<Tag> createTag(Op& op, const std::string& ownerId, const std::string& spaceId, const std::string& name) {
  const std::string clean = base::trim(name);
  // An empty name returns before the space is checked, so it gives nothing even where an unknown
  // space would throw.
  if (clean.empty()) return std::nullopt;
  requireLiveSpace(op, ownerId, spaceId);
  const auto tags = listTags(op, spaceId, ownerId);
  // Returns a copy of the stored tag, with its own spelling and colour; nothing is written.
  if (const Tag* existing = sameName(tags, clean)) return *existing;
  return insertTag(op, {store::newId(), ownerId, spaceId, clean, paletteColor(static_cast<std::int64_t>(tags.size()))});
}

std::optional<Status> createStatus(Op& op, const std::string& ownerId, const std::string& spaceId,
                                   const std::string& name) {
  const std::string clean = base::trim(name);
  if (clean.empty()) return std::nullopt;
  requireLiveSpace(op, ownerId, spaceId);
  const auto statuses = listStatuses(op, spaceId, ownerId);
  if (const Status* existing = sameName(statuses, clean)) return *existing;
  const auto count = static_cast<std::int64_t>(statuses.size());
  // A fresh space has three statuses at 0, 1 and 1000, so its first added one gets palette colour
  // 3 and position 3, ahead of the final one. Added statuses are not final.
  return insertStatus(op, {store::newId(), ownerId, spaceId, clean, paletteColor(count), false}, count);
}

std::optional<Block> createBlock(Op& op, const std::string& ownerId, const std::string& spaceId,
                                 const std::string& name) {
  const std::string clean = base::trim(name);
  if (clean.empty()) return std::nullopt;
  requireLiveSpace(op, ownerId, spaceId);
  const auto blocks = listBlocks(op, spaceId, ownerId);
  // Creation reuses a block with the same name, although a later rename may give two blocks one
  // name.
  if (const Block* existing = sameName(blocks, clean)) return *existing;
  const auto count = static_cast<std::int64_t>(blocks.size());
  return insertBlock(op, {store::newId(), ownerId, spaceId, clean, paletteColor(count)}, count);
}

// Renames refuse a name another tag (or status) of the same space already has; blocks may share names.
std::optional<Tag> updateTag(Op& op, const std::string& id, const std::string& name, const std::string& color) {
  const std::string clean = base::trim(name);
  if (clean.empty()) return std::nullopt;
  auto tag = findTag(op, id);
  // Compares with the tags of this tag's own space and owner. Leaving out its own id allows a
  // change of colour or letter case alone, such as "casa" to "Casa". The temporary list lives
  // until the whole condition is evaluated, and the pointer is only tested, not kept.
  if (!tag || sameName(listTags(op, tag->spaceId, tag->ownerId), clean, id)) return std::nullopt;
  tag->name = clean;
  tag->color = color;
  return saveTag(op, *tag);
}

std::optional<Status> updateStatus(Op& op, const std::string& ownerId, const std::string& id, const std::string& name,
                                   const std::string& color) {
  const std::string clean = base::trim(name);
  if (clean.empty()) return std::nullopt;
  auto status = findStatus(op, ownerId, id);
  // The same test as for tags, within the status's space. An unknown status and a taken name both
  // give nothing, so the caller can't tell them apart from the result.
  if (!status || sameName(listStatuses(op, status->spaceId, ownerId), clean, id)) return std::nullopt;
  status->name = clean;
  status->color = color;
  return saveStatus(op, *status);
}

std::optional<Block> editBlock(Op& op, const std::string& id, const std::string& name, const std::string& color) {
  const std::string clean = base::trim(name);
  if (clean.empty()) return std::nullopt;
  auto block = findBlock(op, id);
  if (!block) return std::nullopt;
  // The stored block is loaded and changed rather than built anew, so its id, owner and space come
  // from the database. The colour is stored as given.
  block->name = clean;
  block->color = color;
  return saveBlock(op, *block);
}

std::vector<Status> moveStatus(Op& op, const std::string& ownerId, const std::string& spaceId, const std::string& id,
                               int step) {
  auto statuses = listStatuses(op, spaceId, ownerId);
  // The swap changes only the local vector. When it fails, for an unknown id or at either end, the
  // list is returned as read and nothing is written.
  if (!swapWithNeighbour(statuses, id, step)) return statuses;
  // Rewrites the position of every status in the space, not just the two swapped: swapping bare
  // positions would do nothing if they were equal.
  reorderStatuses(op, ownerId, idsOf(statuses));
  return listStatuses(op, spaceId, ownerId);
}

std::vector<Block> moveBlock(Op& op, const std::string& ownerId, const std::string& spaceId, const std::string& id,
                             int step) {
  auto blocks = listBlocks(op, spaceId, ownerId);
  if (!swapWithNeighbour(blocks, id, step)) return blocks;
  // Works like moveStatus, but the rows are addressed by id alone. With blocks a, b, c and step -1
  // on c, the order a, c, b is stored at 0, 1, 2 and then read back for the caller.
  reorderBlocks(op, idsOf(blocks));
  return listBlocks(op, spaceId, ownerId);
}

}  // namespace pluro::work
