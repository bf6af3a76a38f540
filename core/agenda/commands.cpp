/*
 * Registers agendaRange, the one command that reads the agenda. Its handler copies the JSON
 * arguments into an AgendaQuery, refuses a reversed or overlong range with a CommandError before
 * any query runs, and hands the rest to agendaText, which does the reading and writes the answer.
 * The range limits the dated items and ghosts only; the overdue band, the undated tray and the
 * counts come back whatever range is asked for.
 */
#include "agenda/commands.h"

#include "agenda/agenda.h"
#include "bridge/args.h"

namespace pluro::agenda {

using bridge::ArgType;
using bridge::optional;
using bridge::required;
namespace shape = bridge::shape;

void registerAgendaCommands(work::Commands& c) {
  // Rescheduling, completing and the clock are the activities' own commands (rescheduleTasks,
  // toggleTaskDone, startTask…): the agenda only reads.
  c.readText(
      "agendaRange",
      {required("from", ArgType::Integer), required("to", ArgType::Integer), optional("spaceId", ArgType::Text),
       optional("ownerId", ArgType::Text), optional("includeDone", ArgType::Boolean)},
      shape::object({{"entries", shape::list(shape::object({{"id", shape::text()},
                                                            {"ownerId", shape::text()},
                                                            {"spaceId", shape::text()},
                                                            {"text", shape::text()},
                                                            {"done", shape::boolean()},
                                                            {"dueAt", shape::nullable(shape::integer())},
                                                            {"repeat", shape::nullable(shape::text())},
                                                            {"priority", shape::nullable(shape::text())},
                                                            {"startedAt", shape::nullable(shape::integer())},
                                                            {"runningSince", shape::nullable(shape::integer())},
                                                            {"elapsedMs", shape::integer()},
                                                            {"timerMs", shape::integer()},
                                                            {"spaceName", shape::text()},
                                                            {"spaceColor", shape::text()},
                                                            {"blockName", shape::nullable(shape::text())},
                                                            {"hasReminder", shape::boolean()}}))},
                     {"items", shape::list(shape::object(
                                   {{"id", shape::text()}, {"at", shape::integer()}, {"ghost", shape::boolean()}}))},
                     {"overdue", shape::list(shape::text())},
                     {"undated", shape::list(shape::text())},
                     {"undatedCount", shape::integer()},
                     {"pendingDated", shape::integer()},
                     {"overdueCount", shape::integer()},
                     {"anyActivity", shape::boolean()},
                     {"spaces", shape::list(shape::object({{"ownerId", shape::text()},
                                                           {"id", shape::text()},
                                                           {"name", shape::text()},
                                                           {"color", shape::text()}}))}}),
      [](work::Op& op, const nlohmann::json& a) {
        AgendaQuery query;
        query.from = bridge::integer(a, "from");
        // Both bounds are instants that agendaText cuts down to their local midnights, and the day
        // of `to` is left out. From Monday 10:00 to Wednesday 09:00 therefore covers all of Monday
        // and Tuesday and nothing of Wednesday.
        query.to = bridge::integer(a, "to");
        // ownerId counts only together with spaceId: without a spaceId the read covers every
        // space, even if an ownerId was sent.
        query.spaceId = bridge::optionalText(a, "spaceId");
        query.ownerId = bridge::optionalText(a, "ownerId");
        query.includeDone = bridge::optionalBoolean(a, "includeDone").value_or(false);
        // Equal bounds pass: the answer then has no items but still carries the overdue and
        // undated lists.
        if (query.to < query.from) throw base::CommandError("El final del periodo es anterior a su inicio");
        // A year and a bit at most: a month grid needs six weeks, the list a few months.
        if (query.to - query.from > 400LL * 86400000) throw base::CommandError("El periodo es demasiado largo");
        // This is finished JSON text, not a json value built from the shape above, so a member
        // added or renamed in agendaText has to be changed in that shape by hand.
        return agendaText(op, query);
      });
}

}  // namespace pluro::agenda
