#pragma once
// Completing, reopening and status changes of an activity, and the ordering numbers of new
// and moved activities. Pure functions: the caller saves the result with saveTask, so
// a running clock's open stretch is closed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "work/activities/records.h"

namespace pluro::work {

// Done with status s at `now`: the running stretch is added to the total and the clock stops.
Task complete(Task task, const std::optional<std::string>& status, std::int64_t now);
// Open again with status s; the clock stays stopped, its total and start are kept.
Task reopen(Task task, const std::optional<std::string>& status);

// `statuses` are the space's statuses in their order.
std::optional<std::string> firstFinalStatus(const std::vector<Status>& statuses);
std::optional<std::string> firstOpenStatus(const std::vector<Status>& statuses);

// Done → reopened with its status when that still exists and is not final, else the first
// non-final one (or none). Open → completed with the first final status, or its own status
// when the space has none.
Task toggleDone(const Task& task, const std::vector<Status>& statuses, std::int64_t now);

// A final status completes an open activity; a non-final one (or none) reopens a done one;
// otherwise only the status changes. Nothing when the status is unchanged.
std::optional<Task> withStatus(const Task& task, const std::optional<std::string>& status,
                               const std::vector<Status>& statuses, std::int64_t now);

// The ordering number for an activity dropped at `index` of a column whose other activities
// have `positions`, highest first: alone → now; on top → first + 1000; at the end → last −
// 1000; otherwise the mean of its two neighbours.
double placement(const std::vector<double>& positions, std::size_t index, std::int64_t now);

}  // namespace pluro::work
