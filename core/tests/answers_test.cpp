// The answers the bridge describes are the answers the commands give: every record's
// described shape fits what its writer writes, and every command's answer, called for real
// on a populated store, fits the shape its declaration states.

#include <gtest/gtest.h>

#include <set>

#include "attendance/records.h"
#include "bridge/describe.h"
#include "schedule/records.h"
#include "work/activities/attachments.h"
#include "work/activities/comments.h"
#include "work/activities/records.h"
#include "work/planning/reminder_store.h"
#include "work/spaces/records.h"
#include "work/time/sessions.h"
#include "work_fixture.h"

namespace pluro {
namespace {

using bridge::RecordShapes;
using bridge::Shape;
using bridge::shapeMismatch;
namespace shape = bridge::shape;
using json = nlohmann::json;

// One value that fits is varied one member at a time, and each variant is checked against the
// exact message, path included. The checks after the table cover shapes that the task shape does
// not use.
TEST(AnswerShapes, AMismatchNamesWhereTheValueDepartsFromTheShape) {
  // A shape refers to a record by name only, and this table is where the name is looked up during
  // the comparison.
  const RecordShapes records = {
      {"tag", shape::object({{"name", shape::text()}})},
  };
  // Two kinds of absence are told apart here: dueAt has to be present but may be null, while
  // counts may be left out altogether.
  const Shape task = shape::object({{"id", shape::text()},
                                    {"dueAt", shape::nullable(shape::integer())},
                                    {"position", shape::number()},
                                    {"tags", shape::list(shape::record("tag"))},
                                    shape::optional("counts", shape::map(shape::integer()))});
  // The inner braces of tags make a list holding one object. The optional counts is left out, so
  // the unchanged value also proves that leaving it out is accepted.
  const json fits = {{"id", "a"}, {"dueAt", nullptr}, {"position", 1.5}, {"tags", {{{"name", "x"}}}}};
  struct Case {
    const char* change;
    json value;
    const char* expected;  // empty: it fits
  };
  // Works on a copy, so no case inherits the change of another. A key that fits lacks, such as
  // extra, is added; one it has is replaced.
  auto with = [&](const char* key, json value) {
    json changed = fits;
    changed[key] = std::move(value);
    return changed;
  };
  // A missing member needs its own value, because with() can set a key but not take one away.
  json withoutId = fits;
  withoutId.erase("id");
  // The path starts at "answer" and grows with a dot for a member and brackets for a list index or
  // a map key, as in answer.tags[0].name. A whole number fits a number, but 1.5 does not fit an
  // integer.
  const std::vector<Case> cases = {
      {"nothing", fits, ""},
      {"a whole number where any number fits", with("position", 2), ""},
      {"an optional member present", with("counts", {{"a", 1}}), ""},
      {"a text where a number belongs", with("dueAt", "mañana"), "answer.dueAt: is text, not integer"},
      {"a fraction where a whole number belongs", with("dueAt", 1.5), "answer.dueAt: is number, not integer"},
      {"null where it is not admitted", with("id", nullptr), "answer.id: is null, not text"},
      {"a required member left out", withoutId, "answer.id: is missing"},
      {"a member the shape does not have", with("extra", true), "answer.extra: is not in the shape"},
      {"a record inside a list", with("tags", {{{"name", 3}}}), "answer.tags[0].name: is integer, not text"},
      {"a member of a map", with("counts", {{"a", "b"}}), "answer.counts[a]: is text, not integer"},
      {"the whole answer null", nullptr, "answer: is null, not object"},
  };
  for (const auto& c : cases) {
    // No mismatch comes back as an empty optional, which value_or turns into the empty text that
    // marks a fitting case.
    EXPECT_EQ(shapeMismatch(task, c.value, records).value_or(""), c.expected) << c.change;
  }
  // A name without a record is reported as a mismatch of its own, so a misspelt reference cannot
  // pass as a fit.
  EXPECT_EQ(shapeMismatch(shape::record("person"), json::object(), records).value_or(""),
            "answer: refers to the unknown record person");
  EXPECT_EQ(shapeMismatch(shape::null(), 0, records).value_or(""), "answer: is integer, not null");
  // The any shape accepts nested content too, here an object with a list that mixes a number and a
  // text.
  EXPECT_FALSE(shapeMismatch(shape::any(), {{"anything", {1, "two"}}}, records));
}

// The shape comes from the type of the member pointer alone, with no value at hand. A
// std::optional makes a member nullable, not optional: its key still has to be written, with null
// when it is empty.
TEST(AnswerShapes, AFieldTablesMemberTypeGivesItsJsonKind) {
  struct Row {
    std::string text;
    std::optional<std::string> optionalText;
    bool flag = false;
    std::int64_t count = 0;
    std::optional<std::int64_t> time;
    double position = 0;
  };
  const RecordShapes none;
  const Shape row = shape::object({{"text", bridge::shapeOfMember(&Row::text)},
                                   {"optionalText", bridge::shapeOfMember(&Row::optionalText)},
                                   {"flag", bridge::shapeOfMember(&Row::flag)},
                                   {"count", bridge::shapeOfMember(&Row::count)},
                                   {"time", bridge::shapeOfMember(&Row::time)},
                                   {"position", bridge::shapeOfMember(&Row::position)}});
  // Both sides are parsed into the same json type, so the order of keys in the text does not
  // count. The members are a list, so their order does, and it follows the order given above.
  EXPECT_EQ(json::parse(bridge::describeShape(row).dump()), json::parse(R"({"type":"object","nullable":false,"members":[
              {"name":"text","optional":false,"type":"text","nullable":false},
              {"name":"optionalText","optional":false,"type":"text","nullable":true},
              {"name":"flag","optional":false,"type":"boolean","nullable":false},
              {"name":"count","optional":false,"type":"integer","nullable":false},
              {"name":"time","optional":false,"type":"integer","nullable":true},
              {"name":"position","optional":false,"type":"number","nullable":false}]})"));
}

// Commands are checked through answered(), which also notes their names, and writers through
// expectRecord(), which needs no command. The last test compares the noted names with the registry
// to find commands that were not called.
class Answers : public testing::WorkFixture {
 protected:
  const RecordShapes& records() { return core_.registry().records(); }

  // Calls the command, expects success and an answer that fits its declared shape.
  json answered(const std::string& name, json args = json::object()) {
    // The command runs first and its declaration is looked up afterwards by the same name, so the
    // shape compared is the one the registry holds for it.
    const json value = call(name, std::move(args));
    const bridge::Command* command = core_.registry().find(name);
    // An ASSERT macro returns without a value and cannot be used in a function that returns json,
    // so the failure is recorded here and the if below keeps the null pointer from being followed.
    EXPECT_NE(command, nullptr) << name;
    if (command) {
      const auto problem = shapeMismatch(command->answer, value, records());
      EXPECT_FALSE(problem) << name << ": " << problem.value_or("") << "\n" << value.dump();
      // Noted even when the shape did not fit, so one wrong answer is not reported a second time
      // as a command left out.
      called_.insert(name);
    }
    return value;
  }

  // The value fits the named record.
  void expectRecord(const char* record, const json& value, const char* sample) {
    // The sample's name only serves the failure message, where it tells which of several values of
    // one record failed.
    const auto problem = shapeMismatch(shape::record(record), value, records());
    EXPECT_FALSE(problem) << record << " (" << sample << "): " << problem.value_or("") << "\n" << value.dump();
  }

  // GoogleTest builds a new fixture for each test, so this starts empty every time: the calls and
  // the search for missed commands have to stay in the same test.
  std::set<std::string> called_;
};

TEST_F(Answers, EveryCommandIsDescribedWithAnAnswerWhoseRecordsAreDescribedToo) {
  const auto description = bridge::describe(core_.registry(), "test");
  // Stops the test when there are no commands; otherwise the loops below would have nothing to
  // check and pass.
  ASSERT_FALSE(description.at("commands").empty());
  for (const auto& command : description.at("commands")) {
    EXPECT_TRUE(command.contains("answer") && command.at("answer").contains("type")) << command.at("name");
  }
  for (const bridge::Command* command : core_.registry().commands()) {
    // Looks for record names an answer mentions that the table lacks. Comparing with an empty list
    // makes a failure print the names themselves.
    EXPECT_EQ(bridge::unresolvedRecords(command->answer, records()), std::vector<std::string>{}) << command->name;
  }
  for (const auto& [name, record] : records()) {
    EXPECT_EQ(description.at("records").at(name).at("type"), "object") << name;
    std::set<std::string> members;
    for (const auto& member : record.members)
      EXPECT_TRUE(members.insert(member.name).second) << name << "." << member.name;
  }
}

TEST_F(Answers, RecordShapesFitWhatTheWritersWriteFullOrEmpty) {
  // Every optional member set, so each nullable member is also seen with its value.
  work::Task task;
  // Values differ from member to member where they can, which makes the dumped record easy to read
  // against the shape when a check fails.
  task.id = "t1";
  task.ownerId = "o";
  task.text = "Informe";
  task.done = true;
  task.startedAt = 1;
  task.finishedAt = 2;
  task.elapsedMs = 3;
  task.runningSince = 4;
  task.statusId = "s";
  task.blockId = "b";
  task.parentId = "p";
  task.dueAt = 5;
  task.repeat = "day:1";
  task.notes = "n";
  task.priority = "high";
  task.pinned = true;
  task.position = 1.5;
  task.timerMs = 6;
  task.createdBy = "u";
  task.tags = {{"g", "o", "sp", "Urgente", "#ff0000"}};
  task.createdAt = 7;
  task.updatedAt = 8;
  // The second sample is a default Task, so its optional members are seen as null. Its empty id is
  // also what tells the two apart in the messages.
  for (const work::Task& sample : {task, work::Task{}}) {
    const char* which = sample.id.empty() ? "empty" : "full";
    expectRecord("task", work::toJson(sample), which);
    // A task has two writers, one that builds a json value and one that appends text to a string.
    // Both are held to the same shape, and parsing also proves that the appended text is valid
    // JSON.
    std::string text;
    work::appendJson(text, sample);
    expectRecord("task", json::parse(text), which);
  }

  // These records are filled by position, so a field inserted in the middle of a type shifts the
  // values after it and has to be added here too.
  expectRecord("space", work::toJson(work::Space{"s", "o", "Trabajo", "star", "#ff0000"}), "full");
  expectRecord("space", work::toJson(work::Space{}), "empty");
  expectRecord("block", work::toJson(work::Block{"b", "o", "s", "Mañana", "#ff0000"}), "full");
  expectRecord("status", work::toJson(work::Status{"st", "o", "s", "Hecho", "#ff0000", true}), "full");
  expectRecord("tag", work::toJson(work::Tag{"g", "o", "s", "Urgente", "#ff0000"}), "full");

  const work::Comment comment{"c", "o", "t", "u", "Hola", 1, 2, true};
  // The second argument stands for the person reading: the same "u" that the comment carries, and
  // below nobody at all.
  expectRecord("comment", work::toJson(comment, std::string("u")), "full, own");
  expectRecord("comment", work::toJson(work::Comment{}, std::nullopt), "empty, signed out");
  expectRecord("attachment",
               work::toJson(work::Attachment{"a", "o", "t", "f.txt", "text/plain", "cloud", 9, "k", "/p", 1}), "full");
  expectRecord("attachment", work::toJson(work::Attachment{}), "empty");
  // One session with its end and one without, so that member is seen both as a number and as null.
  expectRecord("session", work::toJson(work::Session{"x", "t", 1, 2}), "closed");
  expectRecord("session", work::toJson(work::Session{"x", "t", 1, std::nullopt}), "running");
  expectRecord("reminder", work::toJson(work::Reminder{"r", "t", 2, "hour", "email", 5}), "resolved");
  expectRecord("reminder", work::toJson(work::Reminder{}), "unresolved");
  expectRecord("attendanceSession", attendance::toJson(attendance::AttendanceSession{"a", 1, 2}), "closed");
  expectRecord("attendanceSession", attendance::toJson(attendance::AttendanceSession{"a", 1, std::nullopt}), "open");
  // Minutes count from midnight: 540 to 600 is 09:00 to 10:00.
  const schedule::Slot slot{"sl", "bl", 0, 540, 600};
  expectRecord("scheduleSlot", schedule::toJson(slot), "full");
  expectRecord("scheduleBlock", schedule::toJson(schedule::Block{"bl", "Mañana", "#ff0000", "star", {slot}}), "full");
  expectRecord("scheduleBlock", schedule::toJson(schedule::Block{}), "empty");
}

// Each command called once or more on a store that holds something of everything, each answer
// held to its declaration. The session's commands need the service and are left to its tests.
TEST_F(Answers, EveryCommandsAnswerFitsItsDeclaredShape) {
  const std::string own;
  // The space comes first because nearly everything below is created inside it and refers to its
  // id.
  const json space = answered("createSpace", {{"name", "Trabajo"}});
  const std::string spaceId = space.at("id");
  const json inSpace = {{"ownerId", own}, {"spaceId", spaceId}};
  // Takes base by value, so shared arguments such as inSpace and id stay unchanged. A key present
  // in both takes its value from more.
  auto with = [](json base, const json& more) {
    base.update(more);
    return base;
  };
  // Kept as a text because the updates below send it back as their color.
  const std::string color = answered("paletteColor", {{"n", 2}});
  answered("autoColor", {{"id", spaceId}});
  answered("spaceColor", {{"id", spaceId}, {"color", nullptr}});
  answered("setSpaceIcon", with(inSpace, {{"icon", "star"}}));
  answered("setSpaceColor", with(inSpace, {{"color", color}}));
  answered("renameSpace", with(inSpace, {{"name", "Oficina"}}));
  answered("seedStatuses", {{"spaceId", spaceId}});
  const json tag = answered("createTag", with(inSpace, {{"name", "Urgente"}}));
  const json status = answered("createStatus", with(inSpace, {{"name", "Revisión"}}));
  const json block = answered("createBlock", with(inSpace, {{"name", "Mañana"}}));
  // A second block gives the first one something to pass when it is moved down below.
  answered("createBlock", with(inSpace, {{"name", "Tarde"}}));
  answered("updateTag", {{"id", tag.at("id")}, {"name", "Urgentísimo"}, {"color", color}});
  answered("updateStatus", {{"ownerId", own}, {"id", status.at("id")}, {"name", "Revisada"}, {"color", color}});
  answered("editBlock", {{"id", block.at("id")}, {"name", "Mañanas"}, {"color", color}});
  for (const char* list : {"listTags", "listStatuses", "listBlocks"}) answered(list, {{"spaceId", spaceId}});
  for (const char* list : {"listSpaces", "listAllTags", "listAllStatuses", "listAllBlocks"}) answered(list);
  answered("moveStatus", with(inSpace, {{"id", status.at("id")}, {"direction", "up"}}));
  answered("moveBlock", with(inSpace, {{"id", block.at("id")}, {"direction", "down"}}));
  answered("moveSpace", {{"spaceId", spaceId}, {"direction", "up"}});

  // A fixed 24 hours in milliseconds, good for distances from now() but not for finding local
  // midnights.
  const std::int64_t day = 86'400'000;
  // Tag, block, status, priority, due date and reminder are all set, so the answers that carry
  // this task show values in members that would otherwise be null or empty.
  const json task = answered("addTask", with(inSpace, {{"text", "Informe"},
                                                       {"tagIds", {tag.at("id")}},
                                                       {"blockId", block.at("id")},
                                                       {"statusId", status.at("id")},
                                                       {"priority", "high"},
                                                       {"dueAt", now() + day},
                                                       {"reminder", {{"amount", 1}, {"unit", "hour"}}}}));
  const std::string taskId = task.at("id");
  const json id = {{"id", taskId}};
  const json subtask = answered("addSubtask", {{"parentId", taskId}, {"text", "Parte"}});
  // An empty list fits whatever its elements should look like, so the search has to find something
  // for the check to mean anything.
  EXPECT_FALSE(answered("searchTasks", {{"query", "parte"}, {"limit", 5}}).empty());
  answered("countPending");
  answered("countSpaceTasks", inSpace);
  // Asked once before startTask and again in the loop right after it, so the answer is seen
  // without and with a running task. The order of the loop matters: read, start, ask, pause,
  // resume.
  answered("getRunningTask");
  for (const char* read : {"getTask", "taskLocation", "startTask", "getRunningTask", "pauseTask", "resumeTask"}) {
    answered(read, id);
  }
  answered("stopAt", {{"taskId", taskId}, {"workedMs", 1000}});
  answered("restartTask", id);
  answered("resetTask", id);
  answered("setTaskCountdown", with(id, {{"ms", 60000}, {"start", true}}));
  answered("openSession", {{"taskId", taskId}, {"ownerId", own}, {"start", now()}});
  answered("closeSessions", {{"taskId", taskId}, {"end", now() + 1}});
  answered("listSessions");
  answered("listTaskSessions", {{"taskId", taskId}});
  answered("sessionsByDay", {{"taskId", taskId}});
  answered("lastActivityBetween", {{"from", 0}, {"to", now() + day}});
  // The same question on a window that ends at 1, long before the session just opened, to get the
  // answer for a stretch without activity.
  answered("lastActivityBetween", {{"from", 0}, {"to", 1}});
  answered("editTask", with(id, {{"text", "Informe final"}}));
  answered("updateTaskDetails", with(id, {{"notes", "Con anexos"}, {"dueAt", now() + 2 * day}}));
  answered("toggleTaskPinned", id);
  answered("setTaskTimer", with(id, {{"ms", 60000}}));
  // The status and the block are taken away with null; the status is given back right after, so
  // both directions are answered.
  answered("moveTask", with(id, {{"statusId", nullptr}, {"index", 0}}));
  answered("setTaskStatus", with(id, {{"statusId", status.at("id")}}));
  answered("setTaskBlock", with(id, {{"blockId", nullptr}}));
  answered("updateTaskTags", with(id, {{"tagIds", {tag.at("id")}}}));
  answered("setTaskTags", {{"taskId", taskId}, {"tagIds", {tag.at("id")}}});
  // No task has this id. The call still has to succeed, and the answer for a task that is not
  // found has to fit the declared shape as well.
  answered("editTask", {{"id", "00000000-0000-4000-8000-0000000000ff"}, {"text", "nadie"}});

  // Amount, unit and channel together pick out a reminder, so adding and removing share this one
  // object.
  const json reminderKey = {{"amount", 2}, {"unit", "day"}, {"channel", "native"}};
  answered("addReminder", with(reminderKey, {{"taskId", taskId}, {"dueAt", now() + 2 * day}}));
  answered("addTaskReminder", with(id, {{"amount", 3}, {"unit", "hour"}, {"channel", "native"}}));
  answered("listReminders");
  answered("upcomingNativeReminders");
  // With dueAt null the reminders lose the date they are reckoned from. This runs before the
  // removals, while there still are reminders to go through.
  answered("reresolveReminders", {{"taskId", taskId}, {"dueAt", nullptr}});
  answered("removeTaskReminder", with(id, {{"amount", 3}, {"unit", "hour"}, {"channel", "native"}}));
  answered("removeReminder", with(reminderKey, {{"taskId", taskId}}));
  answered("resolveRemindAt", {{"dueAt", now()}, {"amount", 1}, {"unit", "hour"}});
  // The same reminder without a due date, so the answer is checked with and without a moment to
  // reckon from.
  answered("resolveRemindAt", {{"dueAt", nullptr}, {"amount", 1}, {"unit", "hour"}});

  // A counted rule, a named one and a text that is no rule: the last one also has to be answered,
  // not refused.
  for (const char* text : {"week:2", "weekdays", "nonsense"}) answered("parseRepeat", {{"text", text}});
  answered("formatRepeat", {{"rule", {{"kind", "every"}, {"unit", "week"}, {"count", 2}}}});
  answered("nextOccurrence", {{"dueAt", now()}, {"rule", "day:1"}});
  answered("nextOccurrence", {{"dueAt", now()}, {"rule", nullptr}});
  answered("occurrencesBetween", {{"dueAt", now()}, {"rule", "day:1"}, {"from", now()}, {"to", now() + 3 * day}});
  answered("withTime", {{"dueAt", now()}, {"minutes", 60}});
  answered("onDay", {{"dueAt", nullptr}, {"year", 2024}, {"month", 3}, {"day", 1}});
  answered("setTaskRepeat", {{"id", taskId}, {"rule", "day:1"}});
  answered("setTaskRepetition", {{"id", taskId}, {"rule", "week:1"}});
  answered("rescheduleTasks", {{"ids", {taskId}}, {"day", now() + day}});

  const json comment = answered("addComment", {{"taskId", taskId}, {"body", "Hola"}});
  // Here the caller supplies the id, whereas addComment above answers with the id to use from then
  // on.
  answered("insertComment",
           {{"id", "00000000-0000-4000-8000-0000000000c1"}, {"ownerId", own}, {"taskId", taskId}, {"body", "Otra"}});
  answered("saveComment", {{"id", comment.at("id")}, {"body", "Hola de nuevo"}});
  answered("listComments", {{"taskId", taskId}});
  const json attachment = answered("insertAttachment", {{"id", "00000000-0000-4000-8000-0000000000a1"},
                                                        {"ownerId", own},
                                                        {"taskId", taskId},
                                                        {"fileName", "acta.txt"},
                                                        {"mimeType", "text/plain"},
                                                        {"localPath", nullptr}});
  answered("listAttachments", {{"taskId", taskId}});
  answered("toggleTaskDone", id);
  answered("toggleSubtaskDone", {{"id", subtask.at("id")}});
  answered("activityLog", {{"taskId", taskId}});
  // The attachment and the comment are removed only now, after they have been listed and the
  // activity log has been read with both in place.
  answered("removeAttachment", {{"id", attachment.at("id")}});
  answered("deleteComment", {{"id", comment.at("id")}});

  for (const char* list : {"listTasks", "listSpaceTasks", "listSpaceTasksCompact"}) {
    // listTasks goes without arguments, while the other two need the space.
    answered(list, list == std::string("listTasks") ? json::object() : json{{"spaceId", spaceId}});
  }
  answered("agendaRange", {{"from", now() - 7 * day}, {"to", now() + 30 * day}, {"includeDone", true}});
  answered("reportSeries", {{"days", 7}});
  answered("reportSeries", {{"days", 90}, {"spaceId", spaceId}, {"ownerId", own}});

  // The day and the week are read while the session is still open, then again for the week once it
  // is closed.
  const json open = answered("checkIn");
  answered("attendanceToday");
  answered("attendanceWeek");
  advance(17 * 3'600'000);  // long enough to be an anomaly
  answered("checkOut");
  // A second check-out with no session left to close, so that answer is held to the shape too.
  answered("checkOut");
  answered("attendanceWeek", {{"from", now()}});
  answered("listAttendance");
  answered("proposeCheckOut", {{"id", open.at("id")}});
  // The clock has moved 17 hours since the check-in, so an hour before now() leaves a session of
  // 16 hours.
  answered("adjustCheckOut", {{"id", open.at("id")}, {"checkOutAt", now() - 3'600'000}});
  answered("lastActivityOnDayOf", {{"dayAt", now()}});
  answered("suggestStaleCheckOut");
  answered("resolveStaleSession", {{"checkOutAt", now()}});

  // The answer is the new id itself, not a record, and so is the one for the slot below; both go
  // straight into later arguments.
  const json scheduleBlockId = answered("crearBloque", {{"name", "Foco"}, {"color", nullptr}});
  const json slotId =
      answered("crearFranja", {{"blockId", scheduleBlockId}, {"day", 0}, {"startMinute", 540}, {"endMinute", 600}});
  // Moves the slot to another day and stretches it from 60 to 120 minutes, 540 to 660.
  answered("guardarFranja",
           {{"id", slotId}, {"blockId", scheduleBlockId}, {"day", 1}, {"startMinute", 540}, {"endMinute", 660}});
  answered("guardarBloque", {{"id", scheduleBlockId}, {"name", "Foco profundo"}, {"icon", "star"}});
  // Block and slots travel in one nested value without ids; 480 to 510 is 08:00 to 08:30.
  answered("saveScheduleBlock",
           {{"block", {{"name", "Correo"}, {"slots", {{{"day", 2}, {"startMinute", 480}, {"endMinute", 510}}}}}}});
  answered("listSchedule");
  answered("scheduleWeek");
  answered("scheduleToday");
  // The slot goes before its block, so each removal still finds what it names.
  answered("borrarFranja", {{"id", slotId}});
  answered("borrarBloque", {{"id", scheduleBlockId}});

  answered("getProfile");
  answered("saveProfile",
           {{"name", "Ana"}, {"email", "ana@example.com"}, {"avatar", "data:image/png;base64,iVBORw0KGgo="}});
  // Read again after saving, so the profile is checked both before and after it has been filled
  // in.
  answered("getProfile");
  answered("listPeople");
  answered("setLanguage", {{"language", "en"}});
  answered("getLanguage");

  const json backup = answered("exportBackup");
  // The exported answer is the very text the import takes, so the backup goes back into the store
  // it came from.
  answered("importBackup", {{"text", backup}});
  answered("exportCalendar");

  // Store operations with whole records, and the trash.
  json ownSpace = space;
  // A copy of the created record under an id of its own, so inserting it does not clash with the
  // original. Blocks, statuses, tags and tasks below follow the same pattern.
  ownSpace["id"] = "00000000-0000-4000-8000-0000000000e1";
  answered("insertSpace", {{"space", ownSpace}, {"position", 5}});
  answered("saveSpace", {{"space", ownSpace}});
  answered("reorderSpaces", {{"ids", {spaceId, ownSpace.at("id")}}});
  json ownBlock = block;
  ownBlock["id"] = "00000000-0000-4000-8000-0000000000e2";
  answered("insertBlock", {{"block", ownBlock}, {"position", 5}});
  answered("saveBlock", {{"block", ownBlock}});
  answered("reorderBlocks", {{"ids", {ownBlock.at("id"), block.at("id")}}});
  json ownStatus = status;
  ownStatus["id"] = "00000000-0000-4000-8000-0000000000e3";
  answered("insertStatus", {{"status", ownStatus}, {"position", 5}});
  answered("saveStatus", {{"status", ownStatus}});
  answered("reorderStatuses", {{"ownerId", own}, {"ids", {ownStatus.at("id"), status.at("id")}}});
  json ownTag = tag;
  ownTag["id"] = "00000000-0000-4000-8000-0000000000e4";
  answered("insertTag", {{"tag", ownTag}});
  answered("saveTag", {{"tag", ownTag}});
  // Read afresh instead of reusing the first answer, so the copy carries the changes made to the
  // task since it was added.
  json copy = answered("getTask", id);
  copy["id"] = "00000000-0000-4000-8000-0000000000e5";
  answered("insertTask", {{"task", copy}});
  answered("saveTask", {{"task", copy}});
  // Before and after are the same record, which exercises the answer when nothing differs.
  answered("saveWithSessions", {{"before", copy}, {"after", copy}});
  // From here on things are taken apart. The copies and the originals go through different
  // commands, and nothing further down uses these tags, statuses or blocks.
  answered("deleteTag", {{"id", ownTag.at("id")}});
  answered("removeTag", {{"id", tag.at("id")}});
  answered("deleteStatus", {{"ownerId", own}, {"id", ownStatus.at("id")}});
  answered("removeStatus", {{"ownerId", own}, {"id", status.at("id")}});
  answered("deleteBlock", {{"id", ownBlock.at("id")}});
  answered("removeBlock", {{"id", block.at("id")}});
  answered("clearDoneTasks", {{"spaceId", spaceId}});
  answered("clearDone", inSpace);
  answered("removeTask", {{"id", copy.at("id")}});
  // The order keeps each step supplied: deleted so the trash has something to list, restored so it
  // can be removed again, and only then purged.
  answered("deleteTask", id);
  answered("listTrash");
  answered("restoreTask", id);
  answered("removeTask", id);
  answered("purgeTask", id);
  answered("deleteForGood", {{"ids", {copy.at("id")}}});
  // The cutoff is a day ahead of now(), later than any deletion made here.
  answered("purgeExpired", {{"cutoff", now() + day}});
  // The spaces go last, because the steps above still name them or the things they hold.
  answered("deleteSpace", {{"ownerId", own}, {"spaceId", ownSpace.at("id")}});
  answered("removeSpace", inSpace);

  // Whatever this left out is a command added since: call it above.
  std::vector<std::string> missed;
  for (const bridge::Command* command : core_.registry().commands()) {
    // Only conventional commands of these two lanes are required; those of other lanes are not
    // counted as missed. A command newly registered here fails the test by name until it is called
    // above.
    if (command->lane == bridge::Lane::Store || command->lane == bridge::Lane::Immediate) {
      if (command->conventional && !called_.count(command->name)) missed.push_back(command->name);
    }
  }
  EXPECT_EQ(missed, std::vector<std::string>{});
}

}  // namespace
}  // namespace pluro
