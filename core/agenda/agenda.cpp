#include "agenda/agenda.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include "base/calendar.h"
#include "base/civil.h"
#include "base/json_text.h"
#include "work/activities/records.h"
#include "work/planning/repeat.h"
#include "work/spaces/colors.h"

namespace pluro::agenda {

namespace cal = base::calendar;
namespace jt = base::jsontext;
using store::Value;

namespace {

// Bounds both loops of ghostOccurrences. For a daily rule counted from its due date, 10,000 steps
// reach about 27 years; beyond that no ghosts appear.
constexpr int kMaxSteps = 10000;  // as far as the repeat rules ever look

// Differences of these are whole calendar days, whatever the length of the days between.
std::int64_t dayNumber(const cal::Date& d) { return base::civil::daysFromCivil(d.year, d.month, d.day); }

// The step k from which stepping `rule` from `due` can first reach `lower`, a little early
// so that rounding never skips an occurrence.
std::int64_t firstUsefulStep(const work::RepeatRule& rule, const cal::Date& due, const cal::Date& lower) {
  // Example: every 2 weeks, due 1 January 2026, lower 1 March. 59 days / 14 gives 4, less one is
  // 3. Steps 3 and 4 (12 and 26 February) are discarded by the caller, and step 5 (12 March) is
  // the first kept. The count is raised to at least 1 so the divisions hold; a unit not listed
  // here starts at step 1.
  std::int64_t periods = 0;
  const std::int64_t count = std::max(1, rule.count);
  if (rule.unit == "day") {
    periods = (dayNumber(lower) - dayNumber(due)) / count;
  } else if (rule.unit == "week") {
    periods = (dayNumber(lower) - dayNumber(due)) / (7 * count);
  } else if (rule.unit == "month") {
    // Days of the month are ignored: 5 January to 20 March and 20 January to 5 March both give 2.
    // Starting one step early covers the rounding.
    periods = ((lower.year - due.year) * 12 + (lower.month - due.month)) / count;
  } else if (rule.unit == "year") {
    periods = (lower.year - due.year) / count;
  }
  // Never below 1: ghosts are the dates after the due date, which the agenda lists as an ordinary
  // item.
  return std::max<std::int64_t>(1, periods - 1);
}

}  // namespace

// Returns, in ascending order, the instants after dueAt whose local day lies from the later of
// from's day and today up to, but not including, to's day. A missing or unparsable rule gives an
// empty list.
std::vector<std::int64_t> ghostOccurrences(const base::TimeZone& zone, std::int64_t dueAt,
                                           const std::optional<std::string>& text, std::int64_t from, std::int64_t to,
                                           std::int64_t now) {
  std::vector<std::int64_t> out;
  const auto rule = work::parseRepeat(text);
  if (!rule) return out;
  const cal::Date due = cal::dateOf(zone, dueAt);
  // Past repeats are not shown. With a range of 22 February to 8 April and today 14 March, the
  // window is 14 March to 7 April. Comparing days, not instants, keeps a ghost of today whose hour
  // has passed.
  const cal::Date lower = std::max(cal::dateOf(zone, from), cal::dateOf(zone, now));
  const cal::Date upper = cal::dateOf(zone, to);
  if (lower >= upper) return out;
  if (rule->weekdays) {
    // Each step goes to the next working day from the one before, keeping the time of day;
    // starting on the day before the range (when that is after the due date) gives the same days.
    std::int64_t previous = dueAt;
    const cal::Date before = cal::addDays(lower, -1);
    // Example: due Monday 2 March at 09:00, lower Saturday 14 March. The walk starts from Friday
    // 13 at 09:00 and its first step is Monday 16, without visiting the days between.
    if (before > due) previous = work::onDay(zone, dueAt, before.year, before.month, before.day);
    for (int k = 0; k < kMaxSteps; ++k) {
      previous = work::stepOccurrence(zone, previous, *rule, 1);
      const cal::Date day = cal::dateOf(zone, previous);
      if (day >= upper) break;
      if (day >= lower) out.push_back(previous);
    }
    return out;
  }
  for (std::int64_t k = lower > due ? firstUsefulStep(*rule, due, lower) : 1; k <= kMaxSteps; ++k) {
    // Counted from the original due date each time, not from the previous candidate, so an
    // adjustment made for one step cannot carry over into the next.
    const std::int64_t candidate = work::stepOccurrence(zone, dueAt, *rule, k);
    const cal::Date day = cal::dateOf(zone, candidate);
    if (day >= upper) break;
    if (day >= lower) out.push_back(candidate);
  }
  return out;
}

// The moment from which an open activity is overdue. One with a time of day is overdue at that
// instant; one without has its whole day, so 14 March becomes midnight of 15 March. Adding a
// calendar day instead of 24 hours keeps this right when the clocks change.
std::int64_t effectiveDue(const base::TimeZone& zone, std::int64_t dueAt) {
  if (cal::hasTime(zone, dueAt)) return dueAt;
  return cal::instantOf(zone, cal::addDays(cal::dateOf(zone, dueAt), 1));
}

namespace {

// An activity as the agenda lists it.
struct Entry {
  work::Task task;
  std::string spaceName;
  std::string spaceColor;
  std::optional<std::string> blockName;
  bool hasReminder = false;
};

// One line of the calendar. It holds an index because the entries vector moves its elements as it
// grows. A weekly activity with three dates in the range gives one entry and three items.
struct Item {
  std::size_t entry;
  std::int64_t at;
  bool ghost;
};

// Runs the agenda's queries under one scope and gathers their activities without duplicates. It
// keeps references to the operation and the query, so both must outlive it.
class Reader {
 public:
  Reader(work::Op& op, const AgendaQuery& query) : op_(op), query_(query) {
    // The task's columns come first and the four extra ones after them, in the order entryOf reads
    // them. In SQLite, CROSS JOIN keeps tasks as the outer loop and the unary plus keeps parent_id
    // away from an index, leaving the due date free to drive the read.
    select_ = "SELECT " + work::qualifiedTaskColumns("t") +
              ", s.name, s.color, b.name, EXISTS (SELECT 1 FROM task_reminders AS r WHERE r.owner_id = t.owner_id "
              "AND r.task_id = t.id AND r.deleted_at IS NULL) "
              "FROM tasks AS t CROSS JOIN spaces AS s ON s.owner_id = t.owner_id AND s.id = t.space_id AND "
              "s.deleted_at IS NULL LEFT JOIN blocks AS b ON b.owner_id = t.owner_id AND b.id = t.block_id AND "
              "b.deleted_at IS NULL WHERE t.deleted_at IS NULL AND +t.parent_id IS NULL AND " +
              scope("t") + " AND ";
  }

  // The live top-level activities in scope, as `where` says (alias t), in `order`.
  template <typename Take>
  void each(const std::string& where, const std::vector<Value>& values, Take take) {
    // The condition is the end of the statement, so it may carry ORDER BY and LIMIT. Its own
    // values start at ?3, after the two of the scope.
    store::Statement statement(op_.db, select_ + where);
    bindScope(statement);
    for (std::size_t i = 0; i < values.size(); ++i) statement.bind(static_cast<int>(i) + 3, values[i]);
    while (statement.step()) take(statement);
  }

  // Binds only the scope, so a condition must hold its other numbers as text. Replacing what with
  // a constant and adding LIMIT 1 turns the count into a test for existence; no row gives 0.
  std::int64_t count(const std::string& where, const char* what = "count(*)") {
    store::Statement statement(op_.db, std::string("SELECT ") + what +
                                           " FROM tasks AS t WHERE t.deleted_at IS NULL AND +t.parent_id IS NULL AND " +
                                           scope("t") + " AND " + where);
    bindScope(statement);
    return statement.step() ? statement.columnInt(0) : 0;
  }

  // The index of the activity on the statement's row among the entries, adding it once.
  std::size_t entryOf(const store::Statement& statement) {
    // Index of the first column after the task's own: the space's name, followed by its colour,
    // the block's name and the reminder flag.
    const int at = work::kTaskColumnCount;
    // The separator keeps pairs such as ab, c and a, bc apart. The key's buffer is a member so
    // that its memory is reused from row to row, and the lookup comes before the task is read, so
    // a repeated activity costs little.
    key_.assign(statement.columnView(1)).append(1, '\x1f').append(statement.columnView(0));
    auto found = index_.find(key_);
    if (found != index_.end()) return found->second;
    Entry entry;
    entry.task = work::taskFromStatement(statement);
    entry.spaceName = statement.columnText(at);
    entry.spaceColor = work::spaceColor(
        entry.task.spaceId,
        statement.isNull(at + 1) ? std::nullopt : std::optional<std::string>(statement.columnText(at + 1)));
    if (!statement.isNull(at + 2)) entry.blockName = statement.columnText(at + 2);
    entry.hasReminder = statement.columnInt(at + 3) != 0;
    entries.push_back(std::move(entry));
    index_.emplace(key_, entries.size() - 1);
    return entries.size() - 1;
  }

  std::vector<Entry> entries;

 private:
  std::string scope(const char* alias) const {
    const std::string a(alias);
    // Both forms mention ?1 and ?2, so the binding and the numbering from ?3 are the same with or
    // without a space. Without one, both are bound to null and the condition is true for every
    // row; an owner given alone does not filter.
    if (!query_.spaceId) return "?1 IS NULL AND ?2 IS NULL";
    return a + ".space_id = ?1 AND " + a + ".owner_id = ?2";
  }
  void bindScope(store::Statement& statement) const {
    statement.bind(1, query_.spaceId ? Value(*query_.spaceId) : Value(nullptr));
    statement.bind(2, query_.spaceId ? Value(query_.ownerId.value_or("")) : Value(nullptr));
  }

  work::Op& op_;
  const AgendaQuery& query_;
  std::string select_;
  std::string key_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The activity's members an entry carries: what the calendar, the rows and the tray draw or
// act on; never the notes, the tags or the bookkeeping columns, which would make a month's
// answer several times larger.
constexpr std::array<std::string_view, 12> kEntryMembers = {
    "id",     "ownerId",  "spaceId",   "text",         "done",      "dueAt",
    "repeat", "priority", "startedAt", "runningSince", "elapsedMs", "timerMs",
};

// An entry: those members of its activity, then what the agenda adds.
void appendEntry(std::string& out, const Entry& entry) {
  static const work::TaskMembers members(kEntryMembers);
  out += '{';
  members.append(out, entry.task);
  out += ",\"spaceName\":";
  jt::string(out, entry.spaceName);
  out += ",\"spaceColor\":";
  jt::string(out, entry.spaceColor);
  out += ",\"blockName\":";
  jt::optionalString(out, entry.blockName);
  out += ",\"hasReminder\":";
  jt::boolean(out, entry.hasReminder);
  out += '}';
}

// Writes only ids, in the list's order, since the data is already in the entries; an empty list
// gives [].
void appendIds(std::string& out, const std::vector<Entry>& entries, const std::vector<std::size_t>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    jt::string(out, entries[list[i]].task.id);
  }
  out += ']';
}

}  // namespace

bridge::JsonText agendaText(work::Op& op, const AgendaQuery& query) {
  const base::TimeZone& zone = op.zone;
  // The range is whole local days.
  const std::int64_t from = cal::localMidnight(zone, query.from);
  // The end is exclusive and also moves back to midnight: 8 April at 15:00 leaves out the 8th. An
  // end before the start gives an empty range instead of a reversed one.
  const std::int64_t to = std::max(from, cal::localMidnight(zone, query.to));
  Reader reader(op, query);
  std::vector<Item> items;

  // IS NOT 1 also takes a null done as open. The comparison drops rows with a null due date, which
  // is why dueAt can be read without a check.
  reader.each(std::string("t.due_at >= ?3 AND t.due_at < ?4") + (query.includeDone ? "" : " AND t.done IS NOT 1"),
              {from, to}, [&](const store::Statement& s) {
                const std::size_t entry = reader.entryOf(s);
                items.push_back({entry, *reader.entries[entry].task.dueAt, false});
              });

  // Ghosts: every open repeating activity may reach into the range, however old its date.
  reader.each("t.done IS NOT 1 AND t.repeat_rule IS NOT NULL AND t.due_at < ?3", {to}, [&](const store::Statement& s) {
    // The dates are worked out before the activity is stored, so one with no ghost in the range
    // does not enter the answer. Rows due at or after the end are skipped in SQL, as their repeats
    // come later still.
    work::Task task = work::taskFromStatement(s);
    const auto dates = ghostOccurrences(zone, *task.dueAt, task.repeat, from, to, op.now);
    if (dates.empty()) return;
    const std::size_t entry = reader.entryOf(s);
    for (const std::int64_t at : dates) items.push_back({entry, at, true});
  });
  // Stable, so at the same instant the real items, added first, stay ahead of the ghosts.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.at < b.at; });

  // Overdue: open, dated, and its effective due moment not after now. The band lists the
  // oldest ones (a due instant after now is never overdue, and the only rows up to now that
  // are not overdue are today's without a time, which come last); the count is whole.
  const std::int64_t todayMidnight = cal::localMidnight(zone, op.now);
  std::vector<std::pair<std::int64_t, std::size_t>> overdue;
  // In the due-date index's order, so the read stops at the limit instead of sorting them all.
  reader.each("t.done IS NOT 1 AND t.due_at <= ?3 ORDER BY t.due_at, t.created_at LIMIT ?4",
              {op.now, static_cast<std::int64_t>(kOverdueListed)}, [&](const store::Statement& s) {
                const std::size_t entry = reader.entryOf(s);
                const std::int64_t effective = effectiveDue(zone, *reader.entries[entry].task.dueAt);
                if (effective <= op.now) overdue.emplace_back(effective, entry);
              });
  // The effective order can differ from the due order: an activity for 13 March without a time
  // counts from midnight of the 14th, after one due on the 13th at 18:00, although its stored
  // instant is earlier.
  std::stable_sort(overdue.begin(), overdue.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The same rule in SQL, without the limit. On 14 March at 13:00, one for the 13th without a time
  // and one for the 14th at 09:00 both count; one at midnight of the 14th, having no time, does
  // not.
  const std::int64_t overdueCount = reader.count("t.done IS NOT 1 AND t.due_at <= " + std::to_string(op.now) +
                                                 " AND t.due_at IS NOT " + std::to_string(todayMidnight));

  std::vector<std::size_t> undated;
  // Newest first, up to the limit; undatedCount below covers those not listed too.
  reader.each("t.done IS NOT 1 AND t.due_at IS NULL ORDER BY t.created_at DESC LIMIT ?3",
              {static_cast<std::int64_t>(kUndatedListed)},
              [&](const store::Statement& s) { undated.push_back(reader.entryOf(s)); });

  const std::int64_t undatedCount = reader.count("t.done IS NOT 1 AND t.due_at IS NULL");
  const std::int64_t pendingDated = reader.count("t.done IS NOT 1 AND t.due_at IS NOT NULL");
  // Stops at the first row found. Done activities count here, unlike in the counts above.
  const bool anyActivity = reader.count("1 = 1 LIMIT 1", "1") > 0;

  bridge::JsonText answer;
  std::string& out = answer.text;
  out.reserve(1 << 16);
  out += "{\"entries\":[";
  for (std::size_t i = 0; i < reader.entries.size(); ++i) {
    if (i) out += ',';
    appendEntry(out, reader.entries[i]);
  }
  out += "],\"items\":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += "{\"id\":";
    jt::string(out, reader.entries[items[i].entry].task.id);
    out += ",\"at\":";
    jt::integer(out, items[i].at);
    out += ",\"ghost\":";
    jt::boolean(out, items[i].ghost);
    out += '}';
  }
  out += "],\"overdue\":";
  std::vector<std::size_t> overdueIds;
  overdueIds.reserve(overdue.size());
  // Drops the moments used for sorting and keeps their order.
  for (const auto& [effective, entry] : overdue) overdueIds.push_back(entry);
  appendIds(out, reader.entries, overdueIds);
  out += ",\"undated\":";
  appendIds(out, reader.entries, undated);
  out += ",\"undatedCount\":";
  jt::integer(out, undatedCount);
  out += ",\"pendingDated\":";
  jt::integer(out, pendingDated);
  out += ",\"overdueCount\":";
  jt::integer(out, overdueCount);
  out += ",\"anyActivity\":";
  jt::boolean(out, anyActivity);
  out += ",\"spaces\":[";
  {
    // Lists every live space, even when the query is limited to one.
    store::Statement statement(
        op.db,
        "SELECT owner_id, id, name, color FROM spaces WHERE deleted_at IS NULL ORDER BY position, created_at, id");
    bool first = true;
    while (statement.step()) {
      if (!first) out += ',';
      first = false;
      out += "{\"ownerId\":";
      jt::string(out, statement.columnView(0));
      out += ",\"id\":";
      jt::string(out, statement.columnView(1));
      out += ",\"name\":";
      jt::string(out, statement.columnView(2));
      out += ",\"color\":";
      jt::string(out, work::spaceColor(
                          statement.columnView(1),
                          statement.isNull(3) ? std::nullopt : std::optional<std::string>(statement.columnText(3))));
      out += '}';
    }
  }
  out += "]}";
  return answer;
}

}  // namespace pluro::agenda
