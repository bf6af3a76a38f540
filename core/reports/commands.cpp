/*
 * Offers the report as one read command: its arguments are checked, packed into a ReportQuery and
 * passed to reportSeries, whose JSON is the answer.
 */
#include "reports/commands.h"

#include "bridge/args.h"
#include "reports/reports.h"

namespace pluro::reports {

using bridge::ArgType;
using bridge::optional;
using bridge::required;

void registerReportCommands(work::Commands& c) {
  c.read("reportSeries",
         {bridge::checked(required("days", ArgType::Integer),
                          [](std::string_view, const nlohmann::json& v) -> std::optional<std::string> {
                            // The comparison is exact, so 14 is refused with the message below; an
                            // empty result means the value is accepted.
                            const auto d = v.get<double>();
                            if (d == 7 || d == 30 || d == 90) return std::nullopt;
                            return "«days» debe ser 7, 30 o 90";
                          }),
          optional("spaceId", ArgType::Text), optional("ownerId", ArgType::Text)},
         [](work::Op& op, const nlohmann::json& a) {
           ReportQuery query;
           query.days = static_cast<int>(bridge::integer(a, "days"));
           query.spaceId = bridge::optionalText(a, "spaceId");
           // A missing owner becomes empty text, which is looked at only when a space is given.
           query.ownerId = bridge::optionalText(a, "ownerId").value_or("");
           return reportSeries(op, query);
         });
}

}  // namespace pluro::reports
