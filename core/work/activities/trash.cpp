#include "work/activities/trash.h"

#include <algorithm>
#include <functional>
#include <set>

#include "bridge/args.h"
#include "bridge/events.h"
#include "work/activities/change_events.h"

namespace pluro::work {

using bridge::ArgType;
using base::CommandError;
using bridge::Lane;
using store::Value;

namespace {

// The tables whose rows belong to one activity and are deleted and restored with it.
// Attachments are not among them: they follow the activity row through the foreign-key
// cascade when it is removed for good.
constexpr const char* kChildTables[] = {"task_tags", "task_reminders", "task_sessions", "task_comments"};

// kTaskColumns qualified with a table alias, so the list can be read from a join.
std::string qualifiedTaskColumns(const std::string& alias) {
  std::string out;
  std::string_view columns = kTaskColumns;
  while (!columns.empty()) {
    const auto comma = columns.find(',');
    std::string_view column = columns.substr(0, comma);
    while (!column.empty() && column.front() == ' ') column.remove_prefix(1);
    if (!out.empty()) out += ", ";
    out.append(alias).append(".").append(column);
    columns = comma == std::string_view::npos ? std::string_view{} : columns.substr(comma + 1);
  }
  return out;
}

std::size_t taskColumnCount() {
  const std::string_view columns = kTaskColumns;
  return static_cast<std::size_t>(std::count(columns.begin(), columns.end(), ',')) + 1;
}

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
  for (const char* child : kChildTables) {
    sql += std::string(" AND NOT EXISTS (SELECT 1 FROM ") + child + " AS c WHERE c.owner_id = " + table +
           ".owner_id AND c.task_id = " + table + ".id AND c.deleted_at IS NOT NULL)";
  }
  sql += " AND NOT EXISTS (SELECT 1 FROM tasks AS s WHERE s.owner_id = " + table + ".owner_id AND s.parent_id = " +
         table + ".id AND s.deleted_at IS NOT NULL)";
  return sql;
}

// Removes for good, where the purge condition holds, the deleted child rows of the
// activities that `inScope(alias)` selects, then those activities themselves (subtasks
// before top-level ones, so a parent sees what is left under it). Yields the number of
// activities removed.
std::int64_t purgeActivities(Op& op, const std::function<std::string(const std::string&)>& inScope,
                             const std::vector<Value>& values) {
  const bool account = signedIn(op);
  for (const char* child : kChildTables) {
    const std::string table = child;
    op.db.execute("DELETE FROM " + table + " WHERE " + table + ".deleted_at IS NOT NULL AND " +
                      purgeCondition(account, table) + " AND EXISTS (SELECT 1 FROM tasks AS a WHERE a.owner_id = " +
                      table + ".owner_id AND a.id = " + table + ".task_id AND " + inScope("a") + ")",
                  values);
  }
  std::int64_t removed = 0;
  for (const char* level : {"tasks.parent_id IS NOT NULL", "tasks.parent_id IS NULL"}) {
    removed += op.db.execute(std::string("DELETE FROM tasks WHERE tasks.deleted_at IS NOT NULL AND ") + level + " AND " +
                                 purgeCondition(account, "tasks") + " AND " + inScope("tasks") +
                                 nothingDeletedBelow("tasks"),
                             values);
  }
  return removed;
}


nlohmann::json itemJson(const TrashItem& item, std::int64_t now) {
  return {{"task", toJson(item.task)},
          {"deletedAt", item.deletedAt},
          {"spaceName", item.spaceName},
          {"subtasks", item.subtasks},
          {"daysLeft", trashDaysLeft(item.deletedAt, now)}};
}

}  // namespace

std::int64_t trashDaysLeft(std::int64_t deletedAt, std::int64_t now) {
  const std::int64_t left = deletedAt + kTrashRetentionMs - now;
  if (left <= 0) return 0;
  return std::min<std::int64_t>(kTrashRetentionMs / kDayMs, (left + kDayMs - 1) / kDayMs);
}

std::vector<TrashItem> listTrash(Op& op, std::int64_t cutoff) {
  const std::size_t columns = taskColumnCount();
  store::Statement statement(
      op.db,
      "SELECT " + qualifiedTaskColumns("t") +
          ", t.deleted_at, s.name, "
          "(SELECT count(*) FROM tasks AS c WHERE c.owner_id = t.owner_id AND c.parent_id = t.id "
          "AND c.deleted_at = t.deleted_at) "
          "FROM tasks AS t "
          "JOIN spaces AS s ON s.owner_id = t.owner_id AND s.id = t.space_id AND s.deleted_at IS NULL "
          "WHERE t.deleted_at >= ?1 AND (t.parent_id IS NULL OR NOT EXISTS "
          "(SELECT 1 FROM tasks AS p WHERE p.owner_id = t.owner_id AND p.id = t.parent_id AND p.deleted_at IS NOT NULL)) "
          "ORDER BY t.deleted_at DESC, t.created_at DESC, t.id");
  statement.bind(1, cutoff);
  std::vector<TrashItem> items;
  while (statement.step()) {
    const int at = static_cast<int>(columns);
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
      "AND EXISTS (SELECT 1 FROM spaces AS s WHERE s.owner_id = t.owner_id AND s.id = t.space_id AND s.deleted_at IS NULL) "
      "AND (t.parent_id IS NULL OR NOT EXISTS (SELECT 1 FROM tasks AS p WHERE p.owner_id = t.owner_id "
      "AND p.id = t.parent_id AND p.deleted_at IS NOT NULL)) "
      "ORDER BY t.deleted_at DESC LIMIT 1",
      {id});
  if (!found) return false;
  const std::string ownerId = store::asText(found->get("owner_id")).value_or("");
  const std::int64_t deletedAt = store::asInt(found->get("deleted_at")).value_or(0);

  // Children first, then the activities, all at op.now; only what went at the activity's
  // instant, so rows deleted on their own earlier stay deleted.
  for (const char* child : kChildTables) {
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

void registerTrashCommands(bridge::Registry& registry, WorkServices& services) {
  using nlohmann::json;
  const bridge::Arg now = bridge::optional("now", ArgType::Integer);
  auto add = [&](const char* name, std::vector<bridge::Arg> args, std::function<json(Op&, const json&)> body) {
    args.push_back(now);
    registry.add({name, std::move(args), Lane::Store, [&services, body](const json& a) {
                    Op op = beginOp(services, a);
                    return body(op, a);
                  }});
  };
  auto cutoff = [](const Op& op, const json& a) {
    return bridge::optionalInteger(a, "cutoff").value_or(op.now - kTrashRetentionMs);
  };

  add("listTrash", {bridge::optional("cutoff", ArgType::Integer)}, [cutoff](Op& op, const json& a) {
    json items = json::array();
    for (const auto& item : listTrash(op, cutoff(op, a))) items.push_back(itemJson(item, op.now));
    return items;
  });
  add("restoreTask", {bridge::required("id", ArgType::Text)},
      [](Op& op, const json& a) { return json(restoreTask(op, bridge::text(a, "id"))); });
  add("purgeTask", {bridge::required("id", ArgType::Text)},
      [](Op& op, const json& a) { return json(purgeTask(op, bridge::text(a, "id"))); });
  add("purgeExpired", {bridge::optional("cutoff", ArgType::Integer)},
      [cutoff](Op& op, const json& a) { return json(purgeExpired(op, cutoff(op, a))); });

  // Deleting for good from the trash page. Pending deletions must reach the service first;
  // that sync is run by the caller before this command (once accounts exist), and a failed
  // or impossible sync simply leaves the dirty rows, which then stay listed here.
  add("deleteForGood", {bridge::required("ids", ArgType::Array)}, [](Op& op, const json& a) {
    const std::vector<std::string> ids = bridge::textList(a.at("ids"), "ids");
    for (const auto& id : ids) purgeTask(op, id);
    const std::set<std::string> asked(ids.begin(), ids.end());
    bool stillListed = false;
    for (const auto& item : listTrash(op, op.now - kTrashRetentionMs)) {
      if (asked.count(item.task.id)) stillListed = true;
    }
    return json{{"stillListed", stillListed}};
  });
}

}  // namespace pluro::work
