#pragma once
// The schedule's stored operations. Every write marks its rows for sync and announces
// `schedule-change`, so every screen showing the schedule reads it again; deletions are
// soft. The schedule is the user's own (owner ''), never shared.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "schedule/records.h"
#include "work/context.h"

namespace pluro::schedule {

// The live blocks by name (case-insensitive), each with its live slots by day and start.
std::vector<Block> listSchedule(work::Op& op);

// The block operations of the editor, one row at a time. Each checks what it stores and
// fails with a text, changing nothing, when it is not acceptable.
std::string crearBloque(work::Op& op, const std::string& name, const std::optional<std::string>& color,
                        const std::optional<std::string>& icon);
void guardarBloque(work::Op& op, const std::string& id, const std::string& name,
                   const std::optional<std::string>& color, const std::optional<std::string>& icon);
// Deletes the block's slots, then the block.
void borrarBloque(work::Op& op, const std::string& id);
std::string crearFranja(work::Op& op, const std::string& blockId, int day, int startMinute, int endMinute);
void guardarFranja(work::Op& op, const std::string& id, const std::string& blockId, int day, int startMinute,
                   int endMinute);
void borrarFranja(work::Op& op, const std::string& id);

// The editor's save as one step: creates the block (no id) or stores its name, colour and
// icon; deletes the block's slots missing from `block.slots`; creates the ones without an id
// and stores the others. All of it or nothing. Yields the saved block.
Block saveBlockWithSlots(work::Op& op, const Block& block);

// This week (Monday 00:00 to the next Monday) against the plan.
struct BlockWeek {
  std::string id;
  std::int64_t plannedMs = 0;   // every slot of the week
  std::int64_t recordedMs = 0;  // attendance inside the slots this week
};
struct WeekPlan {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::array<std::int64_t, 7> plannedByWeekday{};
  std::vector<BlockWeek> blocks;  // the blocks with at least one slot, in schedule order
};
WeekPlan weekPlan(work::Op& op);

// Today against the plan: the blocks with slots today, by the start of their first one.
struct BlockToday {
  Block block;  // with today's slots only
  std::int64_t plannedMs = 0;
  std::int64_t recordedMs = 0;
};
struct TodayPlan {
  int weekday = 0;
  std::int64_t from = 0;  // today 00:00
  std::int64_t to = 0;    // the next local midnight
  std::vector<BlockToday> blocks;
};
TodayPlan todayPlan(work::Op& op);

// The planned time of each weekday, Monday first.
std::array<std::int64_t, 7> plannedByWeekday(work::Op& op);

}  // namespace pluro::schedule
