/*
 * Describes the synchronised tables as data and answers lookups over that description. The list is
 * built once and then shared read-only; findTable and findColumn hand out pointers into it instead
 * of copies, and keyColumns works from a table's RowKey alone. The check named beside a column
 * here is what valueProblem in protocol/values.cpp applies to its values, so changing an entry
 * changes which values are accepted.
 */
#include "protocol/tables.h"

namespace pluro::protocol {

namespace {

using K = ColumnKind;
using C = Check;

// Shorthands that keep each column on one line.
Column id(std::string_view name, std::string_view references, bool notNull) {
  // With an empty `references`, as for status_id, the value must still have the form of a UUID,
  // but no table is named for it.
  return {name, K::Text, C::Id, notNull, references};
}
// Nullable unless the caller says otherwise: text("icon", C::Name) may be null, text("name",
// C::Name, true) may not.
Column text(std::string_view name, Check check, bool notNull = false) { return {name, K::Text, check, notNull}; }
// The kind admits any JSON number, but the Time check takes integers only, so 1.5 passes the kind
// and fails the check.
Column time(std::string_view name, bool notNull = false) { return {name, K::Number, C::Time, notNull}; }
// Needs no check, because the Bool kind already limits the value to true, false, 0 or 1.
Column flag(std::string_view name) { return {name, K::Bool, C::None, true}; }
// Fractions are allowed, so 1.5 is a valid place between rows at 1 and 2.
Column position() { return {"position", K::Number, C::Position, true}; }

}  // namespace

// The local static is built on the first call, once even when threads race for it. Entries are
// positional: name, key, space link, `authored`, `memberWritable`, sent columns, received-only
// columns; the two bare booleans are easy to swap. A new table goes after the tables its columns
// reference, as task_tags follows both tasks and tags. Only tasks refers to itself, through its
// parent column.
const std::vector<Table>& syncTables() {
  static const std::vector<Table> tables = {
      {"spaces",
       RowKey::Id,
       SpaceLink::Self,
       false,
       false,
       {text("name", C::Name, true), position(), text("icon", C::Name), text("color", C::Name)},
       {}},
      {"blocks",
       RowKey::Id,
       SpaceLink::SpaceColumn,
       false,
       true,
       {id("space_id", "spaces", true), text("name", C::Name, true), text("color", C::Name, true), position()},
       {}},
      {"statuses",
       RowKey::Id,
       SpaceLink::SpaceColumn,
       false,
       true,
       {id("space_id", "spaces", true), text("name", C::Name, true), text("color", C::Name, true), position(),
        flag("is_final")},
       {}},
      {"tags",
       RowKey::Id,
       SpaceLink::SpaceColumn,
       false,
       true,
       {id("space_id", "spaces", true), text("name", C::Name, true), text("color", C::Name, true)},
       {}},
      {"tasks",
       RowKey::Id,
       SpaceLink::SpaceColumn,
       true,
       true,
       {id("space_id", "spaces", true),
        id("block_id", "blocks", false),
        // A status is looked up by id when shown; one that is gone reads as the first.
        id("status_id", {}, false),
        id(kParentColumn, "tasks", false),
        text("text", C::Name, true),
        text("notes", C::LongText, true),
        flag("done"),
        flag("pinned"),
        text("priority", C::Priority),
        position(),
        {"timer_ms", K::Number, C::Duration, true},
        {"elapsed_ms", K::Number, C::Duration, true},
        time("started_at"),
        time("finished_at"),
        time("running_since"),
        time("due_at"),
        text("repeat_rule", C::RepeatRule)},
       {id("created_by", {}, false)}},
      {"task_tags",
       RowKey::TaskTag,
       SpaceLink::Task,
       false,
       true,
       {id("task_id", "tasks", true), id("tag_id", "tags", true)},
       {}},
      {"task_reminders",
       RowKey::Reminder,
       SpaceLink::Task,
       false,
       true,
       {id("task_id", "tasks", true),
        {"lead_amount", K::Integer, C::None, true},
        text("lead_unit", C::LeadUnit, true),
        text("channel", C::Channel, true),
        time("remind_at")},
       {}},
      {"task_sessions",
       RowKey::Id,
       SpaceLink::Task,
       false,
       true,
       {id("task_id", "tasks", true), time("started_at", true), time("ended_at")},
       {}},
      {"attachments",
       RowKey::Id,
       SpaceLink::Task,
       true,
       true,
       {id("task_id", "tasks", true), text("file_name", C::Name, true), text("mime_type", C::Name, true),
        text("storage", C::Storage, true)},
       {id("created_by", {}, false),
        text("origin_device", C::Name),
        {"size_bytes", K::Integer, C::None, true},
        text("object_key", C::Name)}},
      {"task_comments",
       RowKey::Id,
       SpaceLink::Task,
       true,
       true,
       // The attachment a comment shows may be removed on its own; the comment then has none.
       {id("task_id", "tasks", true), text("body", C::LongText, true), id("attachment_id", {}, false)},
       {id("created_by", {}, false)}},
      {"attendance", RowKey::Id, SpaceLink::None, false, false, {time("check_in", true), time("check_out")}, {}},
      {"schedule_blocks",
       RowKey::Id,
       SpaceLink::None,
       false,
       false,
       {text("name", C::Name, true), text("color", C::Name), text("icon", C::Name)},
       {}},
      {"schedule_slots",
       RowKey::Id,
       SpaceLink::None,
       false,
       false,
       {id("block_id", "schedule_blocks", true),
        {"day", K::Number, C::None, true},
        {"start_minute", K::Number, C::None, true},
        {"end_minute", K::Number, C::None, true}},
       {}},
      {"user_profile",
       RowKey::Singleton,
       SpaceLink::None,
       false,
       false,
       // The photo travels as a data address, far longer than a name.
       {text("display_name", C::Name), text("notify_email", C::Name), text("avatar", C::LongText),
        text("language", C::Name, true), text("time_zone", C::Name)},
       {}},
      {"mail_config",
       RowKey::Singleton,
       SpaceLink::None,
       false,
       false,
       {text("host", C::Name),
        {"port", K::Number, C::None, false},
        text("security", C::Name),
        text("username", C::Name),
        text("from_name", C::Name),
        text("from_email", C::Name)},
       {flag("is_verified"), time("last_tested_at")}},
  };
  // Returned by reference, so pointers to its tables and columns stay valid while the program
  // runs.
  return tables;
}

// Compares exact, case-sensitive names one by one. An unknown name gives a null pointer, which the
// caller must test before use.
const Table* findTable(std::string_view name) {
  for (const auto& table : syncTables()) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

// Searches both lists, so created_by of tasks is found although a client does not send it. Names
// listed in neither, such as a row's own `id`, give null. The result points into `table`, so it
// must not outlive the table passed in.
const Column* findColumn(const Table& table, std::string_view name) {
  // Iterates over the addresses of the two lists; listing the vectors themselves would copy them
  // and leave the returned pointer dangling.
  for (const auto* list : {&table.sent, &table.receivedOnly}) {
    for (const auto& column : *list) {
      if (column.name == name) return &column;
    }
  }
  return nullptr;
}

// The names must stay spelled as in the table's columns, and their order is part of the result.
std::vector<std::string_view> keyColumns(const Table& table) {
  switch (table.key) {
    case RowKey::Id: return {"id"};
    case RowKey::TaskTag: return {"task_id", "tag_id"};
    // Two reminders of one task that differ only in channel are separate rows. remind_at is not
    // part of the key, so changing it keeps the same row.
    case RowKey::Reminder: return {"task_id", "lead_amount", "lead_unit", "channel"};
    // Empty here means that no column besides the owner is needed, not that the lookup failed.
    case RowKey::Singleton: return {};
  }
  // Reached only when `key` holds a value outside the enumerators.
  return {};
}

}  // namespace pluro::protocol
