#pragma once
// The weekly schedule: named blocks ("Trabajo", "Gimnasio"), each with time slots on given
// weekdays (tables `schedule_blocks`, `schedule_slots`). A slot is one weekday's range of
// minutes after local midnight and never crosses midnight.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "store/fields.h"

namespace pluro::schedule {

struct Slot {
  std::string id;
  std::string blockId;
  int day = 0;  // 0 = Monday … 6 = Sunday
  int startMinute = 0;
  int endMinute = 0;
};

struct Block {
  std::string id;
  std::string name;
  std::optional<std::string> color;  // a palette colour, or nothing = automatic
  std::optional<std::string> icon;   // a name of the icon set, or nothing
  std::vector<Slot> slots;           // by day, then start
};

// The field tables (records.cpp) without their members: what each column holds and how it
// travels in sync.
const store::TableInfo& slotTable();
const store::TableInfo& blockTable();
Slot slotFromRow(const store::Row& row);
Block blockFromRow(const store::Row& row);
// {id, blockId, day, startMinute, endMinute}
nlohmann::json toJson(const Slot& slot);
// {id, name, color, icon, slots}
nlohmann::json toJson(const Block& block);

}  // namespace pluro::schedule
