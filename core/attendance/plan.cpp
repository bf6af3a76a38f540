/*
 * Measures attendance against the weekly schedule, block by block. The two plan functions turn
 * op.now into local midnights, load the sessions overlapping that range once, and pass them with
 * each block's slots to recordedInSlots. Nothing is written, and the one op.now is used
 * throughout, so an open session ends at the same moment for every block.
 */
#include "attendance/plan.h"

#include <algorithm>

#include "attendance/store.h"
#include "base/calendar.h"
#include "schedule/rules.h"
#include "schedule/store.h"

namespace pluro::attendance {

namespace calendar = base::calendar;
using work::Op;

std::int64_t recordedInSlots(const base::TimeZone& zone, const std::vector<AttendanceSession>& sessions,
                             const std::vector<schedule::Slot>& slots, std::int64_t from, std::int64_t to,
                             std::int64_t now) {
  // A session of a year (left open and never repaired) walks at most this many days.
  constexpr int kMaxDays = 400;
  std::int64_t total = 0;
  for (const auto& session : sessions) {
    const std::int64_t start = std::max(session.checkIn, from);
    const std::int64_t end = std::min(session.checkOut.value_or(now), to);
    // Drops sessions outside the range, and an open one whose check-in lies ahead of now.
    if (end <= start) continue;
    calendar::Date day = calendar::dateOf(zone, start);
    for (int n = 0; n < kMaxDays; ++n, day = calendar::addDays(day, 1)) {
      if (calendar::instantOf(zone, day) > end) break;
      const int weekday = calendar::weekday(day);
      for (const auto& slot : slots) {
        if (slot.day != weekday) continue;
        // Slot minutes are local clock time, so the window is rebuilt for each date: 570 is 09:30
        // also on a day the clock changes.
        const std::int64_t windowStart = calendar::instantOf(zone, day, slot.startMinute / 60, slot.startMinute % 60);
        const std::int64_t windowEnd = calendar::instantOf(zone, day, slot.endMinute / 60, slot.endMinute % 60);
        // A session from 08:30 to 12:15 gives a 09:00–12:00 slot three hours; a 13:00 slot would
        // come out negative and counts 0.
        total += std::max<std::int64_t>(0, std::min(end, windowEnd) - std::max(start, windowStart));
      }
    }
  }
  return total;
}

WeekPlan weekPlan(Op& op) {
  WeekPlan plan;
  const calendar::Date today = calendar::dateOf(op.zone, op.now);
  const calendar::Date monday = calendar::addDays(today, -calendar::weekday(today));
  plan.from = calendar::instantOf(op.zone, monday);
  // Seven calendar days, not 168 hours, which would miss Monday's midnight in a week with a clock
  // change.
  plan.to = calendar::instantOf(op.zone, calendar::addDays(monday, 7));
  const auto blocks = schedule::listSchedule(op);
  plan.plannedByWeekday = schedule::plannedByWeekday(blocks);
  const auto sessions = sessionsOverlapping(op, plan.from, plan.to);
  for (const auto& block : blocks) {
    if (block.slots.empty()) continue;
    plan.blocks.push_back({block.id, schedule::plannedMs(block.slots),
                           recordedInSlots(op.zone, sessions, block.slots, plan.from, plan.to, op.now)});
  }
  return plan;
}

TodayPlan todayPlan(Op& op) {
  TodayPlan plan;
  const calendar::Date today = calendar::dateOf(op.zone, op.now);
  plan.weekday = calendar::weekday(today);
  plan.from = calendar::instantOf(op.zone, today);
  plan.to = calendar::instantOf(op.zone, calendar::addDays(today, 1));
  const auto sessions = sessionsOverlapping(op, plan.from, plan.to);
  for (schedule::Block block : schedule::listSchedule(op)) {
    std::erase_if(block.slots, [&](const schedule::Slot& s) { return s.day != plan.weekday; });
    if (block.slots.empty()) continue;
    const std::int64_t planned = schedule::plannedMs(block.slots);
    const std::int64_t recorded = recordedInSlots(op.zone, sessions, block.slots, plan.from, plan.to, op.now);
    // Both figures are taken before this move, which empties the block's slots.
    plan.blocks.push_back({std::move(block), planned, recorded});
  }
  // Slots are by start within a block, so the first is the block's earliest today.
  std::stable_sort(plan.blocks.begin(), plan.blocks.end(), [](const BlockToday& a, const BlockToday& b) {
    // front() is valid because blocks left without slots were skipped; ties keep schedule order.
    return a.block.slots.front().startMinute < b.block.slots.front().startMinute;
  });
  return plan;
}

}  // namespace pluro::attendance
