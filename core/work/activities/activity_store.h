#pragma once
// Store operations of activities and subtasks: reading them with their tags (set-based: a
// fixed number of queries whatever the number of activities), inserting, saving, tag
// links, deleting and clearing. Announces activity changes where a view must follow.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/registry.h"
#include "work/activities/records.h"
#include "work/context.h"

namespace pluro::work {

// The tables whose rows belong to one activity (by owner and task_id) and are deleted and
// restored with it. Attachments are not among them: they follow the activity row through
// the foreign-key cascade when it is removed for good.
inline constexpr std::array<const char*, 4> kTaskChildTables = {"task_tags", "task_reminders", "task_sessions",
                                                                "task_comments"};

// Every live activity and subtask of all spaces, newest created first, with tags.
std::vector<Task> listTasks(Op& op);
// The live activities and subtasks of one space and owner, newest first, with tags.
std::vector<Task> listSpaceTasks(Op& op, const std::string& spaceId, const std::string& ownerId);
// The same two lists as JSON text, written as the rows are read without keeping the records:
// what makes a ten-thousand-activity space quick to answer.
bridge::JsonText listTasksText(Op& op);
bridge::JsonText listSpaceTasksText(Op& op, const std::string& spaceId, const std::string& ownerId);
// The same activities as listSpaceTasksText in the compact form (member names once, tags once,
// one array of values per activity); the interface rebuilds the records from it.
bridge::JsonText listSpaceTasksCompactText(Op& op, const std::string& spaceId, const std::string& ownerId);
// The live activity with that id, without tags; nothing when there is none.
std::optional<Task> getTask(Op& op, const std::string& id);
// The live activity with that id with its tags, as the views hold it; nothing when none.
std::optional<Task> getTaskWithTags(Op& op, const std::string& id);
// The live, open activity whose clock runs and started most recently.
std::optional<Task> getRunningTask(Op& op);
// Owner and space of a live activity.
std::optional<std::pair<std::string, std::string>> taskLocation(Op& op, const std::string& id);
// The live tags of an activity, in the order their links were stored.
std::vector<Tag> tagsOfTask(Op& op, const std::string& taskId);

// Inserts every field of the record (created_at = updated_at = now; no rule for a subtask),
// links its tags, announces `creada`. Yields the stored record.
Task insertTask(Op& op, Task task);
// Writes the record's changeable fields over the stored row `stored` (never space, owner,
// parent, author or creation time), with `rule` as its repeat rule. Yields the saved record.
// Announces nothing: saveTask is the path that saves an activity.
Task writeTaskRow(Op& op, const Task& stored, const Task& task, const std::optional<std::string>& rule);
// Makes the live tag links of the activity equal to `tagIds` (removed links soft-deleted,
// old ones revived, new ones inserted), with one time.
void setTaskTagLinks(Op& op, const std::string& taskId, const std::string& ownerId,
                     const std::vector<std::string>& tagIds);
// The same for the live activity with that id, which must exist ("La actividad no existe");
// yields its live tags afterwards.
std::vector<Tag> setTaskTags(Op& op, const std::string& taskId, const std::vector<std::string>& tagIds);
// Soft-deletes the activity with its subtasks and their links, reminders, sessions and
// comments, all at one instant; announces `borrada`. False when there was no live row.
bool deleteTask(Op& op, const std::string& id);
// Soft-deletes every done top-level activity of the space with all its subtasks and their
// child rows, at one instant. Yields the ids cleared.
std::vector<std::string> clearDoneTasks(Op& op, const std::string& spaceId, const std::string& ownerId);

}  // namespace pluro::work
