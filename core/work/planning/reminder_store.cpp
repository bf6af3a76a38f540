/*
 * Stores reminders as rows of `task_reminders` and keeps their resolved instants in line with the
 * due date. Requested units, amounts and channels are normalised before a row is looked up, so
 * adding and removing arrive at the same key. Removal marks the row as deleted, which is why the
 * reads filter on `deleted_at` and why adding can revive a row. The two functions for the space
 * views build on the plain ones: they load the activity, make the edit, publish the change and
 * read the list again.
 */
#include "work/planning/reminder_store.h"

#include <algorithm>
#include <map>

#include "bridge/args.h"
#include "store/read.h"
#include "store/rows.h"
#include "work/activities/activity_store.h"
#include "work/planning/reminders.h"

namespace pluro::work {

using base::CommandError;
using bridge::ArgType;
using nlohmann::json;

namespace {

// The same names that the commands accept. A new unit or channel has to be added in both places,
// and a unit also needs its entry behind `reminderUnit`.
const std::vector<std::string_view> kUnits = {"minute", "hour", "day", "week", "month"};
const std::vector<std::string_view> kChannels = {"native", "email"};

Reminder reminderFromRow(const store::Row& row) {
  Reminder r;
  r.id = store::readText(row, "id");
  r.taskId = store::readText(row, "task_id");
  r.leadAmount = store::readInt(row, "lead_amount");
  r.leadUnit = store::readEnum(row, "lead_unit", kUnits, "day");
  r.channel = store::readEnum(row, "channel", kChannels, "native");
  r.remindAt = store::readOptionalInt(row, "remind_at");
  return r;
}

// Longest lead time first; a month counts 43,200 minutes here.
void sortByLead(std::vector<Reminder>& list) {
  // Amounts are compared in minutes, so 1 day (1,440) goes before 90 minutes. The stable sort
  // leaves equal lead times, such as 7 days and 1 week, in the order they were read.
  std::stable_sort(list.begin(), list.end(), [](const Reminder& a, const Reminder& b) {
    return a.leadAmount * reminderUnit(a.leadUnit).minutes > b.leadAmount * reminderUnit(b.leadUnit).minutes;
  });
}

// The stored unit name of a requested unit (unknown units read as day).
std::string unitName(const std::string& unit) { return reminderUnit(unit).name; }

}  // namespace

// These field names must match the `reminder` record declared in commands.cpp.
json toJson(const Reminder& r) {
  return {{"id", r.id},
          {"taskId", r.taskId},
          {"leadAmount", r.leadAmount},
          {"leadUnit", r.leadUnit},
          {"channel", r.channel},
          {"remindAt", store::toJson(r.remindAt)}};
}

std::vector<Reminder> remindersOf(Op& op, const std::string& taskId) {
  std::vector<Reminder> list;
  for (const auto& row :
       op.db.query("SELECT * FROM task_reminders WHERE task_id = ? AND deleted_at IS NULL", {taskId})) {
    list.push_back(reminderFromRow(row));
  }
  sortByLead(list);
  return list;
}

// Normalises first, then derives the instant and the key from the normalised values, so the stored
// instant agrees with the stored amount and unit. An amount of 2.4 with unit `hour` is kept as 2
// hours.
Reminder addReminder(Op& op, const std::string& taskId, const std::string& ownerId, double amount,
                     const std::string& unit, const std::string& channel, std::optional<std::int64_t> dueAt) {
  Reminder r;
  r.taskId = taskId;
  r.leadUnit = unitName(unit);
  r.leadAmount = normalizeAmount(amount, reminderUnit(r.leadUnit));
  r.channel = normalizeChannel(channel);
  r.remindAt = reminderInstant(op.zone, dueAt, r.leadAmount, r.leadUnit);
  // Leaves out `deleted_at` on purpose: a removed row must be found too, so that it is revived
  // below. Filtering it out would insert a second row with the same natural key.
  auto existing = op.db.queryOne(
      "SELECT id FROM task_reminders WHERE owner_id = ? AND task_id = ? AND lead_amount = ? AND lead_unit = ? AND "
      "channel = ?",
      {ownerId, taskId, r.leadAmount, r.leadUnit, r.channel});
  // Keeps the id of the row that was found. If that row has an empty id, a new one is made and the
  // update writes it back.
  r.id = existing ? store::asText(existing->get("id")).value_or("") : "";
  if (r.id.empty()) r.id = store::newId();
  // Without a due date there is no instant; the reminder is still stored, with a null `remind_at`,
  // until `reresolveReminders` gives it one.
  const store::Value remindAt = r.remindAt ? store::Value(*r.remindAt) : store::Value(nullptr);
  if (existing) {
    store::updateRows(op.db, "task_reminders", {{"id", r.id}, {"remind_at", remindAt}, {"deleted_at", nullptr}},
                      {{"owner_id", ownerId},
                       {"task_id", taskId},
                       {"lead_amount", r.leadAmount},
                       {"lead_unit", r.leadUnit},
                       {"channel", r.channel}},
                      op.now);
  } else {
    store::insertRow(op.db, "task_reminders",
                     {{"id", r.id},
                      {"owner_id", ownerId},
                      {"task_id", taskId},
                      {"lead_amount", r.leadAmount},
                      {"lead_unit", r.leadUnit},
                      {"channel", r.channel},
                      {"remind_at", remindAt}},
                     op.now);
  }
  return r;
}

bool removeReminder(Op& op, const std::string& taskId, double amount, const std::string& unit,
                    const std::string& channel) {
  // The same normalisation as in `addReminder`; without it, removing 1.6 hours would miss the row
  // stored as 2 hours.
  const std::string name = unitName(unit);
  return store::softDeleteRows(op.db, "task_reminders",
                               {{"task_id", taskId},
                                {"lead_amount", normalizeAmount(amount, reminderUnit(name))},
                                {"lead_unit", name},
                                {"channel", normalizeChannel(channel)}},
                               op.now) > 0;
}

std::vector<Reminder> reresolveReminders(Op& op, const std::string& taskId, std::optional<std::int64_t> dueAt) {
  auto list = remindersOf(op, taskId);
  for (auto& r : list) {
    auto instant = reminderInstant(op.zone, dueAt, r.leadAmount, r.leadUnit);
    // Skipping equal instants, including two empty ones, avoids marking an unchanged row for sync.
    if (instant == r.remindAt) continue;
    r.remindAt = instant;
    // Written as plain SQL, so it has to set `updated_at` and `sync_dirty` itself. The instant is
    // not part of the sort key, so `list` stays in order.
    op.db.execute(
        "UPDATE task_reminders SET remind_at = ?, updated_at = ?, sync_dirty = 1 "
        "WHERE task_id = ? AND lead_amount = ? AND lead_unit = ? AND channel = ? AND deleted_at IS NULL",
        {instant ? store::Value(*instant) : store::Value(nullptr), op.now, taskId, r.leadAmount, r.leadUnit,
         r.channel});
  }
  return list;
}

// One query for all activities, grouped in memory. It does not look at `tasks`, so reminders of
// completed activities are listed too, while an activity without live reminders has no entry.
std::map<std::string, std::vector<Reminder>> listReminders(Op& op) {
  std::map<std::string, std::vector<Reminder>> grouped;
  for (const auto& row : op.db.query("SELECT * FROM task_reminders WHERE deleted_at IS NULL")) {
    Reminder r = reminderFromRow(row);
    // Indexing copies `taskId` into the map before `push_back` moves the reminder out.
    grouped[r.taskId].push_back(std::move(r));
  }
  for (auto& [taskId, list] : grouped) sortByLead(list);
  return grouped;
}

// The comparison with now is strict, so a reminder falling exactly at `op.now` is left out. The
// join uses owner and id together, matching how the reminder row refers to its activity.
std::vector<UpcomingReminder> upcomingNativeReminders(Op& op) {
  std::vector<UpcomingReminder> out;
  for (const auto& row : op.db.query(
           "SELECT r.remind_at AS remind_at, t.text AS text, r.lead_amount AS lead_amount, r.lead_unit AS lead_unit "
           "FROM task_reminders AS r JOIN tasks AS t ON t.owner_id = r.owner_id AND t.id = r.task_id "
           "WHERE r.deleted_at IS NULL AND r.channel = 'native' AND r.remind_at IS NOT NULL AND r.remind_at > ? "
           "AND t.deleted_at IS NULL AND t.done = 0 ORDER BY r.remind_at",
           {op.now})) {
    out.push_back({store::readInt(row, "remind_at"), store::readText(row, "text"), store::readInt(row, "lead_amount"),
                   store::readEnum(row, "lead_unit", kUnits, "day")});
  }
  return out;
}

std::optional<std::vector<Reminder>> addTaskReminder(Op& op, const std::string& id, double amount,
                                                     const std::string& unit, const std::string& channel) {
  auto task = getTask(op, id);
  // Without a due date the reminder could not be resolved, so nothing is written and no event is
  // sent.
  if (!task || !task->dueAt) return std::nullopt;
  addReminder(op, task->id, task->ownerId, amount, unit, channel, task->dueAt);
  op.events.publish(bridge::event::kRemindersChanged, nullptr);
  return remindersOf(op, task->id);
}

std::optional<std::vector<Reminder>> removeTaskReminder(Op& op, const std::string& id, double amount,
                                                        const std::string& unit, const std::string& channel) {
  auto task = getTask(op, id);
  // Unlike adding, this does not ask for a due date, so reminders can still be removed after the
  // date was cleared. The event is sent even if no row matched.
  if (!task) return std::nullopt;
  removeReminder(op, task->id, amount, unit, channel);
  op.events.publish(bridge::event::kRemindersChanged, nullptr);
  return remindersOf(op, task->id);
}

// Repeats the normalisation of `addReminder`, so the answer equals the instant that would be
// stored.
std::optional<std::int64_t> resolveRemindAt(const base::TimeZone& zone, std::optional<std::int64_t> dueAt,
                                            double amount, const std::string& unit) {
  const std::string name = unitName(unit);
  return reminderInstant(zone, dueAt, normalizeAmount(amount, reminderUnit(name)), name);
}

}  // namespace pluro::work
