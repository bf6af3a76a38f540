/*
 * Reads repeat rules, works out their dates on the local calendar, and passes a rule from a
 * completed activity to its next occurrence. Completing or reopening takes two steps:
 * `planRepeatStep` compares the stored and new states and decides which rule to keep, then
 * `applyRepeatStep` creates or removes the successor using the saved activity. The link between
 * the two activities lives in `RepeatMemory`, written on creation and used up on reopening, so a
 * hand-over can be taken back only during the same run. Rescheduling and rule edits also live
 * here, and keep reminders and listeners informed.
 */
#include "work/planning/repeat.h"

#include <cmath>
#include <map>
#include <memory>
#include <regex>

#include "base/calendar.h"
#include "bridge/args.h"
#include "store/read.h"
#include "store/rows.h"
#include "work/activities/activity_store.h"
#include "work/activities/change_events.h"
#include "work/activities/save.h"
#include "work/planning/reminder_store.h"
#include "work/planning/reminders.h"

namespace pluro::work {

using base::CommandError;
using nlohmann::json;
namespace cal = base::calendar;

namespace {
// Bounds the searches below, so a very old due date cannot keep them running. For `day:1` it
// reaches 10,000 days, about 27 years past the due date.
constexpr int kMaxSteps = 10000;
}

// The whole text must match: `day:1` to `day:999` are read, while `day:0`, `day:01` and `day:1000`
// yield nothing. Three digits at most also means `stoi` cannot overflow.
std::optional<RepeatRule> parseRepeat(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (*text == "weekdays") return RepeatRule{true, "", 1};
  static const std::regex pattern("^(day|week|month|year):([1-9][0-9]{0,2})$");
  std::smatch match;
  if (!std::regex_match(*text, match, pattern)) return std::nullopt;
  return RepeatRule{false, match[1].str(), std::stoi(match[2].str())};
}

// Clamps the count so that the text can be read back by `parseRepeat`: 0 becomes 1 and 5,000
// becomes 999.
std::string formatRepeat(const RepeatRule& rule) {
  if (rule.weekdays) return "weekdays";
  const int count = std::min(999, std::max(1, rule.count));
  return rule.unit + ":" + std::to_string(count);
}

// The k-th occurrence counted from `base` itself, not from the one before. For a monthly rule
// starting on 31 January, k = 2 starts again from the 31st, so whatever adjustment February needed
// does not carry over into March.
std::int64_t stepOccurrence(const base::TimeZone& zone, std::int64_t base, const RepeatRule& rule, std::int64_t k) {
  const cal::LocalTime local = cal::toLocal(zone, base);
  cal::Date date = local.date;
  if (rule.weekdays) {
    // Walks day by day and counts the days numbered 0 to 4; days 5 and 6 pass uncounted, so a
    // single step moves the date by one to three days. The cost grows with k, which is why the
    // callers chain single steps for this rule.
    for (std::int64_t counted = 0; counted < k;) {
      date = cal::addDays(date, 1);
      if (cal::weekday(date) < 5) ++counted;
    }
  } else if (rule.unit == "day") {
    date = cal::addDays(date, static_cast<std::int64_t>(rule.count) * k);
  } else if (rule.unit == "week") {
    date = cal::addDays(date, 7 * static_cast<std::int64_t>(rule.count) * k);
  } else if (rule.unit == "month") {
    date = cal::addMonths(date, static_cast<std::int64_t>(rule.count) * k);
  } else {
    // Years are counted as months: `year:2` with k = 3 adds 72.
    date = cal::addMonths(date, 12 * static_cast<std::int64_t>(rule.count) * k);
  }
  // Rebuilt from the local hour and minute instead of adding 24-hour spans, so 09:00 stays 09:00
  // when the clocks change. Seconds are dropped.
  return cal::instantOfReading(zone, date, local.hour, local.minute);
}

// The first occurrence after the due date that falls today or later. Days are compared, not
// instants, so one from earlier today still counts. With `day:3` due on a Monday and now a
// Saturday, k = 1 gives Thursday, which is past, and k = 2 gives Sunday.
std::optional<std::int64_t> nextOccurrence(const base::TimeZone& zone, std::int64_t dueAt,
                                           const std::optional<std::string>& text, std::int64_t now) {
  auto rule = parseRepeat(text);
  if (!rule) return std::nullopt;
  const cal::Date today = cal::dateOf(zone, now);
  if (rule->weekdays) {
    std::int64_t candidate = stepOccurrence(zone, dueAt, *rule, 1);
    for (int steps = 1; steps < kMaxSteps; ++steps) {
      if (cal::dateOf(zone, candidate) >= today) return candidate;
      candidate = stepOccurrence(zone, candidate, *rule, 1);
    }
    // The loop ends with one candidate computed but not yet tested; this tests it, making 10,000
    // in all, as for the other rules.
    return cal::dateOf(zone, candidate) >= today ? std::optional(candidate) : std::nullopt;
  }
  for (int k = 1; k <= kMaxSteps; ++k) {
    std::int64_t candidate = stepOccurrence(zone, dueAt, *rule, k);
    if (cal::dateOf(zone, candidate) >= today) return candidate;
  }
  return std::nullopt;
}

// Lists by local day, with `from` included and `to` excluded, leaving out past days and the due
// date itself. With `day:2` due on a Monday and a range from that day to the next Monday, it
// yields Wednesday, Friday and Sunday if none of them is past.
std::vector<std::int64_t> occurrencesBetween(const base::TimeZone& zone, std::int64_t dueAt,
                                             const std::optional<std::string>& text, std::int64_t from, std::int64_t to,
                                             std::int64_t now) {
  std::vector<std::int64_t> out;
  auto rule = parseRepeat(text);
  if (!rule) return out;
  const cal::Date lower = std::max(cal::dateOf(zone, from), cal::dateOf(zone, now));
  const cal::Date upper = cal::dateOf(zone, to);
  std::int64_t previous = dueAt;
  for (int k = 1; k <= kMaxSteps; ++k) {
    std::int64_t candidate =
        rule->weekdays ? stepOccurrence(zone, previous, *rule, 1) : stepOccurrence(zone, dueAt, *rule, k);
    previous = candidate;
    const cal::Date day = cal::dateOf(zone, candidate);
    // Candidates go forward in time, so the first one at or beyond the upper day ends the search.
    if (day >= upper) break;
    if (day >= lower) out.push_back(candidate);
  }
  return out;
}

std::int64_t withTime(const base::TimeZone& zone, std::int64_t dueAt, std::optional<std::int64_t> minutes) {
  const cal::Date date = cal::dateOf(zone, dueAt);
  if (!minutes) return cal::instantOf(zone, date);
  // Held within one day, so the date cannot change: 570 gives 09:30, and 2,000 is cut to 1,439,
  // which is 23:59.
  const std::int64_t m = std::min<std::int64_t>(1439, std::max<std::int64_t>(0, *minutes));
  return cal::instantOfReading(zone, date, static_cast<int>(m / 60), static_cast<int>(m % 60));
}

std::int64_t onDay(const base::TimeZone& zone, std::optional<std::int64_t> dueAt, int year, int month, int day) {
  int hour = 0;
  int minute = 0;
  // Keeps the time of day when there is one; otherwise the new date gets 00:00.
  if (dueAt && cal::hasTime(zone, *dueAt)) {
    const cal::LocalTime local = cal::toLocal(zone, *dueAt);
    hour = local.hour;
    minute = local.minute;
  }
  return cal::instantOfReading(zone, {year, month, day}, hour, minute);
}

namespace {

// Picks the lowest position, with the name breaking ties regardless of case. Nothing when the
// space has no open status, and the successor is then created without one.
std::optional<std::string> firstOpenStatusOf(Op& op, const std::string& ownerId, const std::string& spaceId) {
  auto row = op.db.queryOne(
      "SELECT id FROM statuses WHERE owner_id = ? AND space_id = ? AND deleted_at IS NULL AND is_final = 0 "
      "ORDER BY position, name COLLATE NOCASE LIMIT 1",
      {ownerId, spaceId});
  if (!row) return std::nullopt;
  return store::asText(row->get("id"));
}

// A fresh copy of an activity: new id, open, no clock, no author.
Task freshCopy(const Task& source, std::int64_t now) {
  Task copy = source;
  copy.id = store::newId();
  copy.createdBy.reset();
  copy.done = false;
  copy.startedAt.reset();
  copy.finishedAt.reset();
  copy.runningSince.reset();
  copy.elapsedMs = 0;
  // Both times must be equal: `untouched` recognises a successor nobody has edited by exactly
  // this.
  copy.createdAt = copy.updatedAt = now;
  // Tags are not carried over here. `createSuccessor` reads the parent's from the store, and
  // copied sub-activities stay without.
  copy.tags.clear();
  return copy;
}

void createSuccessor(Op& op, const Task& saved, const std::string& rule, std::int64_t due) {
  Task next = freshCopy(saved, op.now);
  next.statusId = firstOpenStatusOf(op, saved.ownerId, saved.spaceId);
  next.dueAt = due;
  // Set from the argument, because the completed activity has already given up its rule in the
  // plan.
  next.repeat = rule;
  next.position = static_cast<double>(op.now);
  next.tags = tagsOfTask(op, saved.id);
  insertTask(op, next);

  // Copies the direct, live sub-activities, completed ones included, and reopens them. They keep
  // their own due dates but lose status and rule.
  for (const auto& row : op.db.query(std::string("SELECT ") + kTaskColumns +
                                         " FROM tasks WHERE owner_id = ? AND parent_id = ? AND deleted_at IS NULL "
                                         "ORDER BY position",
                                     {saved.ownerId, saved.id})) {
    Task sub = freshCopy(taskFromRow(row), op.now);
    sub.parentId = next.id;
    sub.statusId.reset();
    sub.repeat.reset();
    insertTask(op, sub);
  }

  // Reminders follow the new due date: same lead times, resolved against it.
  bool copied = false;
  for (const auto& reminder : remindersOf(op, saved.id)) {
    addReminder(op, next.id, saved.ownerId, static_cast<double>(reminder.leadAmount), reminder.leadUnit,
                reminder.channel, due);
    copied = true;
  }
  if (copied) op.events.publish(bridge::event::kRemindersChanged, nullptr);
  // Remembers the rule as well as the id, because the completed activity no longer has it when
  // `planRepeatStep` has to give it back.
  op.repeat.links[saved.id] = {next.id, rule};
}

// Untouched: live, open, no time recorded, clock stopped, never saved since created.
bool untouched(Op& op, const std::string& ownerId, const std::string& id) {
  auto row = op.db.queryOne(
      "SELECT 1 FROM tasks WHERE owner_id = ? AND id = ? AND deleted_at IS NULL AND done = 0 AND elapsed_ms = 0 "
      "AND running_since IS NULL AND updated_at = created_at",
      {ownerId, id});
  return row.has_value();
}

void removeSuccessor(Op& op, const std::string& ownerId, const std::string& id) {
  // One row known to the server, the successor or a sub-activity, is enough to rule out erasing
  // the family outright.
  auto synced = op.db.queryOne(
      "SELECT 1 FROM tasks WHERE owner_id = ?1 AND (id = ?2 OR parent_id = ?2) AND server_seq IS NOT NULL LIMIT 1",
      {ownerId, id});
  if (synced) {
    deleteTask(op, id);  // other devices know it: it goes to the trash so they learn of it
    return;
  }
  // The subquery finds the family through `tasks`, so the child tables must be emptied before
  // those rows go. Deleting `tasks` first would leave the child rows behind.
  const std::string family = "SELECT id FROM tasks WHERE owner_id = ?1 AND (id = ?2 OR parent_id = ?2)";
  for (const char* table : kTaskChildTables) {
    op.db.execute(std::string("DELETE FROM ") + table + " WHERE owner_id = ?1 AND task_id IN (" + family + ")",
                  {ownerId, id});
  }
  op.db.execute("DELETE FROM tasks WHERE owner_id = ?1 AND parent_id = ?2", {ownerId, id});
  op.db.execute("DELETE FROM tasks WHERE owner_id = ?1 AND id = ?2", {ownerId, id});
  // The plain SQL above informs no listener, so the deletion is announced here.
  announceDeleted(op.events, id);
}

}  // namespace

// Stores the rule without parsing it, so callers check it first. Sub-activities are refused, and
// the activity is reloaded so that listeners and the caller get the new `updated_at` and the tags.
std::optional<Task> setTaskRepeat(Op& op, const std::string& id, const std::optional<std::string>& rule) {
  auto task = getTask(op, id);
  if (!task || task->parentId) return std::nullopt;
  op.db.execute("UPDATE tasks SET repeat_rule = ?, updated_at = ?, sync_dirty = 1 WHERE owner_id = ? AND id = ?",
                {rule ? store::Value(*rule) : store::Value(nullptr), op.now, task->ownerId, id});
  task = getTaskWithTags(op, id);
  announceSaved(op.events, toJson(*task));
  return task;
}

std::optional<Task> setRepetition(Op& op, const std::string& id, std::optional<std::string> rule) {
  if (rule && rule->empty()) rule.reset();
  if (rule && !parseRepeat(rule)) throw CommandError("Regla de repetición no válida: " + *rule);
  auto task = getTask(op, id);
  // Setting a rule needs a due date; removing one does not. An equal rule stops here, which avoids
  // a needless write and announcement.
  if (!task || task->parentId || (rule && !task->dueAt) || task->repeat == rule) return std::nullopt;
  return setTaskRepeat(op, task->id, rule);
}

std::vector<Task> rescheduleTasks(Op& op, const std::vector<std::string>& ids, std::optional<std::int64_t> day) {
  const base::TimeZone& zone = op.zone;
  std::vector<Task> moved;
  for (const auto& id : ids) {
    auto task = getTaskWithTags(op, id);
    if (!task || task->done) continue;
    std::optional<std::int64_t> target;
    if (day) {
      const cal::Date date = cal::dateOf(zone, *day);
      target = onDay(op.zone, task->dueAt, date.year, date.month, date.day);
      // Moved to a day that is still running, it never lands already overdue.
      const std::int64_t endOfDay = cal::instantOf(zone, cal::addDays(date, 1));
      // At 15:00, an activity due yesterday at 09:00 and moved to today would land at 09:00,
      // already past, so it gets the start of today instead. On a day that is already over, the
      // time is kept.
      if (*target <= op.now && endOfDay > op.now) target = cal::instantOf(zone, date);
    }
    if (target == task->dueAt) continue;
    Task after = *task;
    after.dueAt = target;
    auto saved = saveTask(op, *task, after);
    if (!saved) continue;
    // A rule cannot advance without a due date, so clearing the date removes it too. `saved` is
    // replaced so that the answer shows this.
    if (!target && saved->repeat) saved = setTaskRepeat(op, id, std::nullopt);
    // With no target the reminders stay, but their instants become empty.
    reresolveReminders(op, id, target);
    moved.push_back(*saved);
  }
  if (!moved.empty()) op.events.publish(bridge::event::kRemindersChanged, nullptr);
  return moved;
}

// Decides without creating or removing activities, though it does use up the memory link. `rule`
// starts as the stored one, so an early return leaves the repetition as it was.
RepeatStep planRepeatStep(Op& op, const Task& stored, const Task& saving) {
  RepeatStep step;
  step.rule = stored.repeat;
  if (!stored.done && saving.done) {
    // Completing a repeating top-level activity with a due date hands the rule on.
    if (!stored.repeat || stored.parentId || !saving.dueAt || !parseRepeat(stored.repeat)) return step;
    // Counts from the due date being saved, so a date changed in the same save is respected, while
    // the rule is the stored one.
    auto next = nextOccurrence(op.zone, *saving.dueAt, stored.repeat, op.now);
    if (!next) return step;  // nothing within reach: it completes and keeps its rule
    step.handOver = RepeatStep::HandOver{*stored.repeat, *next};
    // The rule moves to the successor; keeping it here as well would let both activities repeat.
    step.rule.reset();
  } else if (stored.done && !saving.done) {
    auto link = op.repeat.links.find(stored.id);
    if (link == op.repeat.links.end()) return step;
    // Copied before `erase`, which invalidates the iterator. The link is gone even if the
    // successor was edited; in that case the successor keeps the rule and the reopened activity
    // does not get it back.
    const RepeatMemory::Link taken = link->second;
    op.repeat.links.erase(link);
    if (!untouched(op, stored.ownerId, taken.successorId)) return step;
    step.undoSuccessor = taken.successorId;
    step.rule = taken.rule;
  }
  return step;
}

// Runs after the save, because the successor is copied from `saved`. A plan from `planRepeatStep`
// sets at most one of the two actions.
void applyRepeatStep(Op& op, const RepeatStep& step, const Task& saved) {
  if (step.handOver) createSuccessor(op, saved, step.handOver->rule, step.handOver->dueAt);
  if (step.undoSuccessor) removeSuccessor(op, saved.ownerId, *step.undoSuccessor);
}

}  // namespace pluro::work
