/*
 * One query picks the tasks of every owner that qualify, each row becomes one event, and the
 * calendar code renders the collected events into the file's text.
 */
#include "io/calendar_export.h"

#include "calendar/ics.h"
#include "store/database.h"

namespace pluro::io {

std::optional<std::string> exportCalendar(work::Op& op) {
  calendar::Calendar file;
  file.name = "Pluro";
  file.zone = op.zone.name();
  file.now = op.now;
  // Open and live, in a live space, under a live parent: what the person still has to do.
  const auto rows = op.db.query(
      "SELECT t.id, t.text, t.due_at, t.repeat_rule, t.created_at, t.updated_at FROM tasks t"
      " JOIN spaces s ON s.owner_id = t.owner_id AND s.id = t.space_id AND s.deleted_at IS NULL"
      " LEFT JOIN tasks p ON p.owner_id = t.owner_id AND p.id = t.parent_id"
      " WHERE t.deleted_at IS NULL AND t.done = 0 AND t.due_at IS NOT NULL"
      " AND (t.parent_id IS NULL OR (p.id IS NOT NULL AND p.deleted_at IS NULL))");
  for (const auto& row : rows) {
    // Values are read by position, so the indexes below must follow the SELECT list: v[2] is
    // due_at, v[3] repeat_rule. Only the rule goes on without a fallback, as a task may have none.
    const auto& v = row.values();
    file.events.push_back({store::asText(v[0]).value_or(""), store::asText(v[1]).value_or(""),
                           store::asInt(v[2]).value_or(0), store::asText(v[3]), store::asInt(v[4]).value_or(0),
                           store::asInt(v[5]).value_or(0)});
  }
  if (file.events.empty()) return std::nullopt;
  return calendar::render(file);
}

}  // namespace pluro::io
