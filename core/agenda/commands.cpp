#include "agenda/commands.h"

#include "agenda/agenda.h"
#include "bridge/args.h"

namespace pluro::agenda {

using bridge::ArgType;
using bridge::optional;
using bridge::required;

void registerAgendaCommands(work::Commands& c) {
  // Rescheduling, completing and the clock are the activities' own commands (rescheduleTasks,
  // toggleTaskDone, startTask…): the agenda only reads.
  c.readText("agendaRange",
             {required("from", ArgType::Integer), required("to", ArgType::Integer), optional("spaceId", ArgType::Text),
              optional("ownerId", ArgType::Text), optional("includeDone", ArgType::Boolean)},
             [](work::Op& op, const nlohmann::json& a) {
               AgendaQuery query;
               query.from = bridge::integer(a, "from");
               query.to = bridge::integer(a, "to");
               query.spaceId = bridge::optionalText(a, "spaceId");
               query.ownerId = bridge::optionalText(a, "ownerId");
               query.includeDone = bridge::optionalBoolean(a, "includeDone").value_or(false);
               if (query.to < query.from) throw base::CommandError("El final del periodo es anterior a su inicio");
               // A year and a bit at most: a month grid needs six weeks, the list a few months.
               if (query.to - query.from > 400LL * 86400000) throw base::CommandError("El periodo es demasiado largo");
               return agendaText(op, query);
             });
}

}  // namespace pluro::agenda
