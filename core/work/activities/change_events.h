#pragma once
// The activity-change notifier: store operations of activities announce their effect so
// that every open view updates in place. Delivered to the interface as the bridge event
// `activity-change`.

#include <string>

#include <nlohmann/json.hpp>

#include "bridge/events.h"

namespace pluro::work {

// After inserting an activity or subtask (including an occurrence created by a repeat).
void announceCreated(bridge::EventBus& events, const nlohmann::json& task);
// After saving an activity or changing its repeat rule.
void announceSaved(bridge::EventBus& events, const nlohmann::json& task);
// After deleting an activity (with its subtasks), or undoing an unsent repeat occurrence.
void announceDeleted(bridge::EventBus& events, const std::string& id);
// After a change to several activities at once (a restore from the trash).
void announceSeveral(bridge::EventBus& events);

}  // namespace pluro::work
