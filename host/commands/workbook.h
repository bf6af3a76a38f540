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

// The text as a cell holds it: the characters XML 1.0 forbids are left out (controls other
// than tab, line feed and carriage return; U+FFFE and U+FFFF; bytes that are not well-formed
// UTF-8, which is how a lone surrogate arrives), since one of them makes spreadsheet
// programs refuse the whole file or drop its row.
std::string workbookText(const std::string& text);

// Writes the workbook to `path`, replacing any file there, with every text as workbookText
// gives it. The workbook is written beside `path` and takes its place only when complete: a
// refused or failed write leaves the file that was there as it was, and no partial file.
// Throws std::runtime_error with the workbook writer's own description when the file cannot
// be written (a text over 32,767 characters, a folder that cannot be written).
void writeTasksXlsx(const std::string& path, const std::vector<ExportRow>& rows);

}  // namespace pluro::host
