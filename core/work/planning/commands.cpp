/*
 * Connects command names to the planning functions: an entry declares its arguments and answer
 * shape, and a lambda unpacks the JSON, calls the function and packs the result. Calendar rules
 * are declared `pure` and get the arguments and the time, with the zone captured from the
 * services; stored data goes through `read` and `write`, whose bodies receive the `Op`. A function
 * that yields nothing answers JSON null, which its shape has to declare as nullable. Rule texts
 * are checked twice over, by member rules on argument names and by the functions that parse them.
 */
#include "work/planning/commands.h"

#include <algorithm>
#include <cmath>

#include "base/calendar.h"
#include "bridge/args.h"
#include "store/read.h"
#include "work/activities/activity_store.h"
#include "work/planning/reminder_store.h"
#include "work/planning/repeat.h"

namespace pluro::work {

using base::CommandError;
using bridge::ArgType;
using bridge::nullable;
using bridge::required;
using nlohmann::json;
namespace shape = bridge::shape;

namespace {

// The weekdays form carries `kind` alone, since its unit is empty and its count is a fixed 1; that
// is why the declared shape makes `unit` and `count` optional. The text `week:2` comes out as kind
// `every`, unit `week`, count 2.
json ruleJson(const std::optional<RepeatRule>& rule) {
  if (!rule) return nullptr;
  if (rule->weekdays) return {{"kind", "weekdays"}};
  return {{"kind", "every"}, {"unit", rule->unit}, {"count", rule->count}};
}

// Reads the form that `ruleJson` writes. A `kind` other than `weekdays`, or none, is taken as
// `every`, so it is the unit and count checks that refuse a malformed object.
RepeatRule ruleFromJson(const json& value) {
  if (value.value("kind", "") == "weekdays") return {true, "", 1};
  const std::string unit = value.value("unit", "");
  if (unit != "day" && unit != "week" && unit != "month" && unit != "year") {
    throw CommandError("Unidad de repetición desconocida: " + unit);
  }
  const auto count = value.find("count");
  if (count == value.end() || !count->is_number()) throw CommandError("La repetición necesita «count»");
  // Clamped before rounding, so the result fits an `int` whatever number arrives; `formatRepeat`
  // later narrows it to 1..999. A count of 2.5 rounds to 3, while 1e9 becomes 1,000,000 here and
  // is written as 999.
  return {false, unit, static_cast<int>(std::lround(std::min(1e6, std::max(-1e6, count->get<double>()))))};
}

json orNull(const std::optional<Task>& task) { return task ? toJson(*task) : json(nullptr); }

// Starts from an explicit array so that an empty list is answered as `[]`; a default `json` would
// be null, which the callers use for "no such activity".
json remindersJson(const std::vector<Reminder>& list) {
  json out = json::array();
  for (const auto& r : list) out.push_back(toJson(r));
  return out;
}

// Keeps two answers apart: null when the edit could not be made, `[]` when the activity exists but
// has no reminders left.
json orNull(const std::optional<std::vector<Reminder>>& list) { return list ? remindersJson(*list) : json(nullptr); }

// The lambdas below outlive this call. Capturing `zone` by reference is sound because it is bound
// to the TimeZone object held by the services, so the services must keep that object while
// commands can run.
void registerRepeatCommands(Commands& c) {
  // Rules answered on the caller's thread read the core's zone, which never changes while it runs.
  const base::TimeZone& zone = *c.services().zone;
  // The argument is called `text`, not `rule`, so the member rule for `rule` does not apply to it:
  // text that does not parse answers null instead of an error.
  c.pure("parseRepeat", {nullable("text", ArgType::Text)},
         shape::nullable(shape::object({{"kind", shape::text()},
                                        shape::optional("unit", shape::text()),
                                        shape::optional("count", shape::integer())})),
         [](const json& a, std::int64_t) { return ruleJson(parseRepeat(bridge::optionalText(a, "text"))); });
  c.pure("formatRepeat", {required("rule", ArgType::Object)}, shape::text(),
         [](const json& a, std::int64_t) { return json(formatRepeat(ruleFromJson(a.at("rule")))); });
  // Null covers three cases: no rule, a rule that does not parse, and no occurrence reached within
  // the step limit.
  c.pure(
      "nextOccurrence", {required("dueAt", ArgType::Integer), nullable("rule", ArgType::Text)},
      shape::nullable(shape::integer()), [&zone](const json& a, std::int64_t now) {
        return store::toJson(nextOccurrence(zone, bridge::integer(a, "dueAt"), bridge::optionalText(a, "rule"), now));
      });
  c.pure("occurrencesBetween",
         {required("dueAt", ArgType::Integer), nullable("rule", ArgType::Text), required("from", ArgType::Integer),
          required("to", ArgType::Integer)},
         shape::list(shape::integer()), [&zone](const json& a, std::int64_t now) {
           return json(occurrencesBetween(zone, bridge::integer(a, "dueAt"), bridge::optionalText(a, "rule"),
                                          bridge::integer(a, "from"), bridge::integer(a, "to"), now));
         });
  // Null `minutes` drops the time of day and answers the start of the due day.
  c.pure("withTime", {required("dueAt", ArgType::Integer), nullable("minutes", ArgType::Integer)}, shape::integer(),
         [&zone](const json& a, std::int64_t) {
           return json(withTime(zone, bridge::integer(a, "dueAt"), bridge::optionalInteger(a, "minutes")));
         });
  c.pure("onDay",
         {nullable("dueAt", ArgType::Integer), required("year", ArgType::Integer), required("month", ArgType::Integer),
          required("day", ArgType::Integer)},
         shape::integer(), [&zone](const json& a, std::int64_t) {
           const auto year = bridge::integer(a, "year");
           const auto month = bridge::integer(a, "month");
           const auto day = bridge::integer(a, "day");
           // The month is tested first because `||` stops there: `daysInMonth` is not asked about
           // month 0 or 13. A 30 February passes the month test and is refused by the day test.
           if (month < 1 || month > 12 || day < 1 ||
               day > base::calendar::daysInMonth(static_cast<int>(year), static_cast<int>(month))) {
             throw CommandError("Fecha no válida");
           }
           return json(onDay(zone, bridge::optionalInteger(a, "dueAt"), static_cast<int>(year), static_cast<int>(month),
                             static_cast<int>(day)));
         });

  c.write("setTaskRepeat", {required("id", ArgType::Text), nullable("rule", ArgType::Text)},
          shape::nullable(shape::record("task")), [](Op& op, const json& a) {
            auto rule = bridge::optionalText(a, "rule");
            // The function called next stores the text as it is, without parsing it, so an
            // unreadable rule has to be stopped here.
            if (rule && !parseRepeat(rule)) throw CommandError("Regla de repetición no válida: " + *rule);
            return orNull(setTaskRepeat(op, bridge::text(a, "id"), rule));
          });
  // The stricter sibling of `setTaskRepeat`: `setRepetition` takes an empty text as removal, and
  // answers null without writing when the rule is unchanged or when a rule is set on an activity
  // that has no due date.
  c.write("setTaskRepetition", {required("id", ArgType::Text), nullable("rule", ArgType::Text)},
          shape::nullable(shape::record("task")), [](Op& op, const json& a) {
            return orNull(setRepetition(op, bridge::text(a, "id"), bridge::optionalText(a, "rule")));
          });
  // A null `day` clears the due dates. The answer holds just the activities that moved, so it can
  // be shorter than `ids`.
  c.write("rescheduleTasks", {required("ids", ArgType::Array), nullable("day", ArgType::Integer)},
          shape::list(shape::record("task")), [](Op& op, const json& a) {
            json list = json::array();
            for (const auto& task :
                 rescheduleTasks(op, bridge::textList(a.at("ids"), "ids"), bridge::optionalInteger(a, "day"))) {
              list.push_back(toJson(task));
            }
            return list;
          });
}

void registerReminderCommands(Commands& c) {
  c.record("reminder", shape::object({{"id", shape::text()},
                                      {"taskId", shape::text()},
                                      {"leadAmount", shape::integer()},
                                      {"leadUnit", shape::text()},
                                      {"channel", shape::text()},
                                      {"remindAt", shape::nullable(shape::integer())}}));
  const base::TimeZone& zone = *c.services().zone;
  // These names must stay in step with `kUnits` and `kChannels` in reminder_store.cpp, which read
  // the same values back from the rows.
  const auto unit =
      bridge::checked(required("unit", ArgType::Text), bridge::oneOf({"minute", "hour", "day", "week", "month"}));
  // The part of a reminder's natural key that the caller supplies. The amount is a Number, not an
  // Integer, because the store functions round it themselves.
  const std::vector<bridge::Arg> key = {
      required("amount", ArgType::Number), unit,
      bridge::checked(required("channel", ArgType::Text), bridge::oneOf({"native", "email"}))};
  // Appends the key to a command's own arguments. It captures `key` by reference, which works
  // because it runs during registration and is not kept by a command.
  auto withKey = [&](std::vector<bridge::Arg> args) {
    args.insert(args.end(), key.begin(), key.end());
    return args;
  };
  // Captured by value in the bodies below, since they run after this function has returned.
  auto amount = [](const json& a) { return a.at("amount").get<double>(); };

  // Computes an instant without storing anything, with the same rounding and fallbacks that
  // `addReminder` applies.
  c.pure("resolveRemindAt", {nullable("dueAt", ArgType::Integer), required("amount", ArgType::Number), unit},
         shape::nullable(shape::integer()), [amount, &zone](const json& a, std::int64_t) {
           return store::toJson(
               resolveRemindAt(zone, bridge::optionalInteger(a, "dueAt"), amount(a), bridge::text(a, "unit")));
         });
  c.read("listReminders", {}, shape::map(shape::list(shape::record("reminder"))), [](Op& op, const json&) {
    json out = json::object();
    for (const auto& [taskId, list] : listReminders(op)) out[taskId] = remindersJson(list);
    return out;
  });
  c.write("addReminder", withKey({required("taskId", ArgType::Text), nullable("dueAt", ArgType::Integer)}),
          shape::record("reminder"), [amount](Op& op, const json& a) {
            // The row needs the activity's owner, which the caller does not send, so it is looked
            // up; that lookup also detects a missing activity. The due date, by contrast, is the
            // caller's `dueAt`, not the stored one that `addTaskReminder` uses.
            const std::string taskId = bridge::text(a, "taskId");
            auto location = taskLocation(op, taskId);
            if (!location) throw CommandError("La actividad no existe");
            return toJson(addReminder(op, taskId, location->first, amount(a), bridge::text(a, "unit"),
                                      bridge::text(a, "channel"), bridge::optionalInteger(a, "dueAt")));
          });
  c.write("removeReminder", withKey({required("taskId", ArgType::Text)}), shape::boolean(),
          [amount](Op& op, const json& a) {
            // False means that no row matched the normalised key; it is not an error.
            return json(removeReminder(op, bridge::text(a, "taskId"), amount(a), bridge::text(a, "unit"),
                                       bridge::text(a, "channel")));
          });
  c.write(
      "reresolveReminders", {required("taskId", ArgType::Text), nullable("dueAt", ArgType::Integer)},
      shape::list(shape::record("reminder")), [](Op& op, const json& a) {
        // The answer includes the reminders whose instant stayed the same, not just the rewritten
        // ones.
        return remindersJson(reresolveReminders(op, bridge::text(a, "taskId"), bridge::optionalInteger(a, "dueAt")));
      });
  c.read("upcomingNativeReminders", {},
         shape::list(shape::object({{"remindAt", shape::integer()},
                                    {"taskText", shape::text()},
                                    {"leadAmount", shape::integer()},
                                    {"leadUnit", shape::text()}})),
         [](Op& op, const json&) {
           json out = json::array();
           for (const auto& r : upcomingNativeReminders(op)) {
             out.push_back({{"remindAt", r.remindAt},
                            {"taskText", r.taskText},
                            {"leadAmount", r.leadAmount},
                            {"leadUnit", r.leadUnit}});
           }
           return out;
         });
  // The space views' reminder edits: one call answers the activity's reminders and tells
  // the interface to re-arm.
  c.write("addTaskReminder", withKey({required("id", ArgType::Text)}),
          shape::nullable(shape::list(shape::record("reminder"))), [amount](Op& op, const json& a) {
            // Null when the activity is missing or has no due date to count back from.
            return orNull(addTaskReminder(op, bridge::text(a, "id"), amount(a), bridge::text(a, "unit"),
                                          bridge::text(a, "channel")));
          });
  c.write("removeTaskReminder", withKey({required("id", ArgType::Text)}),
          shape::nullable(shape::list(shape::record("reminder"))), [amount](Op& op, const json& a) {
            return orNull(removeTaskReminder(op, bridge::text(a, "id"), amount(a), bridge::text(a, "unit"),
                                             bridge::text(a, "channel")));
          });
}

}  // namespace

// A stored rule text must parse; the empty text means no rule.
std::optional<std::string> repeatRuleCheck(std::string_view, const json& value) {
  // Returning nothing accepts the value. Values that are not strings pass because null is a legal
  // rule and `formatRepeat` receives an object under this same name, `rule`. The type test must
  // also come first, as `get_ref` throws on another type.
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
  if (parseRepeat(value.get<std::string>())) return std::nullopt;
  return "Regla de repetición no válida: " + value.get<std::string>();
}

void registerPlanningCommands(Commands& commands) {
  // Every rule text a command receives, alone (`rule`) or in an activity record (`repeat`).
  commands.memberRule("repeat", repeatRuleCheck);
  commands.memberRule("rule", repeatRuleCheck);
  registerRepeatCommands(commands);
  registerReminderCommands(commands);
}

}  // namespace pluro::work
