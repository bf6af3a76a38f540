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

// The planned time of each weekday, Monday first.
std::array<std::int64_t, 7> plannedByWeekday(work::Op& op);

}  // namespace pluro::schedule
