#pragma once
// Store operations of reminders. A reminder is identified by its activity, lead amount,
// unit and channel (the row's natural key): adding one that exists, live or removed, brings
// that row back instead of adding another.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/registry.h"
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

void registerReminderCommands(bridge::Registry& registry, WorkServices& services);

}  // namespace pluro::work
