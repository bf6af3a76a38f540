/*
 * Drives the schedule commands through the base fixture's call and refused: blocks of weekly slots
 * are saved, edited and deleted, then compared with recorded attendance. The tests read db()
 * directly where an answer would not show what was stored. Slots are minutes of the day on
 * weekdays 0 to 6, Monday first, while planned and recorded time comes back in milliseconds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/rows.h"
#include "work_fixture.h"

using namespace pluro;
using json = nlohmann::json;

namespace {

using pluro::testing::kHour;
using pluro::testing::kMinute;
using pluro::testing::uid;

class Schedule : public pluro::testing::WorkFixture {
 protected:
  // local() and the daylight-change test depend on Madrid's clock rules; in another zone 29 March
  // 2026 need not be a 23-hour day.
  Schedule() { useTimeZone("Europe/Madrid"); }

  std::int64_t local(int month, int day, int hour, int minute = 0) const {
    return zone_->instantOf(2026, month, day, hour, minute, 0);
  }
  static json slot(int day, int start, int end) { return {{"day", day}, {"startMinute", start}, {"endMinute", end}}; }
  json block(const std::string& name, json slots) { return {{"name", name}, {"slots", std::move(slots)}}; }
  // Gives blocks/slots with deleted rows included, so 0/0 means that no row was left behind, not
  // merely that none is visible.
  std::string rows() {
    auto r = db().queryOne(
        "SELECT (SELECT COUNT(*) FROM schedule_blocks) || '/' || (SELECT COUNT(*) FROM schedule_slots) AS n");
    return store::asText(r->get("n")).value_or("");
  }
};

TEST_F(Schedule, ABlockIsRefusedWithItsReasonAndNothingStored) {
  const std::string endBeforeStart =
      "La hora de fin tiene que ser posterior a la de inicio. Una franja que cruza la medianoche se guarda como dos, "
      "una en cada día.";
  // Some cases break their rule by the smallest step: 540 to 540 is an empty slot and 61
  // characters is one over the limit. 1320 to 120 runs backwards, and 1445 ends five minutes past
  // the day.
  const std::vector<std::pair<json, std::string>> cases = {
      {block("Noche", {slot(0, 22 * 60, 2 * 60)}), endBeforeStart},
      {block("Vacía", {slot(0, 9 * 60, 9 * 60)}), endBeforeStart},
      {block("Trabajo", {slot(0, 9 * 60, 13 * 60), slot(0, 12 * 60, 14 * 60)}), "Dos franjas del mismo día se solapan"},
      {block("Trabajo", {slot(7, 9 * 60, 13 * 60)}), "El día de la franja tiene que ir de 0 (lunes) a 6 (domingo)"},
      {block("Trabajo", {slot(0, 9 * 60, 24 * 60 + 5)}), "La franja tiene que caber dentro del día"},
      {block("   ", json::array()), "El bloque necesita un nombre"},
      {block(std::string(61, 'x'), json::array()), "El nombre del bloque no puede pasar de 60 caracteres"},
      {{{"name", "Gimnasio"}, {"color", "#123456"}, {"slots", json::array()}}, "Ese color no está en la paleta"},
  };
  for (const auto& [b, reason] : cases) {
    SCOPED_TRACE(b.dump());
    EXPECT_EQ(refused("saveScheduleBlock", {{"block", b}}), reason);
    EXPECT_EQ(rows(), "0/0");
  }
  const std::string id = call("crearBloque", {{"name", "Trabajo"}}).get<std::string>();
  call("crearFranja", {{"blockId", id}, {"day", 0}, {"startMinute", 9 * 60}, {"endMinute", 13 * 60}});
  // The overlap check has to include slots already stored: 600 to 660 lies inside 540 to 780.
  EXPECT_EQ(refused("crearFranja", {{"blockId", id}, {"day", 0}, {"startMinute", 10 * 60}, {"endMinute", 11 * 60}}),
            "Dos franjas del mismo día se solapan");
  EXPECT_EQ(rows(), "1/1");
}

TEST_F(Schedule, ANightShiftIsTwoSlotsAndTouchingOrOtherDaySlotsAreFine) {
  // The shift is split at midnight, so 1440 is a valid end and 0 a valid start. The Tuesday slots
  // meet at 120 without overlapping, because the end minute is not part of a slot.
  const json saved =
      call("saveScheduleBlock",
           {{"block", block("Guardia", {slot(0, 22 * 60, 24 * 60), slot(1, 0, 120), slot(1, 120, 180)})}});
  EXPECT_EQ(saved["slots"].size(), 3u);
  const json week = call("scheduleWeek", {{"now", local(3, 10, 12)}});
  // Monday has 24 - 22 = 2 hours; Tuesday has 120 + 60 = 180 minutes, which is 3.
  EXPECT_EQ(week["plannedByWeekday"], json({2 * kHour, 3 * kHour, 0, 0, 0, 0, 0}));
}

TEST_F(Schedule, ABlockWithoutSlotsIsKeptButPlansAndCountsNothing) {
  call("saveScheduleBlock", {{"block", block("Escuela", json::array())}});
  const json list = call("listSchedule");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "Escuela");
  const json week = call("scheduleWeek", {{"now", local(3, 10, 12)}});
  EXPECT_TRUE(week["blocks"].empty());
  EXPECT_EQ(week["plannedByWeekday"], json({0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(call("scheduleToday", {{"now", local(3, 10, 12)}})["blocks"].empty());
}

TEST_F(Schedule, SavingABlockReplacesItsSlotsAsTheEditorLeftThem) {
  const json saved = call("saveScheduleBlock", {{"block", block("trabajo", {slot(0, 540, 780), slot(1, 540, 780)})}});
  json edited = saved;
  edited["name"] = "  Trabajo ";
  // The editor sends the whole list: Monday's slot is gone, Tuesday's keeps its id and Wednesday's
  // has none yet. One save therefore has to delete, update and insert.
  edited["slots"] = {saved["slots"][1], slot(2, 600, 660)};
  edited["slots"][0]["endMinute"] = 720;
  const json after = call("saveScheduleBlock", {{"block", edited}});
  EXPECT_EQ(after["name"], "Trabajo");
  ASSERT_EQ(after["slots"].size(), 2u);
  EXPECT_EQ(after["slots"][0]["id"], saved["slots"][1]["id"]);
  EXPECT_EQ(after["slots"][0]["endMinute"], 720);
  EXPECT_EQ(after["slots"][1]["day"], 2);
  EXPECT_EQ(events_.back()["name"], "schedule-change");

  call("borrarBloque", {{"id", saved["id"]}});
  EXPECT_TRUE(call("listSchedule").empty());
  // Deletion marks rows through deleted_at, so only unmarked ones are counted here.
  auto live = db().queryOne("SELECT COUNT(*) AS n FROM schedule_slots WHERE deleted_at IS NULL");
  EXPECT_EQ(store::asInt(live->get("n")), 0);
}

TEST_F(Schedule, RecordedTimeIsAttendanceInsideTheSlotsOfTheirWeekday) {
  // Tuesday 10 March 2026: 08:30–12:00 against 09:00–13:00 on Tuesdays and on Wednesdays.
  call("saveScheduleBlock", {{"block", block("Trabajo", {slot(1, 540, 780)})}});
  // Same hours on Wednesday: this block would also get recorded time if the weekday were ignored.
  call("saveScheduleBlock", {{"block", block("Gimnasio", {slot(2, 540, 780)})}});
  store::insertRow(db(), "attendance",
                   {{"id", uid("s")}, {"check_in", local(3, 10, 8, 30)}, {"check_out", local(3, 10, 12)}}, 0);
  const json week = call("scheduleWeek", {{"now", local(3, 10, 18)}});
  ASSERT_EQ(week["blocks"].size(), 2u);
  // Blocks by name: Gimnasio, Trabajo.
  EXPECT_EQ(week["blocks"][0]["recordedMs"], 0);
  // Only the overlap counts: 08:30 to 09:00 lies before the slot and nobody attended after 12:00,
  // which leaves three hours. The plan stays 780 - 540 = 240 minutes.
  EXPECT_EQ(week["blocks"][1]["recordedMs"], 3 * kHour);
  EXPECT_EQ(week["blocks"][1]["plannedMs"], 4 * kHour);

  const json today = call("scheduleToday", {{"now", local(3, 10, 18)}});
  ASSERT_EQ(today["blocks"].size(), 1u);
  EXPECT_EQ(today["blocks"][0]["block"]["name"], "Trabajo");
  EXPECT_EQ(today["blocks"][0]["recordedMs"], 3 * kHour);
  EXPECT_EQ(call("attendanceToday", {{"now", local(3, 10, 18)}})["plannedMs"], 4 * kHour);
}

TEST_F(Schedule, SlotWindowsKeepTheirWallClockHoursOnTheDaylightChange) {
  // Sunday 29 March 2026 skips 02:00–03:00; a 04:00–06:00 slot is still two hours of attendance.
  call("saveScheduleBlock", {{"block", block("Guardia", {slot(6, 240, 360)})}});
  store::insertRow(db(), "attendance",
                   {{"id", uid("s")}, {"check_in", local(3, 29, 0)}, {"check_out", local(3, 29, 12)}}, 0);
  const json week = call("scheduleWeek", {{"now", local(3, 29, 20)}});
  EXPECT_EQ(week["blocks"][0]["recordedMs"], 2 * kHour);
  // This week lasts 7 * 24 - 1 = 167 hours, so its end cannot be found by adding 168 hours to its
  // start.
  EXPECT_EQ(week["to"].get<std::int64_t>() - week["from"].get<std::int64_t>(), 7 * 24 * kHour - kHour);
}

}  // namespace
