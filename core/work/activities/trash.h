#pragma once
// The trash: deleted activities stay in the store for 30 days, can be restored together
// with everything deleted at the same instant, and are removed for good — on request or
// once expired — only when their deletion has reached the service (or no account is signed
// in, so nothing will ever be pushed). Other devices learn of a deletion only through the
// pushed soft-deleted row, which is why a dirty row is never removed while signed in.
//
// Which deleted activities are listed: deleted at or after the cutoff, in a live space, and
// either top-level or a subtask whose parent is not deleted (a subtask deleted on its own).
// Subtasks deleted together with their parent are counted in the parent's item instead.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "work/activities/records.h"
#include "work/context.h"

namespace pluro::work {

inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::int64_t kTrashRetentionMs = 30 * kDayMs;

struct TrashItem {
  Task task;  // without tags: its links were deleted with it
  std::int64_t deletedAt = 0;
  std::string spaceName;
  std::int64_t subtasks = 0;  // subtasks deleted at the same instant
};

// Whole days an item deleted at `deletedAt` has left at `now`, rounded up, within 0 … 30.
std::int64_t trashDaysLeft(std::int64_t deletedAt, std::int64_t now);
// The cutoff of the trash at `now`: deletions before it have expired.
std::int64_t trashCutoff(std::int64_t now);
// {task, deletedAt, spaceName, subtasks, daysLeft} at `now`.
nlohmann::json toJson(const TrashItem& item, std::int64_t now);

// The listed deleted activities, newest deletion first.
std::vector<TrashItem> listTrash(Op& op, std::int64_t cutoff);
// Brings back the deleted activity, its subtasks and the tag links, reminders, sessions and
// comments of both that were deleted at the activity's instant; rows deleted at another
// instant stay deleted. Announces `varias` and that reminders must be re-armed. False (and
// nothing written or announced) when the id names no deleted activity, or one the trash does
// not show because its parent or its space is deleted.
bool restoreTask(Op& op, const std::string& id);
// Removes for good the deleted activity, its deleted subtasks and the deleted child rows of
// both, where the purge condition holds. True when the activity row itself went.
bool purgeTask(Op& op, const std::string& id);
// Removes for good every activity deleted before the cutoff, with its deleted child rows,
// where the purge condition holds, whatever its space. Yields the number of activities
// (subtasks included) removed.
std::int64_t purgeExpired(Op& op, std::int64_t cutoff);
// Deleting for good from the trash page: purges each of the activities, then tells whether
// any of them is still listed (its deletion has not reached the service yet). Pending
// deletions must reach the service first; that sync is run by the caller before this
// (once accounts exist), and a failed or impossible sync simply leaves the dirty rows, which
// then stay listed.
bool deleteForGood(Op& op, const std::vector<std::string>& ids);

}  // namespace pluro::work
