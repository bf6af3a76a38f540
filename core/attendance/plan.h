#pragma once
// The workday measured against the weekly schedule: the attendance recorded inside each
// block's slots, this week and today. Attendance reads the schedule; the schedule knows
// nothing of attendance.

#include <array>
#include <cstdint>
#include <vector>

#include "attendance/records.h"
#include "base/time_zone.h"
#include "schedule/records.h"
#include "work/context.h"

namespace pluro::attendance {

// The time of the sessions overlapping [from, to), each cut to it, that falls inside the
// windows of the slots; an open session counts up to now.
std::int64_t recordedInSlots(const base::TimeZone& zone, const std::vector<AttendanceSession>& sessions,
                             const std::vector<schedule::Slot>& slots, std::int64_t from, std::int64_t to,
                             std::int64_t now);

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
  schedule::Block block;  // with today's slots only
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

}  // namespace pluro::attendance
