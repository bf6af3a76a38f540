#include "work/activities/trash.h"

#include <algorithm>
#include <functional>
#include <set>

#include "bridge/events.h"
#include "work/activities/activity_store.h"
#include "work/activities/change_events.h"

namespace pluro::work {

using store::Value;

namespace {

bool signedIn(Op& op) { return op.db.queryOne("SELECT 1 FROM sync_state WHERE user_id IS NOT NULL").has_value(); }

// The purge condition of a row of `table`: signed out, every deleted row may go; signed in,
// only those whose deletion has been pushed (not dirty).
std::string purgeCondition(bool signedIn, const std::string& table) {
  return signedIn ? table + ".sync_dirty = 0" : std::string("1");
}

// True of an activity row of `table` with no deleted row left under it. Removing an
// activity for good cascades to its child rows and subtasks; a deleted row still there at
// this point is one whose deletion has not reached the service, and the cascade must not
// take it along, so the activity waits for it.
std::string nothingDeletedBelow(const std::string& table) {
  std::string sql;
  for (const char* child : kTaskChildTables) {
    sql.append(" AND NOT EXISTS (SELECT 1 FROM ")
        .append(child)
        .append(" AS c WHERE c.owner_id = ")
        .append(table)
        .append(".owner_id AND c.task_id = ")
        .append(table)
        .append(".id AND c.deleted_at IS NOT NULL)");
  }
  sql.append(" AND NOT EXISTS (SELECT 1 FROM tasks AS s WHERE s.owner_id = ")
      .append(table)
      .append(".owner_id AND s.parent_id = ")
      .append(table)
      .append(".id AND s.deleted_at IS NOT NULL)");
  return sql;
}

// Removes for good, where the purge condition holds, the deleted child rows of the
// activities that `inScope(alias)` selects, then those activities themselves (subtasks
// before top-level ones, so a parent sees what is left under it). Yields the number of
// activities removed.
std::int64_t purgeActivities(Op& op, const std::function<std::string(const std::string&)>& inScope,
                             const std::vector<Value>& values) {
  const bool account = signedIn(op);
  for (const char* child : kTaskChildTables) {
    const std::string table = child;
    std::string sql = "DELETE FROM ";
    sql.append(table)
        .append(" WHERE ")
        .append(table)
        .append(".deleted_at IS NOT NULL AND ")
        .append(purgeCondition(account, table))
        .append(" AND EXISTS (SELECT 1 FROM tasks AS a WHERE a.owner_id = ")
        .append(table)
        .append(".owner_id AND a.id = ")
        .append(table)
        .append(".task_id AND ")
        .append(inScope("a"))
        .append(")");
    op.db.execute(sql, values);
  }
  std::int64_t removed = 0;
  for (const char* level : {"tasks.parent_id IS NOT NULL", "tasks.parent_id IS NULL"}) {
    std::string sql = "DELETE FROM tasks WHERE tasks.deleted_at IS NOT NULL AND ";
    sql.append(level)
        .append(" AND ")
        .append(purgeCondition(account, "tasks"))
        .append(" AND ")
        .append(inScope("tasks"))
        .append(nothingDeletedBelow("tasks"));
    removed += op.db.execute(sql, values);
  }
  return removed;
}

}  // namespace

std::int64_t trashDaysLeft(std::int64_t deletedAt, std::int64_t now) {
  const std::int64_t left = deletedAt + kTrashRetentionMs - now;
  if (left <= 0) return 0;
  return std::min<std::int64_t>(kTrashRetentionMs / kDayMs, (left + kDayMs - 1) / kDayMs);
}

std::int64_t trashCutoff(std::int64_t now) { return now - kTrashRetentionMs; }

nlohmann::json toJson(const TrashItem& item, std::int64_t now) {
  return {{"task", toJson(item.task)},
          {"deletedAt", item.deletedAt},
          {"spaceName", item.spaceName},
          {"subtasks", item.subtasks},
          {"daysLeft", trashDaysLeft(item.deletedAt, now)}};
}

std::vector<TrashItem> listTrash(Op& op, std::int64_t cutoff) {
  store::Statement statement(
      op.db, "SELECT " + qualifiedTaskColumns("t") +
                 ", t.deleted_at, s.name, "
                 "(SELECT count(*) FROM tasks AS c WHERE c.owner_id = t.owner_id AND c.parent_id = t.id "
                 "AND c.deleted_at = t.deleted_at) "
                 "FROM tasks AS t "
                 "JOIN spaces AS s ON s.owner_id = t.owner_id AND s.id = t.space_id AND s.deleted_at IS NULL "
                 "WHERE t.deleted_at >= ?1 AND (t.parent_id IS NULL OR NOT EXISTS "
                 "(SELECT 1 FROM tasks AS p WHERE p.owner_id = t.owner_id AND p.id = t.parent_id AND p.deleted_at IS "
                 "NOT NULL)) "
                 "ORDER BY t.deleted_at DESC, t.created_at DESC, t.id");
  statement.bind(1, cutoff);
  std::vector<TrashItem> items;
  while (statement.step()) {
    const int at = kTaskColumnCount;
    items.push_back(TrashItem{taskFromStatement(statement), statement.columnInt(at), statement.columnText(at + 1),
                              statement.columnInt(at + 2)});
  }
  return items;
}

bool restoreTask(Op& op, const std::string& id) {
  // Only an activity the trash shows comes back: one under a deleted parent or in a deleted
  // space would return as a live row that no view reaches.
  auto found = op.db.queryOne(
      "SELECT t.owner_id, t.deleted_at FROM tasks AS t WHERE t.id = ?1 AND t.deleted_at IS NOT NULL "
      "AND EXISTS (SELECT 1 FROM spaces AS s WHERE s.owner_id = t.owner_id AND s.id = t.space_id AND s.deleted_at IS "
      "NULL) "
      "AND (t.parent_id IS NULL OR NOT EXISTS (SELECT 1 FROM tasks AS p WHERE p.owner_id = t.owner_id "
      "AND p.id = t.parent_id AND p.deleted_at IS NOT NULL)) "
      "ORDER BY t.deleted_at DESC LIMIT 1",
      {id});
  if (!found) return false;
  const std::string ownerId = store::asText(found->get("owner_id")).value_or("");
  const std::int64_t deletedAt = store::asInt(found->get("deleted_at")).value_or(0);

  // Children first, then the activities, all at op.now; only what went at the activity's
  // instant, so rows deleted on their own earlier stay deleted.
  for (const char* child : kTaskChildTables) {
    op.db.execute(std::string("UPDATE ") + child +
                      " SET deleted_at = NULL, updated_at = ?1, sync_dirty = 1 "
                      "WHERE owner_id = ?2 AND deleted_at = ?3 AND task_id IN "
                      "(SELECT id FROM tasks WHERE owner_id = ?2 AND (id = ?4 OR parent_id = ?4))",
                  {op.now, ownerId, deletedAt, id});
  }
  op.db.execute(
      "UPDATE tasks SET deleted_at = NULL, updated_at = ?1, sync_dirty = 1 "
      "WHERE owner_id = ?2 AND deleted_at = ?3 AND (id = ?4 OR parent_id = ?4)",
      {op.now, ownerId, deletedAt, id});

  announceSeveral(op.events);
  // Restored reminders are armed only once the interface re-reads what to arm.
  op.events.publish(bridge::event::kRemindersChanged, nullptr);
  return true;
}

bool purgeTask(Op& op, const std::string& id) {
  auto found = op.db.queryOne("SELECT owner_id FROM tasks WHERE id = ? AND deleted_at IS NOT NULL LIMIT 1", {id});
  if (!found) return false;  // live or unknown: nothing of it is purged
  const std::string ownerId = store::asText(found->get("owner_id")).value_or("");
  purgeActivities(
      op, [](const std::string& a) { return a + ".owner_id = ?1 AND (" + a + ".id = ?2 OR " + a + ".parent_id = ?2)"; },
      {ownerId, id});
  return !op.db.queryOne("SELECT 1 FROM tasks WHERE owner_id = ? AND id = ?", {ownerId, id}).has_value();
}

std::int64_t purgeExpired(Op& op, std::int64_t cutoff) {
  return purgeActivities(op, [](const std::string& a) { return a + ".deleted_at < ?1"; }, {cutoff});
}

bool deleteForGood(Op& op, const std::vector<std::string>& ids) {
  for (const auto& id : ids) purgeTask(op, id);
  const std::set<std::string> asked(ids.begin(), ids.end());
  for (const auto& item : listTrash(op, trashCutoff(op.now))) {
    if (asked.count(item.task.id)) return true;
  }
  return false;
}

}  // namespace pluro::work
