/*
 * Reads the spaces not marked as deleted and returns them as a JSON array through the listSpaces
 * command. Each row becomes one record, in the order the query gives.
 */
#include "work/spaces.h"

#include "store/read.h"

namespace pluro::work {

using nlohmann::json;

json spaceRecord(const store::Row& row) {
  return {
      {"id", store::readText(row, "id")},
      {"ownerId", store::readText(row, "owner_id")},
      {"name", store::readText(row, "name")},
      {"icon", store::toJson(store::readIcon(row, "icon"))},
      {"color", store::toJson(store::readColor(row, "color"))},
  };
}

json listSpaces(store::Database& db) {
  json spaces = json::array();
  for (const auto& row : db.query("SELECT id, owner_id, name, icon, color FROM spaces "
                                  "WHERE deleted_at IS NULL "
                                  "ORDER BY owner_id ASC, position ASC, name COLLATE NOCASE ASC")) {
    spaces.push_back(spaceRecord(row));
  }
  return spaces;
}

void registerSpaceCommands(bridge::Registry& registry, WorkServices& services) {
  // The handler keeps a reference to the services, so they must outlive the registry's use of it.
  // The database is fetched anew on each call.
  registry.add({"listSpaces", {}, bridge::Lane::Store, [&services](const json&) { return listSpaces(services.store.db()); }});
}

}  // namespace pluro::work
