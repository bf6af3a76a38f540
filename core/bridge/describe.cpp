/*
 * Builds one JSON document from the registry, the event catalogue and the limits, reading them
 * without changing anything. Ordered JSON is used throughout so that members come out in the order
 * written here, which a plain JSON tree would sort by key.
 */
#include "bridge/describe.h"

#include "base/limits.h"
#include "bridge/events.h"

namespace pluro::bridge {

nlohmann::ordered_json describe(const Registry& registry, const char* version) {
  using nlohmann::ordered_json;
  // Starting from an explicit array makes an empty list print as [] and not as null; the same
  // holds for the arguments and events below.
  ordered_json commands = ordered_json::array();
  for (const Command* command : registry.commands()) {
    ordered_json args = ordered_json::array();
    for (const Arg& arg : command->args) {
      args.push_back({{"name", arg.name},
                      {"type", argTypeName(arg.type)},
                      {"required", arg.required},
                      {"nullable", arg.nullable}});
    }
    commands.push_back({{"name", command->name},
                        {"access", accessName(command->access)},
                        {"lane", laneName(command->lane)},
                        {"args", args},
                        {"answer", describeShape(command->answer)}});
  }
  ordered_json records = ordered_json::object();
  for (const auto& [name, shape] : registry.records()) records[name] = describeShape(shape);
  ordered_json events = ordered_json::array();
  // The payload goes out as the catalogue's type text, a string, unlike answers and records, which
  // describeShape turns into JSON.
  for (const auto& event : eventCatalogue()) events.push_back({{"name", event.name}, {"payload", event.payload}});
  namespace lim = base::limits;
  const ordered_json limits = {{"maxNameLength", lim::kMaxNameLength},
                               {"maxLongTextLength", lim::kMaxLongTextLength},
                               {"minTime", lim::kMinTime},
                               {"maxTime", lim::kMaxTime},
                               {"maxJsonDepth", lim::kMaxJsonDepth},
                               {"maxFrameBytes", lim::kMaxFrameBytes}};
  return {{"version", version}, {"commands", commands}, {"records", records}, {"events", events}, {"limits", limits}};
}

}  // namespace pluro::bridge
