/*
 * Registers the read command `reportSeries`, which turns a request into a ReportQuery and passes
 * it to the function of the same name in reports.h. The registration has three parts that must
 * agree: the accepted arguments, the shape of the answer, and the handler that joins them. The
 * handler computes nothing itself, so a series added to or dropped from the report's JSON needs
 * the same change in the shape declared here.
 */
#include "reports/commands.h"

#include "bridge/args.h"
#include "reports/reports.h"

namespace pluro::reports {

using bridge::ArgType;
using bridge::optional;
using bridge::required;
namespace shape = bridge::shape;

namespace {

// One row of a ranked list (reports.cpp, ranked()).
bridge::Shape rankedShape() {
  // Shared by the six ranked lists of the answer, from `byStatus` to `timeByActivity`, so a change
  // here alters all of them. A row may hold null as its `color` or `id`, but not as its `kind`,
  // `label` or `value`.
  return shape::object({{"kind", shape::text()},
                        {"label", shape::text()},
                        {"value", shape::integer()},
                        {"color", shape::nullable(shape::text())},
                        {"id", shape::nullable(shape::text())}});
}

}  // namespace

void registerReportCommands(work::Commands& c) {
  c.read(
      "reportSeries",
      {bridge::checked(required("days", ArgType::Integer),
                       [](std::string_view, const nlohmann::json& v) -> std::optional<std::string> {
                         // Comparing as a double cuts nothing off: 30 passes, while 7.5 equals
                         // none of the three values.
                         const auto d = v.get<double>();
                         if (d == 7 || d == 30 || d == 90) return std::nullopt;
                         return "«days» debe ser 7, 30 o 90";
                       }),
       optional("spaceId", ArgType::Text), optional("ownerId", ArgType::Text)},
      shape::object(
          {{"now", shape::integer()},
           {"days", shape::integer()},
           {"buckets", shape::list(shape::object(
                           {{"key", shape::text()}, {"start", shape::integer()}, {"end", shape::integer()}}))},
           {"created", shape::list(shape::integer())},
           {"completed", shape::list(shape::integer())},
           {"tracked", shape::list(shape::integer())},
           {"workday", shape::list(shape::integer())},
           {"planned", shape::list(shape::integer())},
           {"totals", shape::object({{"created", shape::integer()},
                                     {"completed", shape::integer()},
                                     {"trackedMs", shape::integer()},
                                     {"activeBuckets", shape::integer()}})},
           {"deadlines",
            shape::object(
                {{"onTime", shape::integer()}, {"late", shape::integer()}, {"overdueOpen", shape::integer()}})},
           {"byStatus", shape::list(rankedShape())},
           {"byPriority", shape::list(rankedShape())},
           {"byTag", shape::list(rankedShape())},
           {"byBlock", shape::list(rankedShape())},
           {"age", shape::list(shape::integer())},
           {"untouched",
            shape::list(shape::object({{"id", shape::text()}, {"text", shape::text()}, {"days", shape::integer()}}))},
           {"timeByTag", shape::list(rankedShape())},
           {"timeByActivity", shape::list(rankedShape())},
           {"workdayLeftOut", shape::integer()},
           {"hasAttendance", shape::boolean()},
           {"hasSchedule", shape::boolean()}}),
      [](work::Op& op, const nlohmann::json& a) {
        ReportQuery query;
        // The check on `days` accepts only 7, 30 and 90, so this cast to int loses nothing.
        query.days = static_cast<int>(bridge::integer(a, "days"));
        // Without a `spaceId` the optional stays empty, and the report covers all spaces.
        query.spaceId = bridge::optionalText(a, "spaceId");
        query.ownerId = bridge::optionalText(a, "ownerId").value_or("");
        return reportSeries(op, query);
      });
}

}  // namespace pluro::reports
