/*
 * Reads, orders, edits and soft-deletes spaces, and counts the open activities in them. The edits
 * share one path: findSpace loads the live row, one field of that copy is replaced, and saveSpace
 * checks the owner, writes name, icon and colour together and reads the row back. Deleting goes
 * through the same lookup and owner check before its first write. Moving works on the list of own
 * spaces and stores their positions anew. Writes are stamped with the instant held by the Op, so
 * rows changed by one operation share it. Several operations write more than one row and rely on
 * the transaction of the calling command.
 */
#include "work/spaces/spaces.h"
#include "work/activities/activity_store.h"
#include "work/activities/records.h"
#include "work/spaces/icons.h"

#include <map>

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "bridge/args.h"
#include "store/read.h"
#include "store/rows.h"
#include "work/spaces/structure.h"

namespace pluro::work {

using base::CommandError;
using nlohmann::json;

namespace {

// The columns for which Space has a member. Both space queries use this one list, so a new member
// has to be added here as well as to the field table, or it won't be read.
constexpr const char* kSpaceColumns = "id, owner_id, name, icon, color";

}  // namespace

void requireValidColor(const std::string& color) {
  if (!store::isValidColor(color)) {
    throw CommandError("Color no válido: «" + color + "»; debe ser # seguido de seis dígitos hexadecimales");
  }
}

void requireKnownIcon(const std::string& icon) {
  if (!isKnownIcon(icon)) throw CommandError("Icono desconocido: «" + icon + "»");
}

// A soft-deleted space counts as missing, because findSpace sees live rows only.
void requireLiveSpace(Op& op, const std::string& ownerId, const std::string& spaceId) {
  if (!findSpace(op.db, ownerId, spaceId)) throw CommandError("El espacio no existe", base::failure::kNotFound);
}

// The result is added to an index in a list sorted by ascending position, so up means a smaller
// index.
int requireDirection(const std::string& direction) {
  if (direction == "up") return -1;
  if (direction == "down") return 1;
  throw CommandError("Dirección desconocida: «" + direction + "»; debe ser up o down");
}

// The empty owner sorts before any other text, which puts the user's own spaces first. Equal
// positions fall back to the name, ignoring case.
std::vector<Space> spaceList(store::Database& db) {
  std::vector<Space> spaces;
  for (const auto& row : db.query(std::string("SELECT ") + kSpaceColumns +
                                  " FROM spaces WHERE deleted_at IS NULL "
                                  "ORDER BY owner_id ASC, position ASC, name COLLATE NOCASE ASC")) {
    spaces.push_back(spaceFromRow(row));
  }
  return spaces;
}

// The id alone is not enough: the seed space has the same id in every account, so an own and a
// shared one can both be stored here.
std::optional<Space> findSpace(store::Database& db, const std::string& ownerId, const std::string& spaceId) {
  auto row = db.queryOne(
      std::string("SELECT ") + kSpaceColumns + " FROM spaces WHERE owner_id = ? AND id = ? AND deleted_at IS NULL",
      {ownerId, spaceId});
  if (!row) return std::nullopt;
  return spaceFromRow(*row);
}

// Whatever owner the caller filled in is replaced by the empty one, in the row and in the returned
// record. A missing icon or colour is stored as null, not as empty text. The position goes into
// the row only, since Space has no member for it.
Space insertSpace(Op& op, Space space, std::int64_t position) {
  space.ownerId = "";
  store::insertRow(op.db, "spaces",
                   {{"id", space.id},
                    {"owner_id", space.ownerId},
                    {"name", space.name},
                    {"icon", space.icon ? store::Value(*space.icon) : store::Value(nullptr)},
                    {"color", space.color ? store::Value(*space.color) : store::Value(nullptr)},
                    {"position", position}},
                   op.now);
  return space;
}

// A space shared with the user is its owner's: its name, look and existence are theirs to
// change, and the service would refuse the change anyway (it would then stay unsent forever).
void requireOwnSpace(const std::string& ownerId) {
  if (!ownerId.empty()) throw CommandError(kNotYourSpace, base::failure::kRefused);
}

// The lookup comes before the owner check, so an unknown space yields nothing while a live shared
// one throws. All three fields are written each time: pass a record that was read first, or the
// fields left empty are cleared in the row.
std::optional<Space> saveSpace(Op& op, const Space& space) {
  if (!findSpace(op.db, space.ownerId, space.id)) return std::nullopt;
  requireOwnSpace(space.ownerId);
  store::updateRows(op.db, "spaces",
                    {{"name", space.name},
                     {"icon", space.icon ? store::Value(*space.icon) : store::Value(nullptr)},
                     {"color", space.color ? store::Value(*space.color) : store::Value(nullptr)}},
                    {{"owner_id", space.ownerId}, {"id", space.id}}, op.now);
  return findSpace(op.db, space.ownerId, space.id);
}

// The index becomes the position: the ids b, a, c get 0, 1 and 2. Own spaces missing from ids keep
// their old position, so pass the full own list to avoid ties.
void reorderSpaces(Op& op, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    store::updateRows(op.db, "spaces", {{"position", static_cast<std::int64_t>(i)}},
                      {{"owner_id", std::string()}, {"id", ids[i]}}, op.now);
  }
}

std::int64_t countSpaceTasks(Op& op, const std::string& ownerId, const std::string& spaceId) {
  auto row = op.db.queryOne(
      "SELECT COUNT(*) AS n FROM tasks WHERE owner_id = ? AND space_id = ? AND deleted_at IS NULL", {ownerId, spaceId});
  return row ? store::readInt(*row, "n") : 0;
}

// The priorities start at 0, so each known one is in the result even with nothing pending, while a
// space without pending activities has no entry at all. For example, an own space s1 with 2
// activities of priority high and 3 without priority gives ":s1" 5, high 2 and total 5.
json countPending(Op& op) {
  std::map<std::string, std::int64_t> bySpace;
  std::map<std::string, std::int64_t> byPriority;
  for (auto priority : priorities()) byPriority[std::string(priority)] = 0;
  std::int64_t total = 0;
  // Read from the counts the store keeps per owner, space and priority (see
  // store::ensureLocalSummaries): a few dozen rows, however many activities there are.
  store::Statement statement(op.db, "SELECT owner_id, space_id, priority, n FROM local_pending_counts WHERE n > 0");
  std::string key;
  while (statement.step()) {
    // The column numbers follow the order of the SELECT above: owner 0, space 1, priority 2, count
    // 3. Changing one means changing the other.
    const std::int64_t count = statement.columnInt(3);
    key = statement.columnText(0);
    key += ':';
    key += statement.columnText(1);
    // A space has one row per priority, so its counts are added up rather than assigned.
    bySpace[key] += count;
    auto it = byPriority.find(statement.columnText(2));  // '' (none) and unknown values are no priority
    if (it != byPriority.end()) it->second += count;
    total += count;
  }
  return {{"porEspacio", bySpace}, {"porPrioridad", byPriority}, {"total", total}};
}

// Nothing is written before both checks are through: an unknown space returns false and a shared
// one throws.
bool deleteSpace(Op& op, const std::string& ownerId, const std::string& spaceId) {
  if (!findSpace(op.db, ownerId, spaceId)) return false;
  requireOwnSpace(ownerId);
  // Children before parents, every statement at the same instant, so the rows deleted
  // together can be told apart from rows deleted before.
  for (const char* table : kTaskChildTables) {
    // The child rows have no space of their own in this filter and are found through their
    // activity. Rows already deleted are skipped, so they keep their earlier time.
    op.db.execute(std::string("UPDATE ") + table +
                      " SET deleted_at = ?1, updated_at = ?1, sync_dirty = 1 "
                      "WHERE owner_id = ?2 AND deleted_at IS NULL "
                      "AND task_id IN (SELECT id FROM tasks WHERE owner_id = ?2 AND space_id = ?3)",
                  {op.now, ownerId, spaceId});
  }
  // These four tables carry the space id themselves, so one filter by owner and space fits them
  // all.
  for (const char* table : {"tasks", "blocks", "tags", "statuses"}) {
    store::softDeleteRows(op.db, table, {{"owner_id", ownerId}, {"space_id", spaceId}}, op.now);
  }
  store::softDeleteRows(op.db, "spaces", {{"owner_id", ownerId}, {"id", spaceId}}, op.now);
  return true;
}

// The position is the number of live spaces, shared ones included: with two own spaces and one
// shared, the new one gets 3. The name is checked before the first write, so an empty one leaves
// neither a space nor statuses behind.
std::optional<Space> createSpace(Op& op, const std::string& name) {
  const std::string clean = base::trim(name);
  if (clean.empty()) return std::nullopt;
  const auto position = static_cast<std::int64_t>(spaceList(op.db).size());
  Space space = insertSpace(op, Space{store::newId(), "", clean, std::nullopt, std::nullopt}, position);
  seedStatuses(op, space.id, space.ownerId);
  return space;
}

// The name is replaced in the record just read, so saveSpace writes the icon and colour back as
// they were. A shared space gets as far as saveSpace and throws there.
std::optional<Space> renameSpace(Op& op, const std::string& ownerId, const std::string& spaceId,
                                 const std::string& name) {
  const std::string clean = base::trim(name);
  if (clean.empty()) return std::nullopt;
  auto space = findSpace(op.db, ownerId, spaceId);
  if (!space) return std::nullopt;
  space->name = clean;
  return saveSpace(op, *space);
}

// The name is stored as given; requireKnownIcon is the check against the icon set. The result of
// saveSpace can be dereferenced because the same space was found just before.
Space setSpaceIcon(Op& op, const std::string& ownerId, const std::string& spaceId,
                   const std::optional<std::string>& icon) {
  auto space = findSpace(op.db, ownerId, spaceId);
  if (!space) throw CommandError("El espacio no existe", base::failure::kNotFound);
  space->icon = icon;
  return *saveSpace(op, *space);
}

Space setSpaceColor(Op& op, const std::string& ownerId, const std::string& spaceId,
                    const std::optional<std::string>& color) {
  auto space = findSpace(op.db, ownerId, spaceId);
  if (!space) throw CommandError("El espacio no existe", base::failure::kNotFound);
  space->color = color;
  return *saveSpace(op, *space);
}

// The count covers own and shared spaces and is taken first. False therefore means either the last
// space or an unknown one, while a shared space throws.
bool removeSpace(Op& op, const std::string& ownerId, const std::string& spaceId) {
  if (spaceList(op.db).size() <= 1) return false;
  return deleteSpace(op, ownerId, spaceId);
}

// The direction is checked first, so a wrong one throws even when there would be nothing to move.
// With own spaces a, b, c, moving c up gives index 2 and neighbour 1, and a, c, b are stored as 0,
// 1, 2.
std::vector<Space> moveSpace(Op& op, const std::string& spaceId, const std::string& direction) {
  const int step = requireDirection(direction);
  std::vector<Space> spaces = spaceList(op.db);
  std::vector<std::string> own;
  for (const auto& space : spaces) {
    // Shared spaces are left out, so a move never swaps with one, and the id of a shared space is
    // not found unless an own space has the same id.
    if (space.ownerId.empty()) own.push_back(space.id);
  }
  auto at = std::find(own.begin(), own.end(), spaceId);
  if (at == own.end()) return spaces;
  const auto index = at - own.begin();
  // Both values are signed, so going up from the first space gives -1, which the next line
  // catches.
  const auto neighbour = index + step;
  if (neighbour < 0 || neighbour >= static_cast<std::ptrdiff_t>(own.size())) return spaces;
  std::swap(own[index], own[neighbour]);
  reorderSpaces(op, own);
  // The list is read again because the one loaded above still has the old order.
  return spaceList(op.db);
}

}  // namespace pluro::work
