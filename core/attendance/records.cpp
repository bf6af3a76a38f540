/*
 * Turns an attendance row into a session and a session into JSON; a missing check-out stays null,
 * marking it open.
 */
#include "attendance/records.h"

#include "store/read.h"

namespace pluro::attendance {

AttendanceSession sessionFromRow(const store::Row& row) {
  return {store::readText(row, "id"), store::readInt(row, "check_in"), store::readOptionalInt(row, "check_out")};
}

nlohmann::json toJson(const AttendanceSession& s) {
  return {{"id", s.id}, {"checkIn", s.checkIn}, {"checkOut", store::toJson(s.checkOut)}};
}

}  // namespace pluro::attendance
