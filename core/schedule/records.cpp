/*
 * Maps blocks and slots between table rows, C++ structs and JSON. One constexpr table per struct
 * ties each column to its JSON name and member, and the row readers, the JSON writers and the
 * table descriptions all work from it, so a new column is added in one place. A block's slots are
 * outside its table: they live in rows of their own, are attached by the store after reading, and
 * are added to the JSON by hand.
 */
#include "schedule/records.h"

#include <array>

#include "store/fields.h"
#include "store/read.h"
#include "work/spaces/icons.h"

namespace pluro::schedule {

namespace {

using store::Kind;
using store::Sync;

// The test attached to the colour field in kBlockFields.
constexpr bool notEmpty(std::string_view text) { return !text.empty(); }

// The field tables, in the order of the JSON records (a block's `slots` come last).
constexpr auto kSlotFields = std::to_array<store::Field<Slot>>({
    {"id", "id", &Slot::id, Kind::Id, Sync::Row, store::Writer::Insert},
    {"block_id",
     "blockId",
     &Slot::blockId,
     Kind::Reference,
     Sync::Sent,
     store::Writer::Insert,
     {},
     nullptr,
     "schedule_blocks"},
    {"day", "day", &Slot::day, Kind::Integer, Sync::Sent},
    {"start_minute", "startMinute", &Slot::startMinute, Kind::Integer, Sync::Sent},
    {"end_minute", "endMinute", &Slot::endMinute, Kind::Integer, Sync::Sent},
    {"owner_id", {}, {}, Kind::Owner, Sync::Row, store::Writer::Insert},
    {"created_at", {}, {}, Kind::Stamp, Sync::Row, store::Writer::Other},
    {"updated_at", {}, {}, Kind::Stamp, Sync::Row, store::Writer::Other},
});

// Entries with {} for both JSON name and member describe columns that Block does not carry, such
// as `owner_id`.
constexpr auto kBlockFields = std::to_array<store::Field<Block>>({
    {"id", "id", &Block::id, Kind::Id, Sync::Row, store::Writer::Insert},
    {"name", "name", &Block::name, Kind::Name, Sync::Sent},
    // An empty colour is automatic, like none.
    {"color", "color", &Block::color, Kind::Color, Sync::Sent, store::Writer::Save, {}, notEmpty},
    // A name outside the icon set (written by a newer version) reads as no icon.
    {"icon", "icon", &Block::icon, Kind::Icon, Sync::Sent, store::Writer::Save, {}, work::isKnownIcon},
    {"owner_id", {}, {}, Kind::Owner, Sync::Row, store::Writer::Insert},
    {"created_at", {}, {}, Kind::Stamp, Sync::Row, store::Writer::Other},
    {"updated_at", {}, {}, Kind::Stamp, Sync::Row, store::Writer::Other},
});

}  // namespace

// The description is built on the first call and kept in a static, so the returned reference stays
// valid for later callers.
const store::TableInfo& slotTable() {
  static const store::TableInfo info = store::describe("schedule_slots", kSlotFields);
  return info;
}
const store::TableInfo& blockTable() {
  static const store::TableInfo info = store::describe("schedule_blocks", kBlockFields);
  return info;
}

Slot slotFromRow(const store::Row& row) { return store::recordFromRow(kSlotFields, row); }
// Leaves `slots` empty; liveBlock() and listSchedule() fill it from a second query.
Block blockFromRow(const store::Row& row) { return store::recordFromRow(kBlockFields, row); }

nlohmann::json toJson(const Slot& s) { return store::recordJson(kSlotFields, s); }

nlohmann::json toJson(const Block& b) {
  nlohmann::json out = store::recordJson(kBlockFields, b);
  // A block without slots still gets an empty array, so readers can loop over `slots` without
  // testing for it.
  nlohmann::json slots = nlohmann::json::array();
  for (const auto& s : b.slots) slots.push_back(toJson(s));
  out["slots"] = std::move(slots);
  return out;
}

}  // namespace pluro::schedule
