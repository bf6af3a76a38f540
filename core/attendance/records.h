#pragma once
// The attendance record: one stretch of a workday from check-in to check-out (table
// `attendance`). At most one is open (no check-out) at a time; check-in refuses to open a
// second one.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "store/fields.h"

namespace pluro::attendance {

struct AttendanceSession {
  std::string id;
  std::int64_t checkIn = 0;
  std::optional<std::int64_t> checkOut;  // nothing while open
};

// The field table (records.cpp) without its members: what each column holds and how it
// travels in sync.
const store::TableInfo& attendanceTable();
AttendanceSession sessionFromRow(const store::Row& row);
// {id, checkIn, checkOut}
nlohmann::json toJson(const AttendanceSession& session);

}  // namespace pluro::attendance
