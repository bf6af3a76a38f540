/*
 * Registers the read command `searchTasks`, which passes a query and a bounded limit to the search
 * and turns the hits into JSON. The order of the hits is kept as the search returns it. The
 * declared shape and the object built for each hit list the same members, so they have to be
 * changed together.
 */
#include "search/commands.h"

#include "bridge/args.h"
#include "search/search.h"

namespace pluro::search {

using bridge::ArgType;
using bridge::optional;
using bridge::required;
namespace shape = bridge::shape;

void registerSearchCommands(work::Commands& c) {
  // searchTasks {query, limit?}: the best matches first; an empty query finds nothing. A limit
  // outside 1 to kMaxHits is brought within it.
  c.read("searchTasks", {required("query", ArgType::Text), optional("limit", ArgType::Integer)},
         shape::list(shape::object({{"id", shape::text()},
                                    {"ownerId", shape::text()},
                                    {"text", shape::text()},
                                    {"snippet", shape::nullable(shape::text())},
                                    {"spaceId", shape::text()},
                                    {"spaceName", shape::text()},
                                    {"statusId", shape::nullable(shape::text())},
                                    {"statusName", shape::nullable(shape::text())},
                                    {"done", shape::boolean()},
                                    {"parentId", shape::nullable(shape::text())}})),
         [](work::Op& op, const nlohmann::json& a) {
           const auto limit = bridge::optionalInteger(a, "limit").value_or(kDefaultHits);
           // Clamped while still 64 bits wide, then cast: 4294967297 becomes kMaxHits, where
           // casting first would wrap it to 1. Limits of 0 or -5 become 1, and a missing one has
           // already become kDefaultHits.
           const int bounded = static_cast<int>(std::clamp<std::int64_t>(limit, 1, kMaxHits));
           // An explicit array, so a search without hits answers [] and not null.
           nlohmann::json out = nlohmann::json::array();
           for (const Hit& hit : searchTasks(op.db, bridge::text(a, "query"), bounded)) {
             // Writes an empty optional as JSON null, so the member is present in every hit, as
             // the nullable parts of the shape expect.
             auto orNull = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nullptr; };
             out.push_back({{"id", hit.id},
                            {"ownerId", hit.ownerId},
                            {"text", hit.text},
                            {"snippet", orNull(hit.snippet)},
                            {"spaceId", hit.spaceId},
                            {"spaceName", hit.spaceName},
                            {"statusId", orNull(hit.statusId)},
                            {"statusName", orNull(hit.statusName)},
                            {"done", hit.done},
                            {"parentId", orNull(hit.parentId)}});
           }
           return out;
         });
}

}  // namespace pluro::search
