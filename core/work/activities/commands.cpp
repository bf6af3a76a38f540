/*
 * Connects the interface's activity commands to the functions that carry them out. A registration
 * gives a name, the arguments, the shape of the answer and a handler; the handler decodes its JSON
 * arguments, calls a store or action function with the operation `op`, and encodes the result. An
 * empty optional becomes JSON null, while refusals travel as exceptions. registerActivityCommands
 * is the way in: it sets the priority rule and the named record shapes, then adds the commands in
 * five groups.
 */
#include "work/activities/commands.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "bridge/args.h"
#include "work/activities/actions.h"
#include "work/activities/activity_store.h"
#include "work/activities/attachments.h"
#include "work/activities/comments.h"
#include "work/activities/save.h"
#include "work/activities/trash.h"
#include "work/spaces/colors.h"
#include "work/spaces/spaces.h"
#include "work/spaces/structure.h"

namespace pluro::work {

using bridge::ArgType;
using bridge::nullable;
using bridge::optional;
using bridge::required;
using nlohmann::json;
namespace shape = bridge::shape;

namespace {

// The comment record as toJson(Comment, user) writes it: the row, then what the signed-in
// user may see and do with it.
bridge::Shape commentShape() {
  // The three shapes are built once and reused by the members of that kind. `attachmentId` admits
  // nothing but null, while `createdBy` may be text or null.
  const auto text = shape::text();
  const auto time = shape::integer();
  const auto flag = shape::boolean();
  return shape::object({{"id", text},
                        {"ownerId", text},
                        {"taskId", text},
                        {"createdBy", shape::nullable(text)},
                        {"body", text},
                        {"attachmentId", shape::null()},
                        {"createdAt", time},
                        {"updatedAt", time},
                        {"enServidor", flag},
                        {"editado", flag},
                        {"autoria", text},
                        {"puedeEditar", flag},
                        {"puedeBorrar", flag}});
}

// Has to follow toJson(Attachment) member by member: a field added there needs its entry here.
// `objectKey` and `localPath` are nullable because toJson writes them as null, never leaving them
// out.
bridge::Shape attachmentShape() {
  const auto text = shape::text();
  return shape::object({{"id", text},
                        {"ownerId", text},
                        {"taskId", text},
                        {"fileName", text},
                        {"mimeType", text},
                        {"storage", text},
                        {"sizeBytes", shape::integer()},
                        {"objectKey", shape::nullable(text)},
                        {"localPath", shape::nullable(text)},
                        {"createdAt", shape::integer()}});
}

// Lets a handler return the optional record of an action directly: a function that yields nothing
// answers null instead of an empty object.
json orNull(const std::optional<Task>& task) { return task ? toJson(*task) : json(nullptr); }

// What the service is told of an activity just created: its title and id, the names of its
// tags, space and block as the sidebar shows them, the space's colour and the priority.
json newTaskNotice(Op& op, const Task& task) {
  json tags = json::array();
  // The tags are read from the store by activity id, not from `task.tags`, so the notice carries
  // the names of the live tags actually linked, in link order.
  for (const auto& tag : tagsOfTask(op, task.id)) tags.push_back(tag.name);
  // All members start present, the unknown ones as null, and the steps below fill in what they
  // find. The receiver can therefore count on the same keys for an activity with no block or
  // priority.
  json notice = {{"title", task.text},    {"taskId", task.id}, {"tags", tags},       {"space", nullptr},
                 {"spaceColor", nullptr}, {"block", nullptr},  {"priority", nullptr}};
  if (auto space = findSpace(op.db, task.ownerId, task.spaceId)) {
    notice["space"] = space->name;
    notice["spaceColor"] = spaceColor(space->id, space->color);
  }
  if (task.blockId) {
    // Looks the block up among those of the activity's own space. insertTask checks a block only
    // by owner, so a block that this list does not hold leaves "block" null instead of failing.
    for (const auto& block : listBlocks(op, task.spaceId, task.ownerId)) {
      if (block.id == *task.blockId) notice["block"] = block.name;
    }
  }
  if (task.priority) notice["priority"] = *task.priority;
  return notice;
}

template <typename Record>
json toJsonList(const std::vector<Record>& records) {
  // Starting from an explicit array makes an empty list answer [] where a default json value would
  // answer null. The record type needs a toJson that takes the record alone, which is why comments
  // do not pass through here.
  json list = json::array();
  for (const auto& record : records) list.push_back(toJson(record));
  return list;
}

// Comment records depend on who is signed in.
json commentJson(Op& op, const std::optional<Comment>& comment) {
  // The signed-in user is looked up only when there is a comment to describe; an empty result
  // answers null without that read.
  return comment ? toJson(*comment, signedInUser(op.db)) : json(nullptr);
}

// Leaving `ownerId` out does not widen a command to all owners: the store still compares the
// yielded text with `owner_id` exactly.
std::string ownerArgument(const json& args) { return bridge::optionalText(args, "ownerId").value_or(""); }

std::int64_t cutoffArgument(const Op& op, const json& args) {
  // A given cutoff is used as it is. Without one it is derived from `op.now`, so the default and
  // the rest of the operation share one instant.
  return bridge::optionalInteger(args, "cutoff").value_or(trashCutoff(op.now));
}

// These commands follow the store functions closely: the caller names the space, owner or id, and
// may send a whole record. The read-only ones go through `read` or `readText`, those that change
// rows through `write`.
void registerStoreCommands(Commands& c) {
  // The two long lists are answered as JSON text, written as they are read.
  c.readText("listTasks", {}, shape::list(shape::record("task")),
             [](Op& op, const json&) { return listTasksText(op); });
  c.readText("listSpaceTasks", {required("spaceId", ArgType::Text), optional("ownerId", ArgType::Text)},
             shape::list(shape::record("task")), [](Op& op, const json& a) {
               return listSpaceTasksText(op, bridge::text(a, "spaceId"), ownerArgument(a));
             });
  // Takes the same arguments as listSpaceTasks but answers one object: the tag records once, and
  // columns whose tag sets are positions in that "tags" list. An activity holding the first and
  // third tag carries [0,2].
  c.readText(
      "listSpaceTasksCompact", {required("spaceId", ArgType::Text), optional("ownerId", ArgType::Text)},
      shape::object(
          {{"count", shape::integer()}, {"tags", shape::list(shape::record("tag"))}, {"columns", taskColumnsShape()}}),
      [](Op& op, const json& a) {
        return listSpaceTasksCompactText(op, bridge::text(a, "spaceId"), ownerArgument(a));
      });
  // getTask does not load tags, so this answer is no source for the activity's tag list;
  // getTaskWithTags is the function that fills it.
  c.read("getTask", {required("id", ArgType::Text)}, shape::nullable(shape::record("task")),
         [](Op& op, const json& a) { return orNull(getTask(op, bridge::text(a, "id"))); });
  c.read("getRunningTask", {}, shape::nullable(shape::record("task")),
         [](Op& op, const json&) { return orNull(getRunningTask(op)); });
  // {id} → {ownerId, spaceId}, or null.
  c.read("taskLocation", {required("id", ArgType::Text)},
         shape::nullable(shape::object({{"ownerId", shape::text()}, {"spaceId", shape::text()}})),
         [](Op& op, const json& a) -> json {
           auto location = taskLocation(op, bridge::text(a, "id"));
           if (!location) return nullptr;
           return {{"ownerId", location->first}, {"spaceId", location->second}};
         });
  c.write("insertTask", {required("task", ArgType::Object)}, shape::record("task"), [](Op& op, const json& a) {
    const Task task = taskFromJson(a.at("task"));
    // The store's insertTask does not look at the text, so a blank one is stopped here. Trimming
    // serves the test alone: " Call " passes and goes on with its spaces, "   " is refused.
    if (base::trim(task.text).empty()) throw base::CommandError("El texto de la actividad no puede estar vacío");
    return toJson(insertTask(op, task));
  });
  // A whole record saved as it is: it changes no clock, so it is its own before.
  c.write("saveTask", {required("task", ArgType::Object)}, shape::nullable(shape::record("task")),
          [](Op& op, const json& a) {
            const Task task = taskFromJson(a.at("task"));
            return orNull(saveTask(op, task, task));
          });
  // {taskId, tagIds} → the activity's live tags.
  c.write("setTaskTags", {required("taskId", ArgType::Text), required("tagIds", ArgType::Array)},
          shape::list(shape::record("tag")), [](Op& op, const json& a) {
            // This overload works from the id: it fails when no live activity has it and answers
            // the tags, not the record. Repeated ids collapse to their first use, so ["a","b","a"]
            // links a and b.
            return toJsonList(setTaskTags(op, bridge::text(a, "taskId"), bridge::textList(a.at("tagIds"), "tagIds")));
          });
  c.write("deleteTask", {required("id", ArgType::Text)}, shape::boolean(),
          [](Op& op, const json& a) { return json(deleteTask(op, bridge::text(a, "id"))); });
  // → the ids cleared.
  c.write("clearDoneTasks", {required("spaceId", ArgType::Text), optional("ownerId", ArgType::Text)},
          shape::list(shape::text()),
          [](Op& op, const json& a) { return json(clearDoneTasks(op, bridge::text(a, "spaceId"), ownerArgument(a))); });
}

// The shown space's actions: each answers the changed record with its tags, or null.
void registerActionCommands(Commands& c) {
  // `services` is captured by reference, so the object that c.services() refers to has to outlive
  // the registered handler.
  c.write(
      "addTask",
      {required("ownerId", ArgType::Text), required("spaceId", ArgType::Text), required("text", ArgType::Text),
       optional("tagIds", ArgType::Array), optional("blockId", ArgType::Text), optional("statusId", ArgType::Text),
       optional("priority", ArgType::Text), optional("dueAt", ArgType::Integer), optional("reminder", ArgType::Object)},
      shape::nullable(shape::record("task")), [&services = c.services()](Op& op, const json& a) {
        NewTask activity;
        activity.ownerId = bridge::text(a, "ownerId");
        activity.spaceId = bridge::text(a, "spaceId");
        activity.text = bridge::text(a, "text");
        // Testing for an array makes an absent or null `tagIds` mean no tags, leaving the field at
        // its default.
        if (auto tags = a.find("tagIds"); tags != a.end() && tags->is_array()) {
          activity.tagIds = bridge::textList(*tags, "tagIds");
        }
        activity.blockId = bridge::optionalText(a, "blockId");
        activity.statusId = bridge::optionalText(a, "statusId");
        activity.priority = bridge::optionalText(a, "priority");
        activity.dueAt = bridge::optionalInteger(a, "dueAt");
        // Amount and unit are taken separately, and only when they have the right type; otherwise
        // the preset keeps its own default. {"amount": 15} sets 15.0 and leaves the unit alone,
        // and even {} yields a reminder made of defaults.
        if (auto reminder = a.find("reminder"); reminder != a.end() && reminder->is_object()) {
          ReminderPreset preset;
          if (auto amount = reminder->find("amount"); amount != reminder->end() && amount->is_number()) {
            preset.amount = amount->get<double>();
          }
          if (auto unit = reminder->find("unit"); unit != reminder->end() && unit->is_string()) {
            preset.unit = unit->get<std::string>();
          }
          activity.reminder = preset;
        }
        auto created = addTask(op, activity);
        // The notice goes out only after addTask has yielded a record and only if a callback is
        // set. It is built inside the same operation, so it can read the links and names just
        // stored.
        if (created && services.noticeOfNewTask) services.noticeOfNewTask(newTaskNotice(op, *created));
        return orNull(created);
      });
  // Unlike addTask, this path sends no notice of a new activity.
  c.write("addSubtask", {required("parentId", ArgType::Text), required("text", ArgType::Text)},
          shape::nullable(shape::record("task")), [](Op& op, const json& a) {
            return orNull(addSubtask(op, bridge::text(a, "parentId"), bridge::text(a, "text")));
          });

  // Commands registered with `onActivity` receive the activity already read as `task`, so their
  // argument lists declare only what comes besides its id.
  c.onActivity(
      "editTask", {required("text", ArgType::Text)}, shape::record("task"),
      [](Op& op, const json& a, const Task& task) { return orNull(renameTask(op, task, bridge::text(a, "text"))); });
  c.onActivity("updateTaskDetails",
               {optional("text", ArgType::Text), optional("dueAt", ArgType::Integer), optional("notes", ArgType::Text),
                optional("priority", ArgType::Text)},
               shape::record("task"), [](Op& op, const json& a, const Task& task) {
                 // An absent member stays; a null due date or priority clears it.
                 TaskDetails details;
                 details.text = bridge::optionalText(a, "text");
                 // The `contains` test separates two cases that optionalInteger alone would merge:
                 // {"dueAt": null} assigns an empty value, while a missing member assigns nothing.
                 // Text and notes have no such test, so for them null counts as absent.
                 if (a.contains("dueAt")) details.dueAt = bridge::optionalInteger(a, "dueAt");
                 details.notes = bridge::optionalText(a, "notes");
                 if (a.contains("priority")) details.priority = bridge::optionalText(a, "priority");
                 return orNull(setTaskDetails(op, task, details));
               });
  c.onActivity("toggleTaskDone", {}, shape::record("task"),
               [](Op& op, const json&, const Task& task) { return orNull(toggleTaskDone(op, task)); });
  c.onActivity("toggleSubtaskDone", {}, shape::record("task"),
               [](Op& op, const json&, const Task& task) { return orNull(toggleSubtaskDone(op, task)); });
  c.onActivity("setTaskStatus", {nullable("statusId", ArgType::Text)}, shape::record("task"),
               [](Op& op, const json& a, const Task& task) {
                 return orNull(setTaskStatus(op, task, bridge::optionalText(a, "statusId")));
               });
  c.onActivity(
      "moveTask",
      {nullable("statusId", ArgType::Text), optional("position", ArgType::Number), optional("index", ArgType::Integer)},
      shape::record("task"), [](Op& op, const json& a, const Task& task) {
        // An empty position differs from 0: absent or null leaves it empty for moveTask, while a
        // given 0 arrives as a real place.
        std::optional<double> position;
        if (auto given = a.find("position"); given != a.end() && !given->is_null()) {
          position = given->get<double>();
        }
        return orNull(
            moveTask(op, task, bridge::optionalText(a, "statusId"), position, bridge::optionalInteger(a, "index")));
      });
  c.onActivity("setTaskBlock", {nullable("blockId", ArgType::Text)}, shape::record("task"),
               [](Op& op, const json& a, const Task& task) {
                 return orNull(setTaskBlock(op, task, bridge::optionalText(a, "blockId")));
               });
  c.onActivity("toggleTaskPinned", {}, shape::record("task"),
               [](Op& op, const json&, const Task& task) { return orNull(toggleTaskPinned(op, task)); });
  // The milliseconds go on as the double received, with no rounding here; the countdown below
  // takes whole milliseconds and converts first.
  c.onActivity(
      "setTaskTimer", {required("ms", ArgType::Number)}, shape::record("task"),
      [](Op& op, const json& a, const Task& task) { return orNull(setTaskTimer(op, task, a.at("ms").get<double>())); });

  // {id, ms, start?} → the record with a countdown that ends ms from now; with start, running.
  c.onActivity(
      "setTaskCountdown", {required("ms", ArgType::Number), optional("start", ArgType::Boolean)}, shape::record("task"),
      [](Op& op, const json& a, const Task& task) {
        const double ms = a.at("ms").get<double>();
        // llround has no defined result for NaN or infinity, so those become 0 before the
        // conversion. Halves round away from zero: 2.5 gives 3, and 1500.4 gives 1500.
        const std::int64_t durationMs = std::isfinite(ms) ? static_cast<std::int64_t>(std::llround(ms)) : 0;
        return orNull(setTaskCountdown(op, task, durationMs, bridge::optionalBoolean(a, "start").value_or(false)));
      });

  using ClockButton = std::optional<Task> (*)(Op&, const Task&);
  const std::pair<const char*, ClockButton> buttons[] = {
      {"startTask", &startTask},     {"pauseTask", &pauseTask}, {"resumeTask", &resumeTask},
      {"restartTask", &restartTask}, {"resetTask", &resetTask},
  };
  for (const auto& button : buttons) {
    // The pointer is copied out so that the handler captures it by value. `buttons` is local to
    // this function and is gone when the handler runs, so a reference into it would dangle.
    const ClockButton press = button.second;
    c.onActivity(button.first, {}, shape::record("task"),
                 [press](Op& op, const json&, const Task& task) { return orNull(press(op, task)); });
  }

  c.onActivity("updateTaskTags", {required("tagIds", ArgType::Array)}, shape::record("task"),
               [](Op& op, const json& a, const Task& task) {
                 // Passing the Task selects another overload than the setTaskTags command does:
                 // this one yields the changed activity record instead of a list of tags, and it
                 // is never null.
                 return toJson(setTaskTags(op, task, bridge::textList(a.at("tagIds"), "tagIds")));
               });
  // Same operation as deleteTask under the action name: the subtasks go with the activity, and
  // false means there was no live row.
  c.write("removeTask", {required("id", ArgType::Text)}, shape::boolean(),
          [](Op& op, const json& a) { return json(deleteTask(op, bridge::text(a, "id"))); });
  c.write("clearDone", {required("ownerId", ArgType::Text), required("spaceId", ArgType::Text)},
          shape::list(shape::text()), [](Op& op, const json& a) {
            // The space goes before the owner; both are strings, so swapping them would still
            // compile. The ids include the subtasks of a cleared activity even when open: done A
            // with open B gives both. The clearing announces no change, so the answer is how the
            // caller learns what to drop.
            return json(clearDoneTasks(op, bridge::text(a, "spaceId"), bridge::text(a, "ownerId")));
          });
}

// Except for the deletion and the log, the answers here pair a stored comment with the signed-in
// user, so the same row can give different permission flags to different users.
void registerCommentCommands(Commands& c) {
  // {taskId} → the live comment records, oldest first.
  c.read("listComments", {required("taskId", ArgType::Text)}, shape::list(shape::record("comment")),
         [](Op& op, const json& a) {
           // Read once before the loop, so the whole list is judged for the same user and costs
           // one lookup, not one per comment.
           const auto user = signedInUser(op.db);
           json list = json::array();
           for (const auto& comment : listComments(op, bridge::text(a, "taskId")))
             list.push_back(toJson(comment, user));
           return list;
         });
  // {id, ownerId, taskId, body} → the new comment record; null for an empty body.
  c.write("insertComment",
          {required("id", ArgType::Text), required("ownerId", ArgType::Text), required("taskId", ArgType::Text),
           required("body", ArgType::Text)},
          shape::nullable(shape::record("comment")), [](Op& op, const json& a) {
            // Both ids are read into locals first because C++ does not fix the order in which call
            // arguments are evaluated. This way a bad `id` is reported before a bad `taskId`, and
            // both before the body is read.
            const std::string id = bridge::id(a, "id");
            const std::string taskId = bridge::id(a, "taskId");
            return commentJson(op, insertComment(op, id, bridge::text(a, "ownerId"), taskId, bridge::text(a, "body")));
          });
  // {taskId, body} → the new comment record, with a new id and the activity's owner; null
  // for an empty body.
  c.write("addComment", {required("taskId", ArgType::Text), required("body", ArgType::Text)},
          shape::nullable(shape::record("comment")), [](Op& op, const json& a) {
            return commentJson(op, addComment(op, bridge::id(a, "taskId"), bridge::text(a, "body")));
          });
  // {id, body} → the saved comment record; null for an empty body (nothing written).
  c.write("saveComment", {required("id", ArgType::Text), required("body", ArgType::Text)},
          shape::nullable(shape::record("comment")), [](Op& op, const json& a) {
            return commentJson(op, editComment(op, bridge::id(a, "id"), bridge::text(a, "body")));
          });
  // {id} → true once the comment is soft-deleted.
  c.write("deleteComment", {required("id", ArgType::Text)}, shape::boolean(), [](Op& op, const json& a) {
    // The function's return value is not used: true is answered whenever it returns, so a refusal
    // can reach the caller only as an exception.
    deleteComment(op, bridge::id(a, "id"));
    return json(true);
  });
  // {taskId} → the activity log (see activityLog).
  c.read("activityLog", {required("taskId", ArgType::Text)},
         shape::list(shape::object({{"tipo", shape::text()},
                                    {"at", shape::integer()},
                                    shape::optional("comment", shape::record("comment")),
                                    shape::optional("attachmentId", shape::text()),
                                    shape::optional("fileName", shape::text()),
                                    shape::optional("day", shape::text()),
                                    shape::optional("totalMs", shape::integer()),
                                    shape::optional("sessions", shape::list(shape::record("session")))})),
         [](Op& op, const json& a) { return activityLog(op, bridge::id(a, "taskId")); });
}

// Only the rows are handled by these commands. Copying a file in comes before insertAttachment,
// and deleting the copy comes after removeAttachment.
void registerAttachmentCommands(Commands& c) {
  // {taskId} → the live attachment records, oldest first.
  c.read("listAttachments", {required("taskId", ArgType::Text)}, shape::list(shape::record("attachment")),
         [](Op& op, const json& a) { return toJsonList(listAttachments(op, bridge::id(a, "taskId"))); });
  // {id, ownerId, taskId, fileName, mimeType, localPath} → the new record, stored 'local'.
  c.write(
      "insertAttachment",
      {required("id", ArgType::Text), required("ownerId", ArgType::Text), required("taskId", ArgType::Text),
       required("fileName", ArgType::Text), required("mimeType", ArgType::Text), nullable("localPath", ArgType::Text)},
      shape::record("attachment"), [](Op& op, const json& a) {
        // Storage, size, object key and creation time are not set here because insertAttachment
        // decides them and returns them in the record answered.
        Attachment attachment;
        attachment.id = bridge::id(a, "id");
        attachment.ownerId = bridge::text(a, "ownerId");
        attachment.taskId = bridge::id(a, "taskId");
        attachment.fileName = bridge::text(a, "fileName");
        attachment.mimeType = bridge::text(a, "mimeType");
        attachment.localPath = bridge::optionalText(a, "localPath");
        return toJson(insertAttachment(op, attachment));
      });
  // {id} → the removed record (its local copy is for the caller to delete); null when none.
  c.write("removeAttachment", {required("id", ArgType::Text)}, shape::nullable(shape::record("attachment")),
          [](Op& op, const json& a) {
            // The answer is the caller's last chance to learn `localPath`: once the row is
            // tombstoned, the attachment reads no longer find it.
            auto removed = removeAttachment(op, bridge::id(a, "id"));
            return removed ? toJson(*removed) : json(nullptr);
          });
}

void registerTrashCommands(Commands& c) {
  c.read("listTrash", {optional("cutoff", ArgType::Integer)},
         shape::list(shape::object({{"task", shape::record("task")},
                                    {"deletedAt", shape::integer()},
                                    {"spaceName", shape::text()},
                                    {"subtasks", shape::integer()},
                                    {"daysLeft", shape::integer()}})),
         [](Op& op, const json& a) {
           json items = json::array();
           // Each item is encoded against `op.now`, the same instant a default cutoff comes from,
           // so the selection and the time-dependent members agree.
           for (const auto& item : listTrash(op, cutoffArgument(op, a))) items.push_back(toJson(item, op.now));
           return items;
         });
  c.write("restoreTask", {required("id", ArgType::Text)}, shape::boolean(),
          [](Op& op, const json& a) { return json(restoreTask(op, bridge::text(a, "id"))); });
  c.write("purgeTask", {required("id", ArgType::Text)}, shape::boolean(),
          [](Op& op, const json& a) { return json(purgeTask(op, bridge::text(a, "id"))); });
  // Uses the same cutoff rule as listTrash. A caller that lists with its own cutoff has to pass it
  // here as well, or the two commands work with different limits.
  c.write("purgeExpired", {optional("cutoff", ArgType::Integer)}, shape::integer(),
          [](Op& op, const json& a) { return json(purgeExpired(op, cutoffArgument(op, a))); });
  // {ids} → {stillListed}.
  c.write("deleteForGood", {required("ids", ArgType::Array)}, shape::object({{"stillListed", shape::boolean()}}),
          [](Op& op, const json& a) {
            // The double braces matter: they make an object with one member, whereas single braces
            // around the name and value would make a two-element array.
            return json{{"stillListed", deleteForGood(op, bridge::textList(a.at("ids"), "ids"))}};
          });
}

}  // namespace

// The rule and the three record shapes come before the groups that use them. The names given to
// `record` have to match those in shape::record("...") exactly.
void registerActivityCommands(Commands& commands) {
  // Every priority a command receives, alone or in an activity record.
  commands.memberRule("priority", [](std::string_view, const json& value) -> std::optional<std::string> {
    // Returning nothing means the value is accepted. Anything but a string passes, which lets null
    // through to clear a priority; checking the type is left to the argument's declaration.
    if (!value.is_string()) return std::nullopt;
    const auto& given = value.get_ref<const std::string&>();
    // The comparison is exact, with no trimming or change of case, so a known priority written
    // with a different capital is refused with the message below.
    if (std::find(priorities().begin(), priorities().end(), given) != priorities().end()) return std::nullopt;
    return "Prioridad desconocida: " + given;
  });
  commands.record("task", taskShape());
  commands.record("comment", commentShape());
  commands.record("attachment", attachmentShape());
  registerStoreCommands(commands);
  registerActionCommands(commands);
  registerCommentCommands(commands);
  registerAttachmentCommands(commands);
  registerTrashCommands(commands);
}

}  // namespace pluro::work
