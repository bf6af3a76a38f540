#pragma once
// The activities workbook: one sheet "Actividades" with a header row and one row of seven
// texts per activity. Every cell is plain text, so times and durations read exactly as the
// interface formatted them and no spreadsheet turns them into dates.

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pluro::host {

using ExportRow = std::array<std::string, 7>;  // actividad, status, progreso, tags, inicio, fin, tiempo

// The rows of the interface's list: each an object whose members "actividad", "status",
// "progreso", "tags", "inicio", "fin" and "tiempo" fill columns A to G; a missing or null
// member is an empty cell. Throws base::CommandError naming the first row that is not an
// object or has a member that is not text.
std::vector<ExportRow> exportRowsFrom(const nlohmann::json& tasks);

// Writes the workbook to `path`, replacing any file there. Throws std::runtime_error with
// the workbook writer's own description when the file cannot be written.
void writeTasksXlsx(const std::string& path, const std::vector<ExportRow>& rows);

}  // namespace pluro::host
