#pragma once
// The activities workbook: one sheet "Actividades" with a header row and one row of seven
// texts per activity. Every cell is plain text, so times and durations read exactly as the
// interface formatted them and no spreadsheet turns them into dates.

#include <array>
#include <string>
#include <vector>

namespace pluro::host {

using ExportRow = std::array<std::string, 7>;  // actividad, status, progreso, tags, inicio, fin, tiempo

// The JSON keys of a row, in column order (A to G).
extern const std::array<const char*, 7> kExportKeys;

// Writes the workbook to `path`, replacing any file there. Throws std::runtime_error with
// the workbook writer's own description when the file cannot be written.
void writeTasksXlsx(const std::string& path, const std::vector<ExportRow>& rows);

}  // namespace pluro::host
