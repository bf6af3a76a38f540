/*
 * Turns schedule rows into Slot and Block values, and those values into JSON. A block read from
 * its row has no slots yet; the caller adds them from the slots table.
 */
#include "schedule/records.h"

#include "store/read.h"
#include "work/spaces/icons.h"

namespace pluro::schedule {

Slot slotFromRow(const store::Row& row) {
  // The values fill Slot by position, so their order must match the order of its fields.
  return {store::readText(row, "id"), store::readText(row, "block_id"), static_cast<int>(store::readInt(row, "day")),
          static_cast<int>(store::readInt(row, "start_minute")), static_cast<int>(store::readInt(row, "end_minute"))};
}

Block blockFromRow(const store::Row& row) {
  Block block{store::readText(row, "id"),
              store::readText(row, "name"),
              store::asText(row.get("color")),
              store::asText(row.get("icon")),
              {}};
  // An empty stored colour means the same as NULL: automatic.
  if (block.color && block.color->empty()) block.color.reset();
  // A name outside the icon set (written by a newer version) reads as no icon.
  if (block.icon && !work::isKnownIcon(*block.icon)) block.icon.reset();
  return block;
}

nlohmann::json toJson(const Slot& s) {
  return {
      {"id", s.id}, {"blockId", s.blockId}, {"day", s.day}, {"startMinute", s.startMinute}, {"endMinute", s.endMinute}};
}

nlohmann::json toJson(const Block& b) {
  // An explicit array makes a block without slots answer [] instead of null.
  nlohmann::json slots = nlohmann::json::array();
  for (const auto& s : b.slots) slots.push_back(toJson(s));
  return {{"id", b.id},
          {"name", b.name},
          {"color", store::toJson(b.color)},
          {"icon", store::toJson(b.icon)},
          {"slots", slots}};
}

}  // namespace pluro::schedule
