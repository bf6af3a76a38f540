/*
 * Describes the synchronised tables as data: each entry gives a table's two-way columns, the
 * columns it only receives, its key and whether it is a singleton, so a caller can walk the list
 * instead of naming tables. The order is part of the contract, since a table stands after those
 * its rows refer to: `tags` and `tasks` come before `task_tags`.
 */
#include "sync/tables.h"

namespace pluro::sync {

const std::vector<SyncTable>& syncTables() {
  // Built on the first call and returned by reference from then on, so callers share one list. The
  // fields are positional; a trailing true marks a singleton, which has an empty key.
  static const std::vector<SyncTable> tables = {
      {"spaces", {"name", "position", "icon", "color"}, {}, {"id"}},
      {"blocks", {"space_id", "name", "color", "position"}, {}, {"id"}},
      {"statuses", {"space_id", "name", "color", "position", "is_final"}, {}, {"id"}},
      {"tags", {"space_id", "name", "color"}, {}, {"id"}},
      {"tasks",
       {"space_id", "block_id", "status_id", "parent_id", "text", "notes", "done", "pinned", "priority", "position",
        "timer_ms", "elapsed_ms", "started_at", "finished_at", "running_since", "due_at", "repeat_rule"},
       {"created_by"},
       {"id"}},
      {"task_tags", {"task_id", "tag_id"}, {}, {"task_id", "tag_id"}},
      {"task_reminders",
       {"task_id", "lead_amount", "lead_unit", "channel", "remind_at"},
       {},
       {"task_id", "lead_amount", "lead_unit", "channel"}},
      {"task_sessions", {"task_id", "started_at", "ended_at"}, {}, {"id"}},
      {"attachments",
       {"task_id", "file_name", "mime_type", "storage"},
       {"created_by", "origin_device", "size_bytes", "object_key"},
       {"id"}},
      {"task_comments", {"task_id", "body", "attachment_id"}, {"created_by"}, {"id"}},
      {"attendance", {"check_in", "check_out"}, {}, {"id"}},
      {"schedule_blocks", {"name", "color", "icon"}, {}, {"id"}},
      {"schedule_slots", {"block_id", "day", "start_minute", "end_minute"}, {}, {"id"}},
      {"user_profile", {"display_name", "notify_email", "avatar", "language", "time_zone"}, {}, {}, true},
      {"mail_config",
       {"host", "port", "security", "username", "from_name", "from_email"},
       {"is_verified", "last_tested_at"},
       {},
       true},
  };
  return tables;
}

// Matches on the column name alone, so a name listed here has to be a boolean in whichever table
// uses it.
bool isBooleanColumn(const std::string& column) {
  return column == "done" || column == "pinned" || column == "is_final" || column == "is_verified";
}

}  // namespace pluro::sync
