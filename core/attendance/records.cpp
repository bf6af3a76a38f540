/*
 * One field table drives the table's description, the reading of rows and the JSON, so the three
 * agree on column names, keys and members.
 */
#include "attendance/records.h"

#include <array>

#include "store/fields.h"
#include "store/read.h"

namespace pluro::attendance {

namespace {

using store::Kind;
using store::Sync;

// The field table of a stretch, in the order of its JSON record.
constexpr auto kAttendanceFields = std::to_array<store::Field<AttendanceSession>>({
    {"id", "id", &AttendanceSession::id, Kind::Id, Sync::Row, store::Writer::Insert},
    {"check_in", "checkIn", &AttendanceSession::checkIn, Kind::Time, Sync::Sent},
    {"check_out", "checkOut", &AttendanceSession::checkOut, Kind::Time, Sync::Sent},
    {"owner_id", {}, {}, Kind::Owner, Sync::Row, store::Writer::Insert},
    {"created_at", {}, {}, Kind::Stamp, Sync::Row, store::Writer::Other},
    {"updated_at", {}, {}, Kind::Stamp, Sync::Row, store::Writer::Other},
});

}  // namespace

// Built on the first call and kept for the life of the program, so callers may hold the reference.
const store::TableInfo& attendanceTable() {
  static const store::TableInfo info = store::describe("attendance", kAttendanceFields);
  return info;
}

// The queries in store.cpp select just id, check_in and check_out, the columns the table ties to a
// member.
AttendanceSession sessionFromRow(const store::Row& row) { return store::recordFromRow(kAttendanceFields, row); }

nlohmann::json toJson(const AttendanceSession& s) { return store::recordJson(kAttendanceFields, s); }

}  // namespace pluro::attendance
