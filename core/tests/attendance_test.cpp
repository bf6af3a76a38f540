/*
 * Checks the attendance commands (check-in and check-out, day and week summaries, correcting an
 * exit, closing a forgotten session) through the fixture's call(). Most tests write sessions
 * straight into the attendance table and pass the moment of looking as "now", so a result follows
 * from the stored rows and that argument. Instants are built from Madrid wall-clock times, which
 * lets the same helpers cover midnight and both clock changes. Results are read from the returned
 * JSON, and from the stored row or the event list where a write must, or must not, have happened.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "store/rows.h"
#include "work_fixture.h"

using namespace pluro;
using json = nlohmann::json;

namespace {

using pluro::testing::kHour;
using pluro::testing::kMinute;
using pluro::testing::uid;

// Workday sessions in Madrid's calendar, which changes to summer time on Sunday 29 March
// 2026 (a 23-hour day) and back on Sunday 25 October 2026 (a 25-hour day).
class Attendance : public pluro::testing::WorkFixture {
 protected:
  // The zone is set before a test body runs, because local() and the day boundaries under test
  // both depend on it.
  Attendance() { useTimeZone("Europe/Madrid"); }

  // Turns a wall-clock time in 2026 into milliseconds. The difference of two results is real
  // elapsed time: local(3, 30, 0) - local(3, 29, 0) is 23 hours, not 24.
  std::int64_t local(int month, int day, int hour, int minute = 0) const {
    return zone_->instantOf(2026, month, day, hour, minute, 0);
  }
  // Writes the row directly, so a test can have a history without going through checkIn. A missing
  // `out` is stored as NULL, which makes the session open. The id comes from the label, so a later
  // uid(label) finds the same row.
  void session(const std::string& label, std::int64_t in, std::optional<std::int64_t> out) {
    store::insertRow(
        db(), "attendance",
        {{"id", uid(label)}, {"check_in", in}, {"check_out", out ? store::Value(*out) : store::Value(nullptr)}}, in);
  }
  // `from` need not be the start of the week: 25 March at noon selects the week of 23 to 29 March.
  json week(std::int64_t now, std::int64_t from) { return call("attendanceWeek", {{"from", from}, {"now", now}}); }
  // The week's day of a date (YYYY-MM-DD).
  static json day(const json& w, const std::string& date) {
    for (const auto& d : w["days"]) {
      if (d["date"] == date) return d;
    }
    // A date outside the week gives JSON null, so check the result before indexing it.
    return nullptr;
  }
  // Reads the column itself, so a stored change can be told from one that shows in the answer
  // alone. The row must exist.
  std::optional<std::int64_t> storedCheckOut(const std::string& label) {
    auto r = row("attendance", uid(label));
    return store::asInt(r->get("check_out"));
  }
};

TEST_F(Attendance, CheckingInTwiceKeepsOneOpenSessionAndCheckOutClosesIt) {
  const std::int64_t nine = local(3, 10, 9);
  const json first = call("checkIn", {{"now", nine}});
  const json again = call("checkIn", {{"now", nine + kHour}});
  EXPECT_EQ(again["id"], first["id"]);
  EXPECT_EQ(again["checkIn"], nine);
  EXPECT_EQ(call("listAttendance").size(), 1u);

  const json closed = call("checkOut", {{"now", nine + 2 * kHour}});
  EXPECT_EQ(closed["checkOut"], nine + 2 * kHour);
  // Nothing is open any more, so another check-out answers null and the session keeps its two
  // hours.
  EXPECT_TRUE(call("checkOut", {{"now", nine + 3 * kHour}}).is_null());
  EXPECT_EQ(events_.back()["name"], "attendance-change");

  const json today = call("attendanceToday", {{"now", nine + 3 * kHour}});
  EXPECT_TRUE(today["open"].is_null());
  EXPECT_EQ(today["sessionCount"], 1);
  EXPECT_EQ(today["piecesMs"], 2 * kHour);
}

// Each case: sessions, the moment of looking, and what the week of the first session's day
// and today show.
struct DayCase {
  const char* name;
  // A missing second value is an open session. The first check-in also chooses the week asked for.
  std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> sessions;
  std::int64_t now;
  const char* date;  // the day of the week checked
  std::int64_t totalMs;
  std::size_t kept;
  // Sessions shorter than a minute, listed apart from the kept ones and left out of totalMs.
  std::size_t discarded;
  bool anomaly;
  std::int64_t todayPiecesMs;  // today's pieces at `now`
  bool stale;
};

// The cases separate two ways of counting. The week puts a whole session on its check-in day,
// while today's pieces are cut at midnight: 22:00 to 02:00 gives 4 h to 11 March, and 2 h to today
// on the 12th. The two clock-change sessions are anomalous as well, since 23 h and 25 h both
// exceed 16 h.
TEST_F(Attendance, DayTotalsFollowCheckInDaysTinyAndAnomalousSessionsAndLocalDayLengths) {
  const std::vector<DayCase> cases = {
      {"a closed session across midnight counts on its check-in day; today shows its part after midnight",
       {{local(3, 11, 22), local(3, 12, 2)}},
       local(3, 12, 10),
       "2026-03-11",
       4 * kHour,
       1,
       0,
       false,
       2 * kHour,
       false},
      {"a night shift open across midnight runs on its check-in day and gives today its piece so far",
       {{local(3, 11, 22), std::nullopt}},
       local(3, 12, 1, 30),
       "2026-03-11",
       3 * kHour + 30 * kMinute,
       1,
       0,
       false,
       90 * kMinute,
       false},
      {"an open session begun yesterday that has lasted 16 hours is a forgotten one",
       {{local(3, 11, 22), std::nullopt}},
       local(3, 12, 14),
       "2026-03-11",
       16 * kHour,
       1,
       0,
       false,
       14 * kHour,
       true},
      {"a session of 59 seconds is set apart and adds nothing",
       {{local(3, 12, 9), local(3, 12, 9) + 59'000}, {local(3, 12, 10), local(3, 12, 11)}},
       local(3, 12, 12),
       "2026-03-12",
       kHour,
       1,
       1,
       false,
       kHour,
       false},
      {"a session of exactly 60 seconds is kept and counted, today too",
       {{local(3, 12, 9), local(3, 12, 9) + 60'000}, {local(3, 12, 10), local(3, 12, 11)}},
       local(3, 12, 12),
       "2026-03-12",
       kHour + kMinute,
       2,
       0,
       false,
       kHour + kMinute,
       false},
      {"a closed session of 16 h 1 min is anomalous and still counted",
       {{local(3, 12, 6), local(3, 12, 22, 1)}},
       local(3, 12, 23),
       "2026-03-12",
       16 * kHour + kMinute,
       1,
       0,
       true,
       16 * kHour + kMinute,
       false},
      {"a session of exactly 16 h is not anomalous",
       {{local(3, 12, 6), local(3, 12, 22)}},
       local(3, 12, 23),
       "2026-03-12",
       16 * kHour,
       1,
       0,
       false,
       16 * kHour,
       false},
      {"the spring-forward day is 23 hours long",
       {{local(3, 29, 0), local(3, 30, 0)}},
       local(3, 30, 12),
       "2026-03-29",
       23 * kHour,
       1,
       0,
       true,
       0,
       false},
      {"the fall-back day is 25 hours long",
       {{local(10, 25, 0), local(10, 26, 0)}},
       local(10, 26, 12),
       "2026-10-25",
       25 * kHour,
       1,
       0,
       true,
       0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database. Rows left behind would add to later totals in the same week,
    // and their ids (s0, s1) are used again.
    db().exec("DELETE FROM attendance");
    int n = 0;
    for (const auto& [in, out] : c.sessions) session("s" + std::to_string(n++), in, out);

    const json w = week(c.now, c.sessions.front().first);
    const json d = day(w, c.date);
    ASSERT_FALSE(d.is_null());
    EXPECT_EQ(d["totalMs"], c.totalMs);
    EXPECT_EQ(d["sessions"].size(), c.kept);
    EXPECT_EQ(d["discarded"].size(), c.discarded);
    EXPECT_EQ(!d["anomaly"].is_null(), c.anomaly);
    // A stale open session does not count for review: the 16-hour forgotten one expects 0 here.
    EXPECT_EQ(w["reviewCount"], c.anomaly ? 1 : 0);
    EXPECT_EQ(w["totalMs"], c.totalMs);

    const json today = call("attendanceToday", {{"now", c.now}});
    EXPECT_EQ(today["piecesMs"], c.todayPiecesMs);
    EXPECT_EQ(!today["stale"].is_null(), c.stale);
  }
}

TEST_F(Attendance, TheWeekOfTheDaylightChangeHasItsShortDayAndComparesWithThePreviousWeek) {
  session("prev", local(3, 20, 9), local(3, 20, 17));  // Friday of the week before: 8 h
  session("mon", local(3, 23, 9), local(3, 23, 18));   // 9 h
  session("sun", local(3, 29, 1), local(3, 29, 4));    // 01:00 → 04:00 across the change: 2 h
  const json w = week(local(4, 1, 12), local(3, 25, 12));
  const json sunday = day(w, "2026-03-29");
  EXPECT_EQ(sunday["end"].get<std::int64_t>() - sunday["start"].get<std::int64_t>(), 23 * kHour);
  EXPECT_EQ(sunday["totalMs"], 2 * kHour);
  // Monday's 9 h plus Sunday's 2 h. The 8 h of 20 March belong to the previous week.
  EXPECT_EQ(w["totalMs"], 11 * kHour);
  EXPECT_EQ(w["previousTotalMs"], 8 * kHour);
  EXPECT_EQ(w["firstWeek"], false);
  EXPECT_EQ(w["hasPrevious"], true);
  EXPECT_EQ(w["hasNext"], true);  // the week of 1 April is the current one
  EXPECT_EQ(w["current"], false);

  // No session precedes the week of 20 March, so it is the first one and has nothing to compare
  // with.
  const json first = week(local(4, 1, 12), local(3, 20, 12));
  EXPECT_EQ(first["firstWeek"], true);
  EXPECT_EQ(first["hasPrevious"], false);
  EXPECT_EQ(first["previousTotalMs"], 0);
}

TEST_F(Attendance, AnExitMovesOnlyEarlierAndNeverBeforeTheCheckIn) {
  const std::int64_t in = local(3, 10, 8);
  const std::int64_t out = local(3, 11, 8);  // a forgotten check-out: 24 h
  session("long", in, out);
  // Cleared so that the emptiness check below speaks for the adjustments alone.
  events_.clear();

  EXPECT_EQ(refused("adjustCheckOut", {{"id", uid("long")}, {"checkOutAt", in - kMinute}}),
            "La salida no puede ser anterior a la entrada");
  EXPECT_EQ(storedCheckOut("long"), out);

  // A later exit is not an error: the answer carries the stored time, and neither the row nor the
  // event list changes.
  EXPECT_EQ(call("adjustCheckOut", {{"id", uid("long")}, {"checkOutAt", out + kHour}})["checkOut"], out);
  EXPECT_EQ(storedCheckOut("long"), out);
  EXPECT_TRUE(events_.empty());

  // Moving the exit from 08:00 the next day back to 17:00 turns 24 h into 9 h; this one is stored
  // and announced.
  EXPECT_EQ(call("adjustCheckOut", {{"id", uid("long")}, {"checkOutAt", local(3, 10, 17)}})["checkOut"],
            local(3, 10, 17));
  EXPECT_EQ(storedCheckOut("long"), local(3, 10, 17));
  EXPECT_EQ(events_.back()["name"], "attendance-change");

  session("open", local(3, 12, 8), std::nullopt);
  EXPECT_EQ(refused("adjustCheckOut", {{"id", uid("open")}, {"checkOutAt", local(3, 12, 9)}}),
            "La jornada sigue abierta: marca la salida primero");
}

TEST_F(Attendance, TheProposedExitComesFromTheDaysLastActivityElseTheScheduleElseEightHours) {
  const std::int64_t in = local(3, 10, 8);  // a Tuesday
  session("long", in, local(3, 11, 8));
  // With neither activity nor schedule the proposal is 08:00 plus 8 h, so 16:00.
  EXPECT_EQ(call("proposeCheckOut", {{"id", uid("long")}}), json({{"at", in + 8 * kHour}, {"fromActivity", false}}));

  // Day 1 is the Tuesday of the check-in, so days count from Monday as 0. The slot's length is
  // what matters: 09:00 to 15:00 is 6 h, which proposes 14:00 and not 15:00.
  const json slots = json::array({json{{"day", 1}, {"startMinute", 9 * 60}, {"endMinute", 15 * 60}}});
  call("saveScheduleBlock", {{"block", {{"name", "Trabajo"}, {"slots", slots}}}});
  EXPECT_EQ(call("proposeCheckOut", {{"id", uid("long")}}), json({{"at", in + 6 * kHour}, {"fromActivity", false}}));

  call("insertTask",
       {{"task", {{"id", uid("t")}, {"text", "Informe"}, {"spaceId", kSeed}}}, {"now", local(3, 10, 18)}});
  EXPECT_EQ(call("proposeCheckOut", {{"id", uid("long")}}), json({{"at", local(3, 10, 18)}, {"fromActivity", true}}));
}

TEST_F(Attendance, ANightShiftIsRunningWorkUntilItHasLastedAWorkingDay) {
  // Two minutes before midnight, so the date changes almost at once while the session is still
  // young. The limit is inclusive: 15 h 59 min is running work, 16 h is stale.
  const std::int64_t in = local(3, 11, 23, 58);
  session("night", in, std::nullopt);
  const auto staleAt = [&](std::int64_t now) { return !call("attendanceToday", {{"now", now}})["stale"].is_null(); };
  EXPECT_FALSE(staleAt(local(3, 12, 0, 0)));
  EXPECT_FALSE(staleAt(in + 16 * kHour - kMinute));
  EXPECT_TRUE(staleAt(in + 16 * kHour));
  // While it runs, nothing offers to close it, and a close asked for anyway changes nothing.
  EXPECT_TRUE(call("suggestStaleCheckOut", {{"now", local(3, 12, 0, 0)}}).is_null());
  EXPECT_TRUE(call("resolveStaleSession", {{"checkOutAt", in + kMinute}, {"now", local(3, 12, 0, 0)}}).is_null());
  EXPECT_TRUE(call("attendanceToday", {{"now", local(3, 12, 0, 0)}})["open"]["checkOut"].is_null());
}

TEST_F(Attendance, AStaleSessionIsClosedOnItsOwnDayFromTheSuggestion) {
  const std::int64_t in = local(3, 10, 9);
  session("stale", in, std::nullopt);
  const std::int64_t now = local(3, 11, 10);
  // The session is stale after 25 h, but without activity on its day there is no suggestion;
  // unlike proposeCheckOut, this command has no fallback.
  EXPECT_TRUE(call("suggestStaleCheckOut", {{"now", now}}).is_null());
  call("insertTask",
       {{"task", {{"id", uid("t")}, {"text", "Informe"}, {"spaceId", kSeed}}}, {"now", local(3, 10, 17)}});
  EXPECT_EQ(call("suggestStaleCheckOut", {{"now", now}}), local(3, 10, 17));

  // A time before the check-in closes it at the check-in.
  EXPECT_EQ(call("resolveStaleSession", {{"checkOutAt", in - kHour}, {"now", now}})["checkOut"], in);
  EXPECT_TRUE(call("attendanceToday", {{"now", now}})["stale"].is_null());
  // The session is closed by now, so a second resolve finds nothing stale and answers null.
  EXPECT_TRUE(call("resolveStaleSession", {{"checkOutAt", local(3, 10, 17)}, {"now", now}}).is_null());
}

}  // namespace
