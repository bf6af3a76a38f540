#pragma once
// The pure rules of the schedule: what a valid block and slot are, and planned time. Slot
// windows are wall-clock times of each local day, so 09:00–13:00 stays 09:00–13:00 on a
// day that changes to or from summer time. The schedule knows nothing of attendance: the
// workday measured against the plan is attendance's (attendance/plan.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time_zone.h"
#include "schedule/records.h"

namespace pluro::schedule {

inline constexpr std::size_t kMaxBlockNameLength = 60;
inline constexpr int kMinutesPerDay = 24 * 60;

// The failure text of a block's name (trimmed: 1 to 60 characters), colour (a palette colour
// or nothing) or icon (a name of the set or nothing); nothing when acceptable.
std::optional<std::string> blockProblem(const std::string& trimmedName, const std::optional<std::string>& color,
                                        const std::optional<std::string>& icon);
// The failure text of one slot: a weekday 0..6, minutes inside the day, end after start.
std::optional<std::string> slotProblem(int day, int startMinute, int endMinute);
// The failure text when two of one block's slots share part of a day.
std::optional<std::string> overlapProblem(const std::vector<Slot>& slots);

// Σ (end − start) minutes, in ms.
std::int64_t plannedMs(const std::vector<Slot>& slots);
// Every block's slots on each weekday, Monday first, in ms.
std::array<std::int64_t, 7> plannedByWeekday(const std::vector<Block>& blocks);

}  // namespace pluro::schedule
