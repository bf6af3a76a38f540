#pragma once
// Store operations of reminders. A reminder is identified by its activity, lead amount,
// unit and channel (the row's natural key): adding one that exists, live or removed, brings
// that row back instead of adding another.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <map>

#include <nlohmann/json.hpp>

#include "work/context.h"

namespace pluro::work {

struct Reminder {
  std::string id;
  std::string taskId;
  std::int64_t leadAmount = 0;
  std::string leadUnit = "day";
  std::string channel = "native";
  std::optional<std::int64_t> remindAt;
};

nlohmann::json toJson(const Reminder& reminder);

// The live reminders of an activity, longest lead time first.
std::vector<Reminder> remindersOf(Op& op, const std::string& taskId);
// Adds (or revives) a reminder resolved against `dueAt`.
Reminder addReminder(Op& op, const std::string& taskId, const std::string& ownerId, double amount,
                     const std::string& unit, const std::string& channel, std::optional<std::int64_t> dueAt);
bool removeReminder(Op& op, const std::string& taskId, double amount, const std::string& unit,
                    const std::string& channel);
// Recomputes the activity's live reminders against a new due date, writing only those whose
// instant changed. Yields them in lead-time order.
std::vector<Reminder> reresolveReminders(Op& op, const std::string& taskId, std::optional<std::int64_t> dueAt);

// The live reminders of every activity, by activity id, each list longest lead first.
std::map<std::string, std::vector<Reminder>> listReminders(Op& op);

// A reminder of this computer still to come, for arming the native alarms.
struct UpcomingReminder {
  std::int64_t remindAt = 0;
  std::string taskText;
  std::int64_t leadAmount = 0;
  std::string leadUnit;
};
// The native reminders after now of open live activities, soonest first.
std::vector<UpcomingReminder> upcomingNativeReminders(Op& op);

// The space views' reminder edits on the activity `id`: they announce that the alarms must
// be re-armed and yield the activity's reminders; nothing when the activity is gone (or, to
// add, has no due date).
std::optional<std::vector<Reminder>> addTaskReminder(Op& op, const std::string& id, double amount,
                                                     const std::string& unit, const std::string& channel);
std::optional<std::vector<Reminder>> removeTaskReminder(Op& op, const std::string& id, double amount,
                                                        const std::string& unit, const std::string& channel);

// The instant of a reminder `amount` `unit`s before the due date (unknown units read as day).
std::optional<std::int64_t> resolveRemindAt(const base::TimeZone& zone, std::optional<std::int64_t> dueAt,
                                            double amount, const std::string& unit);

}  // namespace pluro::work
