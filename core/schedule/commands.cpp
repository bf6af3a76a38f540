/*
 * Connects the schedule's stored operations to named commands. Each handler reads its arguments
 * from JSON, calls one operation of schedule/store.h and turns the result back into JSON. The
 * rules about names, colours and overlaps are applied further down, in the store; here only the
 * form of the input is checked, and numbers are made small enough for an int. Blocks and slots can
 * be edited one row at a time, or a block can be saved together with its slots through
 * `saveScheduleBlock`, which takes a nested record and so needs the parsing helpers below.
 */
#include "schedule/commands.h"

#include "base/errors.h"
#include "bridge/args.h"
#include "schedule/store.h"

namespace pluro::schedule {

using base::CommandError;
using bridge::ArgType;
using bridge::optional;
using bridge::required;
using nlohmann::json;
using work::Op;
namespace shape = bridge::shape;

namespace {

// A day or minute, narrowed to int; values far outside any day are refused here so the
// narrowing never wraps (the rules refuse the rest with their own texts).
int narrow(std::int64_t value) {
  // The limit is only a guard for the cast: 4294967836 would otherwise wrap to 540 and pass as
  // 09:00. A value such as 5000 gets through here and is refused later by slotProblem().
  if (value < -100'000 || value > 100'000) throw CommandError("La franja tiene que caber dentro del día");
  return static_cast<int>(value);
}

// For the flat commands, whose numbers are top-level arguments; blockFromJson() calls narrow()
// directly on nested members.
int minuteOrDay(const json& a, const char* name) { return narrow(bridge::integer(a, name)); }

// Looks up a required member and tests its type through `is`, a pointer to one of json's own type
// predicates. A missing member and one of the wrong type fail with the same text. The result
// refers into `record`, so it must not outlive it.
const json& member(const json& record, const char* name, bool (json::*is)() const noexcept, const char* what) {
  auto it = record.find(name);
  if (it == record.end() || !((*it).*is)()) {
    throw CommandError(std::string("«") + name + "» debe ser " + what);
  }
  return *it;
}

// A missing member and an explicit null both give nothing; any other value that is not a string is
// an error, not ignored.
std::optional<std::string> optionalMember(const json& record, const char* name) {
  auto it = record.find(name);
  if (it == record.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw CommandError(std::string("«") + name + "» debe ser un texto");
  return it->get<std::string>();
}

// The editor's block record: {id?, name, color?, icon?, slots: [{id?, day, startMinute, endMinute}]}.
Block blockFromJson(const json& record) {
  // Checks form only; saveBlockWithSlots() applies the rules. An absent id becomes an empty
  // string, which the save reads as "create this block" or "create this slot". A slot's `blockId`
  // is not read from the record, because the save fills it in with the id of the block being
  // saved.
  Block block;
  block.id = optionalMember(record, "id").value_or("");
  block.name = member(record, "name", &json::is_string, "un texto").get<std::string>();
  block.color = optionalMember(record, "color");
  block.icon = optionalMember(record, "icon");
  for (const auto& item : member(record, "slots", &json::is_array, "una lista")) {
    if (!item.is_object()) throw CommandError("«slots» debe ser una lista de franjas");
    Slot slot;
    slot.id = optionalMember(item, "id").value_or("");
    // `is_number_integer` refuses a number parsed as floating point, so 540.0 fails where 540
    // passes.
    slot.day = narrow(member(item, "day", &json::is_number_integer, "un número entero").get<std::int64_t>());
    slot.startMinute =
        narrow(member(item, "startMinute", &json::is_number_integer, "un número entero").get<std::int64_t>());
    slot.endMinute =
        narrow(member(item, "endMinute", &json::is_number_integer, "un número entero").get<std::int64_t>());
    block.slots.push_back(std::move(slot));
  }
  return block;
}

// Starting from an explicit array makes an empty schedule come out as [] and not as null.
json blocksJson(const std::vector<Block>& blocks) {
  json list = json::array();
  for (const auto& b : blocks) list.push_back(toJson(b));
  return list;
}

}  // namespace

void registerScheduleCommands(work::Commands& c) {
  const auto text = shape::text();
  const auto minute = shape::integer();
  // The two records are registered under names, so a block can refer to its slots by name and both
  // `listSchedule` and `saveScheduleBlock` can share the block's shape. Their members must match
  // what toJson() writes in records.cpp.
  c.record("scheduleSlot",
           shape::object(
               {{"id", text}, {"blockId", text}, {"day", minute}, {"startMinute", minute}, {"endMinute", minute}}));
  c.record("scheduleBlock", shape::object({{"id", text},
                                           {"name", text},
                                           {"color", shape::nullable(text)},
                                           {"icon", shape::nullable(text)},
                                           {"slots", shape::list(shape::record("scheduleSlot"))}}));
  c.read("listSchedule", {}, shape::list(shape::record("scheduleBlock")),
         [](Op& op, const json&) { return blocksJson(listSchedule(op)); });
  // {name, color?, icon?} → the new block's id.
  c.write("crearBloque",
          {required("name", ArgType::Text), optional("color", ArgType::Text), optional("icon", ArgType::Text)},
          shape::text(), [](Op& op, const json& a) -> json {
            // An absent colour or icon arrives as nothing, and the store treats an empty string
            // the same way.
            return crearBloque(op, bridge::text(a, "name"), bridge::optionalText(a, "color"),
                               bridge::optionalText(a, "icon"));
          });
  c.write("guardarBloque",
          {required("id", ArgType::Text), required("name", ArgType::Text), optional("color", ArgType::Text),
           optional("icon", ArgType::Text)},
          shape::null(), [](Op& op, const json& a) -> json {
            // All the fields are written on each save: leaving out `color` or `icon` clears the
            // stored one, it does not keep it.
            guardarBloque(op, bridge::id(a, "id"), bridge::text(a, "name"), bridge::optionalText(a, "color"),
                          bridge::optionalText(a, "icon"));
            // The declared `json` return type turns this nullptr into a JSON null, matching
            // shape::null().
            return nullptr;
          });
  c.write("borrarBloque", {required("id", ArgType::Text)}, shape::null(), [](Op& op, const json& a) -> json {
    borrarBloque(op, bridge::id(a, "id"));
    return nullptr;
  });
  // {blockId, day, startMinute, endMinute} → the new slot's id.
  c.write("crearFranja",
          {required("blockId", ArgType::Text), required("day", ArgType::Integer),
           required("startMinute", ArgType::Integer), required("endMinute", ArgType::Integer)},
          shape::text(), [](Op& op, const json& a) -> json {
            return crearFranja(op, bridge::id(a, "blockId"), minuteOrDay(a, "day"), minuteOrDay(a, "startMinute"),
                               minuteOrDay(a, "endMinute"));
          });
  c.write("guardarFranja",
          {required("id", ArgType::Text), required("blockId", ArgType::Text), required("day", ArgType::Integer),
           required("startMinute", ArgType::Integer), required("endMinute", ArgType::Integer)},
          shape::null(), [](Op& op, const json& a) -> json {
            // `blockId` says where the slot already is, not where to move it: the store fails if
            // the slot is not in that block.
            guardarFranja(op, bridge::id(a, "id"), bridge::id(a, "blockId"), minuteOrDay(a, "day"),
                          minuteOrDay(a, "startMinute"), minuteOrDay(a, "endMinute"));
            return nullptr;
          });
  c.write("borrarFranja", {required("id", ArgType::Text)}, shape::null(), [](Op& op, const json& a) -> json {
    borrarFranja(op, bridge::id(a, "id"));
    return nullptr;
  });
  // {block: {id?, name, color?, icon?, slots}} → the saved block with its slots.
  c.write("saveScheduleBlock", {required("block", ArgType::Object)}, shape::record("scheduleBlock"),
          [](Op& op, const json& a) { return toJson(saveBlockWithSlots(op, blockFromJson(a.at("block")))); });
}

}  // namespace pluro::schedule
