#pragma once
// The reports: every series of the profile page's charts computed over the store at one
// moment, for a period of 7, 30 or 90 days and a scope of one space or all of them.
// Nothing is stored; the answer is small whatever the number of rows read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time_zone.h"
#include "work/context.h"

namespace pluro::reports {

// One stretch of the period. Buckets are local days (7 and 30 days) or runs of seven local
// days (90 days); the last ends at the next local midnight after now, the others precede it
// back to back, so a bucket holding a daylight-saving change is an hour shorter or longer.
struct Bucket {
  std::string key;  // its first local day, YYYY-MM-DD
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The buckets of a period of `days` (7, 30 or 90) ending today.
std::vector<Bucket> periodBuckets(const base::TimeZone& zone, int days, std::int64_t now);

// Adds the span [from, to) to `totals` (one per bucket), cut at every local midnight, each
// piece counting for the bucket that holds the noon of its day; pieces outside every bucket
// are dropped.
void addSplitByDay(const base::TimeZone& zone, const std::vector<Bucket>& buckets, std::int64_t from, std::int64_t to,
                   std::vector<std::int64_t>& totals);

struct ReportQuery {
  int days = 30;                       // 7, 30 or 90
  std::optional<std::string> spaceId;  // with ownerId: one space; without: all of them
  std::string ownerId;
};

// The whole report as JSON (see reports.cpp for its members).
nlohmann::json reportSeries(work::Op& op, const ReportQuery& query);

}  // namespace pluro::reports
