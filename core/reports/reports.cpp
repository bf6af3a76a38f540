/*
 * Turns stored activities, sessions, attendance and schedule into the series and ranked lists of
 * one report. The period is first cut into calendar buckets, and each series has one slot per
 * bucket, so a position means the same stretch of time in all of them. Single moments are placed
 * by a search over the buckets; spans of time are cut at local midnights before they are added.
 * Order matters in the main read: the age bands need the open total counted before them, and both
 * tag lists need the table of live tags.
 */
#include "reports/reports.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <unordered_map>

#include "base/calendar.h"
#include "store/database.h"

namespace pluro::reports {

namespace cal = base::calendar;
using nlohmann::json;
using store::Value;

namespace {

// A flat 24 hours, for ages counted back from now. Bucket edges come from the calendar instead,
// since a local day can last 23 or 25 hours when the clocks change.
constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kLongestWorkday = 16 * 3600000LL;  // longer: a check-out forgotten
// The longest ranked list returned, its "other" row included; it also limits the untouched
// activities.
constexpr std::size_t kRankedShown = 8;

// Zero padding makes text order the same as date order for four-digit years: 5 March 2024 gives
// 2024-03-05.
std::string dayKey(const cal::Date& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

// The bucket whose [start, end) holds `moment`; -1 for none.
int bucketOf(const std::vector<Bucket>& buckets, std::int64_t moment) {
  // With the outer edges tested here, the search below surely lands on a bucket, provided the
  // buckets are ascending and leave no gaps.
  if (buckets.empty() || moment < buckets.front().start || moment >= buckets.back().end) return -1;
  // Finds the first bucket that starts after the moment; the one before it is the answer. With
  // starts 0, 10 and 20, moment 10 stops at index 2 and gives 1, so a start belongs to its own
  // bucket.
  auto it = std::upper_bound(buckets.begin(), buckets.end(), moment,
                             [](std::int64_t m, const Bucket& b) { return m < b.start; });
  return static_cast<int>(it - buckets.begin()) - 1;
}

// The separator keeps "ab" with "c" apart from "a" with "bc". The loop over the open counts builds
// the same form by hand to reuse its buffer, so both places must change together.
std::string key(std::string_view owner, std::string_view id) {
  std::string k(owner);
  k += '\x1f';
  k += id;
  return k;
}

// One row of a ranked list. `kind` says how the interface names it: "item" by its label,
// "none" by the card's own "without" text, "other" as the sum of the rest, "deleted" as an
// activity no longer there.
struct Ranked {
  std::string kind = "item";
  std::string label;
  std::optional<std::string> color;
  std::int64_t value = 0;
  // Stays empty for the "none" and "other" rows, which stand for no single stored item.
  std::optional<std::string> id;
};

// Entries above 0, largest first; beyond eight, the first seven and one entry for the rest.
json ranked(std::vector<Ranked> list) {
  // Because empty rows go here, callers can add their "none" row without checking whether it
  // counts anything.
  std::erase_if(list, [](const Ranked& r) { return r.value <= 0; });
  // The sort is stable, so rows of equal value keep the order the caller gave them; the callers
  // that sort by label beforehand rely on this.
  std::stable_sort(list.begin(), list.end(), [](const Ranked& a, const Ranked& b) { return a.value > b.value; });
  if (list.size() > kRankedShown) {
    Ranked other;
    other.kind = "other";
    // Added up before the resize drops these rows. Of ten entries, seven stay and the last three
    // become one sum; exactly eight entries are returned as they are.
    for (std::size_t i = kRankedShown - 1; i < list.size(); ++i) other.value += list[i].value;
    list.resize(kRankedShown - 1);
    list.push_back(other);
  }
  json out = json::array();
  for (const auto& r : list) {
    json entry = {{"kind", r.kind}, {"label", r.label}, {"value", r.value}};
    entry["color"] = r.color ? json(*r.color) : json(nullptr);
    entry["id"] = r.id ? json(*r.id) : json(nullptr);
    out.push_back(std::move(entry));
  }
  return out;
}

// The scope's condition on the activities (alias t) and its two values (?1 space, ?2 owner).
std::string scopeOf(const ReportQuery& query) {
  // Both forms mention ?1 and ?2, so one binding function serves either, and a query's own
  // parameters start at ?3. The text expects the table to be aliased t.
  return query.spaceId ? " AND t.space_id = ?1 AND t.owner_id = ?2" : " AND ?1 IS NULL AND ?2 IS NULL";
}

// Without a space both values are bound as null, which makes the IS NULL tests true for every row.
// An owner given without a space therefore narrows nothing.
void bindScope(store::Statement& s, const ReportQuery& query) {
  s.bind(1, query.spaceId ? Value(*query.spaceId) : Value(nullptr));
  s.bind(2, query.spaceId ? Value(query.ownerId) : Value(nullptr));
}

// A due date without a time of day runs until the next local day begins: due on 10 March, it is
// still on time at 18:00 that day and late only after 11 March starts.
std::int64_t effectiveDue(const base::TimeZone& zone, std::int64_t dueAt) {
  if (cal::hasTime(zone, dueAt)) return dueAt;
  return cal::instantOf(zone, cal::addDays(cal::dateOf(zone, dueAt), 1));
}

}  // namespace

// Buckets run from oldest to newest and the last one ends with today. A period of 90 days becomes
// 13 weeks, 91 days in all; any other length gets one bucket per day.
std::vector<Bucket> periodBuckets(const base::TimeZone& zone, int days, std::int64_t now) {
  const int size = days == 90 ? 7 : 1;
  const int count = days == 90 ? 13 : days;
  const cal::Date today = cal::dateOf(zone, now);
  std::vector<Bucket> buckets;
  buckets.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // For 7 days the offsets run from -6 to 0. For 90 days the last bucket starts at -6 and the
    // first at -6 - 12 * 7 = -90, so weeks are counted back from today and not from a fixed
    // weekday.
    const cal::Date first = cal::addDays(today, -(size - 1) - static_cast<std::int64_t>(count - 1 - i) * size);
    // Each end is computed from the same date as the next start, so neighbouring buckets meet
    // exactly even across a clock change.
    buckets.push_back({dayKey(first), cal::instantOf(zone, first), cal::instantOf(zone, cal::addDays(first, size))});
  }
  return buckets;
}

namespace {

// addSplitByDay, answering the amount it added.
std::int64_t splitByDay(const base::TimeZone& zone, const std::vector<Bucket>& buckets, std::int64_t from,
                        std::int64_t to, std::vector<std::int64_t>& totals) {
  if (buckets.empty()) return 0;
  // Clipping to the period first keeps the loop short for a session that began long ago, and keeps
  // time outside the period out of the returned amount.
  from = std::max(from, buckets.front().start);
  to = std::min(to, buckets.back().end);
  std::int64_t added = 0;
  if (to <= from) return 0;
  // Walks local days, not buckets, so weekly buckets collect up to seven pieces of one span.
  for (cal::Date day = cal::dateOf(zone, from);; day = cal::addDays(day, 1)) {
    const std::int64_t dayStart = cal::instantOf(zone, day);
    const std::int64_t dayEnd = cal::instantOf(zone, cal::addDays(day, 1));
    // The part of the span within this day: 22:00 to 01:30 gives 2 hours to the first day and 1.5
    // hours to the next.
    const std::int64_t piece = std::min(to, dayEnd) - std::max(from, dayStart);
    // Noon stands for the day because it is well away from its edges, so the whole piece goes to a
    // single bucket.
    const int bucket = bucketOf(buckets, cal::instantOf(zone, day, 12));
    if (piece > 0 && bucket >= 0) {
      totals[static_cast<std::size_t>(bucket)] += piece;
      added += piece;
    }
    // A span that ends exactly at midnight stops here, without visiting an empty next day.
    if (dayEnd >= to) break;
  }
  return added;
}

}  // namespace

// Adds to `totals` in place, which must already hold one slot per bucket; earlier amounts are
// kept.
void addSplitByDay(const base::TimeZone& zone, const std::vector<Bucket>& buckets, std::int64_t from, std::int64_t to,
                   std::vector<std::int64_t>& totals) {
  splitByDay(zone, buckets, from, to, totals);
}

// The answer:
//   now, days, buckets [{key, start, end}]
//   created, completed (counts), tracked, workday, planned (ms): one value per bucket
//   totals {created, completed, trackedMs, activeBuckets}
//   deadlines {onTime, late, overdueOpen}
//   byStatus, byPriority, byTag, byBlock: ranked lists of the open activities
//   age: five counts (today, 1-3 days, 4-7 days, 1-4 weeks, over a month)
//   untouched: [{id, text, days}] at most eight, the oldest change first
//   timeByTag, timeByActivity: ranked lists of the period's tracked time
//   workdayLeftOut (sessions over 16 h), hasAttendance, hasSchedule
json reportSeries(work::Op& op, const ReportQuery& query) {
  const base::TimeZone& zone = op.zone;
  // One moment serves the whole answer: running sessions end at it, and ages and overdue dates are
  // measured against it.
  const std::int64_t now = op.now;
  const std::vector<Bucket> buckets = periodBuckets(zone, query.days, now);
  const std::size_t n = buckets.size();
  // Needs at least one bucket, so the query's days must be positive; the command lets through only
  // 7, 30 and 90.
  const std::int64_t first = buckets.front().start;
  const std::int64_t last = buckets.back().end;
  const std::string scope = scopeOf(query);

  std::vector<std::int64_t> created(n), completed(n), tracked(n), workday(n), planned(n);
  std::int64_t onTime = 0, late = 0, overdueOpen = 0;
  std::array<std::int64_t, 5> age{};
  std::unordered_map<std::string, std::int64_t> byStatusId, byBlockId;
  std::map<std::string, std::int64_t> byPriority;
  std::int64_t noStatus = 0, noBlock = 0, noPriority = 0, open = 0;

  // Each read below walks an index over the period (or the kept counts), never every activity.
  {
    // Activities with a parent are left out here and in the completed, deadline, age and untouched
    // reads. The session read further down has no such condition.
    store::Statement s(op.db,
                       "SELECT t.created_at FROM tasks AS t WHERE t.deleted_at IS NULL AND t.parent_id IS NULL AND "
                       "t.created_at >= ?3 AND t.created_at < ?4" +
                           scope);
    bindScope(s, query);
    s.bind(3, first);
    s.bind(4, last);
    while (s.step()) {
      if (int b = bucketOf(buckets, s.columnInt(0)); b >= 0) ++created[static_cast<std::size_t>(b)];
    }
  }
  {
    // The unary plus keeps SQLite from using an index for the parent condition, leaving the range
    // on finished_at to drive the search.
    store::Statement s(op.db,
                       "SELECT t.finished_at FROM tasks AS t WHERE t.finished_at >= ?3 AND t.finished_at < ?4 AND "
                       "t.done = 1 AND t.deleted_at IS NULL AND +t.parent_id IS NULL" +
                           scope);
    bindScope(s, query);
    s.bind(3, first);
    s.bind(4, last);
    while (s.step()) {
      if (int b = bucketOf(buckets, s.columnInt(0)); b >= 0) ++completed[static_cast<std::size_t>(b)];
    }
  }
  {
    // The range applies to the stored due moment, so all three deadline figures cover only
    // activities due within the period.
    store::Statement s(op.db,
                       "SELECT t.due_at, t.done, t.finished_at FROM tasks AS t WHERE t.deleted_at IS NULL AND "
                       "t.due_at >= ?3 AND t.due_at < ?4 AND t.parent_id IS NULL" +
                           scope);
    bindScope(s, query);
    s.bind(3, first);
    s.bind(4, last);
    while (s.step()) {
      const bool done = s.columnInt(1) == 1;
      const std::int64_t effective = effectiveDue(zone, s.columnInt(0));
      // A done activity without a finishing moment cannot be judged and enters neither figure.
      // Finishing exactly at the limit is on time.
      if (done && !s.isNull(2)) {
        ++(s.columnInt(2) <= effective ? onTime : late);
      } else if (!done && effective <= now) {
        ++overdueOpen;
      }
    }
  }

  // The snapshot of open work, from the counts the store keeps by status, priority and block.
  {
    // The table takes the alias t so that the scope text written for tasks fits it too.
    store::Statement s(op.db,
                       "SELECT t.owner_id, t.status_id, t.priority, t.block_id, t.n FROM local_open_counts AS t "
                       "WHERE t.n > 0" +
                           scope);
    bindScope(s, query);
    std::string k;
    while (s.step()) {
      const std::string_view owner = s.columnView(0);
      const std::int64_t count = s.columnInt(4);
      // The total is kept for the last age band, which is worked out by subtraction.
      open += count;
      if (s.columnView(1).empty()) {
        noStatus += count;
      } else {
        k.assign(owner).append(1, '\x1f').append(s.columnView(1));
        byStatusId[k] += count;
      }
      if (s.columnView(2).empty()) {
        noPriority += count;
      } else {
        // Priorities are keyed by their text alone, so all owners in scope add up; status and
        // block ids carry the owner in their key.
        byPriority[s.columnText(2)] += count;
      }
      if (s.columnView(3).empty()) {
        noBlock += count;
      } else {
        k.assign(owner).append(1, '\x1f').append(s.columnView(3));
        byBlockId[k] += count;
      }
    }
  }
  // Ages: whole days since creation, so an activity is in the first band while created after
  // now minus one day, and so on; the last band is the rest of the open ones.
  {
    // The sums are cumulative: an activity created an hour ago is in all four. Without matching
    // rows sum() is null, which coalesce turns into 0.
    store::Statement s(op.db,
                       "SELECT count(*), coalesce(sum(t.created_at > ?3), 0), coalesce(sum(t.created_at > ?4), 0), "
                       "coalesce(sum(t.created_at > ?5), 0) FROM tasks AS t WHERE t.deleted_at IS NULL AND "
                       "t.parent_id IS NULL AND t.done IS NOT 1 AND t.created_at > ?6" +
                           scope);
    bindScope(s, query);
    s.bind(3, now - kDayMs);
    s.bind(4, now - 4 * kDayMs);
    s.bind(5, now - 8 * kDayMs);
    // This limit is also the query's own condition, so count(*) is the number younger than 31
    // days.
    s.bind(6, now - 31 * kDayMs);
    if (s.step()) {
      const std::int64_t month = s.columnInt(0), day = s.columnInt(1), days4 = s.columnInt(2), days8 = s.columnInt(3);
      // Subtracting neighbours turns cumulative counts into bands: 2, 5, 7 and 10 with 12 open
      // give 2, 3, 2, 3 and 2. The open total comes from the kept counts and the rest from tasks,
      // so max() stops a difference between them from showing as a negative band.
      age = {day, days4 - day, days8 - days4, month - days8, std::max<std::int64_t>(0, open - month)};
    }
  }
  // The open activities unchanged for two weeks, oldest change first (equal ones in the order
  // they were stored).
  struct Untouched {
    std::int64_t changed;
    std::string id;
    std::string text;
  };
  std::vector<Untouched> untouched;
  {
    store::Statement s(op.db,
                       "SELECT t.updated_at, t.id, t.text FROM tasks AS t WHERE t.deleted_at IS NULL AND "
                       "t.done IS NOT 1 AND t.parent_id IS NULL AND t.updated_at < ?3" +
                           scope + " ORDER BY t.updated_at, t.rowid LIMIT ?4");
    bindScope(s, query);
    s.bind(3, now - 14 * kDayMs);
    // The limit is applied in the query because this list does not pass through ranked() and has
    // no "other" row.
    s.bind(4, static_cast<std::int64_t>(kRankedShown));
    while (s.step()) untouched.push_back({s.columnInt(0), s.columnText(1), s.columnText(2)});
  }

  // Statuses of the same name are one entry, coloured by the first in order.
  std::vector<Ranked> statusList;
  {
    // Holds positions, not pointers, because statusList may move its rows when it grows.
    std::map<std::string, std::size_t> byName;
    // Statuses of every owner are read without a scope; the counts they are matched with are
    // already limited to it.
    store::Statement s(op.db,
                       "SELECT owner_id, id, name, color FROM statuses WHERE deleted_at IS NULL "
                       "ORDER BY position, created_at, id");
    std::int64_t unknown = 0;
    std::unordered_map<std::string, bool> seen;
    while (s.step()) {
      const std::string k = key(s.columnView(0), s.columnView(1));
      auto count = byStatusId.find(k);
      if (count == byStatusId.end()) continue;
      seen[k] = true;
      const std::string name = s.columnText(2);
      auto it = byName.find(name);
      if (it == byName.end()) {
        // Starts at 0, and the addition below supplies the count for new and repeated names alike.
        // Colour and id stay those of the first status met with a count.
        statusList.push_back({"item", name, s.columnText(3), 0, s.columnText(1)});
        it = byName.emplace(name, statusList.size() - 1).first;
      }
      statusList[it->second].value += count->second;
    }
    for (const auto& [k, count] : byStatusId) {
      // Counts whose status is no longer live join the "none" row, so the list still adds up to
      // the open total.
      if (!seen.count(k)) unknown += count;
    }
    statusList.push_back({"none", "", std::nullopt, noStatus + unknown, std::nullopt});
  }

  std::vector<Ranked> priorityList;
  // Rows enter from low to urgent, which is also the order in which equal counts are shown.
  for (const char* p : {"low", "medium", "high", "urgent"}) {
    auto it = byPriority.find(p);
    priorityList.push_back({"item", p, std::nullopt, it == byPriority.end() ? 0 : it->second, p});
  }
  std::int64_t unknownPriority = 0;
  for (const auto& [p, count] : byPriority) {
    // A priority outside the four known ones is counted as having none, not dropped.
    if (p != "low" && p != "medium" && p != "high" && p != "urgent") unknownPriority += count;
  }
  priorityList.push_back({"none", "", std::nullopt, noPriority + unknownPriority, std::nullopt});

  std::vector<Ranked> blockList;
  {
    // Blocks are listed one by one even when their names match, unlike statuses.
    store::Statement s(op.db, "SELECT owner_id, id, name, color FROM blocks WHERE deleted_at IS NULL");
    std::int64_t known = 0;
    while (s.step()) {
      auto it = byBlockId.find(key(s.columnView(0), s.columnView(1)));
      if (it == byBlockId.end()) continue;
      known += it->second;
      blockList.push_back({"item", s.columnText(2), s.columnText(3), it->second, s.columnText(1)});
    }
    std::int64_t all = noBlock;
    for (const auto& [k, count] : byBlockId) all += count;
    // What no live block accounts for is the "none" row: with 4 in no block, 3 in a live one and 2
    // in a deleted one, it is 9 - 3 = 6.
    blockList.push_back({"none", "", std::nullopt, all - known, std::nullopt});
  }

  // Live tags by owner and id, for both tag lists.
  struct TagInfo {
    std::string id, name, color;
  };
  std::unordered_map<std::string, TagInfo> tags;
  {
    store::Statement s(op.db, "SELECT owner_id, id, name, color FROM tags WHERE deleted_at IS NULL");
    while (s.step()) tags[key(s.columnView(0), s.columnView(1))] = {s.columnText(1), s.columnText(2), s.columnText(3)};
  }
  // The open activities' live tag links, from the counts the store keeps per tag.
  std::vector<Ranked> tagList;
  {
    std::unordered_map<std::string, std::int64_t> perTag;
    store::Statement s(op.db, "SELECT t.owner_id, t.tag_id, t.n FROM local_open_tag_counts AS t WHERE t.n > 0" + scope);
    bindScope(s, query);
    while (s.step()) perTag[key(s.columnView(0), s.columnView(1))] += s.columnInt(2);
    for (const auto& [tagKey, count] : perTag) {
      auto it = tags.find(tagKey);
      // Links to a tag that is no longer live are dropped, and this list has no "none" row to
      // receive them.
      if (it == tags.end()) continue;
      tagList.push_back({"item", it->second.name, it->second.color, count, it->second.id});
    }
    // Equal counts in a stable order whatever the hash map's.
    std::sort(tagList.begin(), tagList.end(), [](const Ranked& a, const Ranked& b) { return a.label < b.label; });
  }

  // Where the time went: every live session overlapping the period, split by day.
  struct ActivityTime {
    std::string ownerId, id, text;
    // False both for a deleted activity and for one whose row is missing; either is shown as
    // "deleted".
    bool live = false;
    std::int64_t ms = 0;
  };
  std::unordered_map<std::string, ActivityTime> times;
  {
    // The left join keeps sessions whose activity row is missing when there is no scope; with a
    // space given, the conditions on t remove them. The time test takes whatever overlaps the
    // period, running sessions included.
    store::Statement s(op.db,
                       "SELECT s.owner_id, s.task_id, s.started_at, s.ended_at, t.text, t.deleted_at IS NULL "
                       "FROM task_sessions AS s LEFT JOIN tasks AS t ON t.owner_id = s.owner_id AND t.id = s.task_id "
                       "WHERE s.deleted_at IS NULL AND (s.ended_at > ?3 OR s.ended_at IS NULL) AND s.started_at < ?4" +
                           (query.spaceId ? scope : std::string(" AND ?1 IS NULL AND ?2 IS NULL")));
    bindScope(s, query);
    s.bind(3, first);
    s.bind(4, last);
    while (s.step()) {
      const std::int64_t end = s.isNull(3) ? now : s.columnInt(3);
      // Fills the tracked series and also returns the part within the period, so each activity's
      // time is made of the same pieces as the chart.
      const std::int64_t added = splitByDay(zone, buckets, s.columnInt(2), end, tracked);
      if (added <= 0) continue;
      auto& entry = times[key(s.columnView(0), s.columnView(1))];
      // An entry just created by the lookup has an empty id, so its details are copied only on the
      // first session.
      if (entry.id.empty()) {
        entry = {s.columnText(0), s.columnText(1), s.isNull(4) ? "" : s.columnText(4),
                 !s.isNull(5) && s.columnInt(5) == 1, 0};
      }
      entry.ms += added;
    }
  }
  std::vector<Ranked> activityTimeList;
  std::vector<Ranked> tagTimeList;
  // Without tracked time both lists stay empty.
  if (!times.empty()) {
    std::unordered_map<std::string, std::vector<std::string>> tagsOf;
    // Each timed activity's links by the key's prefix: a few hundred short reads.
    store::Statement s(op.db,
                       "SELECT tag_id FROM task_tags WHERE owner_id = ?1 AND task_id = ?2 AND deleted_at IS NULL");
    for (const auto& [k, t] : times) {
      activityTimeList.push_back({t.live ? "item" : "deleted", t.live ? t.text : "", std::nullopt, t.ms, t.id});
      // The statement is reused for each activity, and SQLite refuses new bindings until it has
      // been reset.
      s.reset();
      s.bind(1, Value(t.ownerId));
      s.bind(2, Value(t.id));
      while (s.step()) {
        std::string tagKey = key(t.ownerId, s.columnView(0));
        // Only live tags are noted, so an activity whose tags are all deleted counts as untagged
        // below.
        if (tags.count(tagKey)) tagsOf[k].push_back(std::move(tagKey));
      }
    }
    std::map<std::string, std::int64_t> perTag;
    std::int64_t untagged = 0;
    for (const auto& [k, t] : times) {
      auto it = tagsOf.find(k);
      if (it == tagsOf.end()) {
        untagged += t.ms;
        continue;
      }
      // Each tag gets the activity's full time: 2 hours under two tags add 2 hours to both, so
      // this list can exceed the time tracked.
      for (const auto& tagKey : it->second) perTag[tagKey] += t.ms;
    }
    for (const auto& [tagKey, ms] : perTag) {
      // The lookup cannot fail, as only keys present in `tags` were collected above.
      const TagInfo& tag = tags.at(tagKey);
      tagTimeList.push_back({"item", tag.name, tag.color, ms, tag.id});
    }
    tagTimeList.push_back({"none", "", std::nullopt, untagged, std::nullopt});
    // Equal times in a stable order whatever the hash map's.
    std::sort(activityTimeList.begin(), activityTimeList.end(),
              [](const Ranked& a, const Ranked& b) { return a.label < b.label; });
    // "none" sorts before "item" here, so at equal time the untagged row comes first once ranked()
    // has sorted by value.
    std::sort(tagTimeList.begin(), tagTimeList.end(),
              [](const Ranked& a, const Ranked& b) { return a.kind != b.kind ? a.kind > b.kind : a.label < b.label; });
  }

  // Workdays: the whole account's attendance, never scoped.
  bool hasAttendance = false;
  std::int64_t leftOut = 0;
  {
    store::Statement s(op.db, "SELECT check_in, check_out FROM attendance WHERE deleted_at IS NULL");
    while (s.step()) {
      // Set by any live row, even one outside the period or skipped below.
      hasAttendance = true;
      const std::int64_t start = s.columnInt(0);
      // A workday still open runs until now, so one left open for more than 16 hours is left out
      // like any other overlong one.
      const std::int64_t end = s.isNull(1) ? now : s.columnInt(1);
      if (end <= start) continue;
      if (end - start > kLongestWorkday) {
        // Only overlong sessions that touch the period are reported; exactly 16 hours still counts
        // as a workday.
        if (start < last && end > first) ++leftOut;
        continue;
      }
      splitByDay(zone, buckets, start, end, workday);
    }
  }

  // The plan to hold them against: the weekly schedule's time on each bucket's days.
  bool hasSchedule = false;
  {
    // Milliseconds planned for each weekday, indexed by the slot's day number; that numbering must
    // agree with cal::weekday.
    std::array<std::int64_t, 7> perWeekday{};
    store::Statement s(op.db,
                       "SELECT sl.day, sl.start_minute, sl.end_minute FROM schedule_slots AS sl JOIN schedule_blocks "
                       "AS b ON b.owner_id = sl.owner_id AND b.id = sl.block_id AND b.deleted_at IS NULL "
                       "WHERE sl.deleted_at IS NULL");
    while (s.step()) {
      const std::int64_t day = s.columnInt(0);
      const std::int64_t minutes = s.columnInt(2) - s.columnInt(1);
      // A day outside 0 to 6 would index past the array, and a slot without positive length adds
      // nothing.
      if (day < 0 || day > 6 || minutes <= 0) continue;
      hasSchedule = true;
      // Several slots on one day add up: 540 to 780 and 840 to 1080 minutes give 480 minutes, or
      // 28800000 ms.
      perWeekday[static_cast<std::size_t>(day)] += minutes * 60000;
    }
    // Must stay equal to the bucket size in periodBuckets, or the plan would cover other days than
    // its bucket.
    const int size = query.days == 90 ? 7 : 1;
    for (std::size_t i = 0; i < n; ++i) {
      cal::Date day = cal::dateOf(zone, buckets[i].start);
      for (int d = 0; d < size; ++d, day = cal::addDays(day, 1)) {
        // Today counts with its whole plan, even while the day is still running.
        planned[i] += perWeekday[static_cast<std::size_t>(cal::weekday(day))];
      }
    }
  }

  // Totals are added up from the series themselves, so they agree with the values shown per
  // bucket.
  std::int64_t createdTotal = 0, completedTotal = 0, trackedTotal = 0, activeBuckets = 0;
  for (std::size_t i = 0; i < n; ++i) {
    createdTotal += created[i];
    completedTotal += completed[i];
    trackedTotal += tracked[i];
    // Counts buckets, not days: in the 90-day report a week with any tracked time adds one, 13 at
    // most.
    if (tracked[i] > 0) ++activeBuckets;
  }

  json bucketList = json::array();
  for (const auto& b : buckets) bucketList.push_back({{"key", b.key}, {"start", b.start}, {"end", b.end}});
  json untouchedList = json::array();
  for (const auto& u : untouched) {
    // Whole days rounded down: 15 days and 20 hours give 15. The query above makes 14 the smallest
    // value.
    untouchedList.push_back({{"id", u.id}, {"text", u.text}, {"days", (now - u.changed) / kDayMs}});
  }

  // The ranked lists are moved into the answer, so nothing may read them after this point.
  return {
      {"now", now},
      {"days", query.days},
      {"buckets", std::move(bucketList)},
      {"created", created},
      {"completed", completed},
      {"tracked", tracked},
      {"workday", workday},
      {"planned", planned},
      {"totals",
       {{"created", createdTotal},
        {"completed", completedTotal},
        {"trackedMs", trackedTotal},
        {"activeBuckets", activeBuckets}}},
      {"deadlines", {{"onTime", onTime}, {"late", late}, {"overdueOpen", overdueOpen}}},
      {"byStatus", ranked(std::move(statusList))},
      {"byPriority", ranked(std::move(priorityList))},
      {"byTag", ranked(std::move(tagList))},
      {"byBlock", ranked(std::move(blockList))},
      {"age", age},
      {"untouched", std::move(untouchedList)},
      {"timeByTag", ranked(std::move(tagTimeList))},
      {"timeByActivity", ranked(std::move(activityTimeList))},
      {"workdayLeftOut", leftOut},
      {"hasAttendance", hasAttendance},
      {"hasSchedule", hasSchedule},
  };
}

}  // namespace pluro::reports
