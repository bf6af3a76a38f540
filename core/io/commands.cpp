#include "io/commands.h"

#include "bridge/args.h"
#include "io/backup.h"
#include "io/calendar_export.h"

namespace pluro::io {

using nlohmann::json;
namespace shape = bridge::shape;
using work::Op;

void registerBackupCommands(work::Commands& c) {
  c.read("exportBackup", {}, shape::nullable(shape::text()), [](Op& op, const json&) -> json {
    auto text = exportBackup(op);
    return text ? json(*text) : json(nullptr);
  });
  c.read("exportCalendar", {}, shape::nullable(shape::text()), [](Op& op, const json&) -> json {
    auto text = exportCalendar(op);
    return text ? json(*text) : json(nullptr);
  });
  // The backup is one long text, not a name: its size is the frame's, its content judged by the import.
  c.write("importBackup", {bridge::exempt(bridge::required("text", bridge::ArgType::Text))}, shape::integer(),
          [](Op& op, const json& a) { return json(importBackup(op, bridge::text(a, "text"))); });
}

}  // namespace pluro::io
