/*
 * Turns a JSON list into rows of seven texts, then writes them as a spreadsheet through
 * libxlsxwriter. The two steps are separate calls, so a caller can reject bad input before it has
 * a path. Keys, headings, widths and row cells share one index: 2 is "progreso", "Progreso", width
 * 14 and column C. Bad input leaves as base::CommandError, writer errors as std::runtime_error.
 */
#include "commands/workbook.h"

#include <xlsxwriter.h>

#include <stdexcept>

#include "bridge/registry.h"

namespace pluro::host {

namespace {

constexpr std::array<const char*, 7> kExportKeys{"actividad", "status", "progreso", "tags", "inicio", "fin", "tiempo"};
constexpr std::array<const char*, 7> kHeaders{"Actividad", "Status", "Progreso", "Tags", "Inicio", "Fin", "Tiempo"};
constexpr std::array<double, 7> kWidths{44, 16, 14, 24, 12, 12, 12};

void check(lxw_error error) {
  if (error != LXW_NO_ERROR) throw std::runtime_error(lxw_strerror(error));
}

}  // namespace

std::vector<ExportRow> exportRowsFrom(const nlohmann::json& tasks) {
  std::vector<ExportRow> rows;
  rows.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const nlohmann::json& task = tasks[i];
    // Counts from 1 and ignores the heading: the task at index 1 is reported as "La fila 2" but
    // lands on spreadsheet row 3.
    const std::string which = "La fila " + std::to_string(i + 1) + " de la exportación ";
    if (!task.is_object()) throw base::CommandError(which + "no es un objeto");
    ExportRow row;
    for (std::size_t col = 0; col < kExportKeys.size(); ++col) {
      auto member = task.find(kExportKeys[col]);
      if (member == task.end() || member->is_null()) continue;
      if (!member->is_string()) throw base::CommandError(which + "tiene «" + kExportKeys[col] + "» que no es un texto");
      row[col] = member->get<std::string>();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void writeTasksXlsx(const std::string& path, const std::vector<ExportRow>& rows) {
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (!workbook) throw std::runtime_error("No se pudo crear el libro: " + path);
  // From here on the workbook must be closed (which frees it) whatever happens.
  try {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Actividades");
    lxw_format* header = workbook_add_format(workbook);
    if (!sheet || !header) throw std::runtime_error(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED));
    format_set_bold(header);
    format_set_font_color(header, 0xFFFFFF);
    format_set_bg_color(header, 0x2563EB);
    format_set_pattern(header, LXW_PATTERN_SOLID);

    for (std::size_t i = 0; i < kHeaders.size(); ++i) {
      const auto col = static_cast<lxw_col_t>(i);
      check(worksheet_write_string(sheet, 0, col, kHeaders[i], header));
      check(worksheet_set_column(sheet, col, col, kWidths[i], nullptr));
    }
    lxw_row_t row = 1;
    for (const auto& cells : rows) {
      for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto col = static_cast<lxw_col_t>(i);
        if (cells[i].empty()) continue;  // an empty text is an empty cell
        check(worksheet_write_string(sheet, row, col, cells[i].c_str(), nullptr));
      }
      // Advances even when every cell was skipped, so an empty activity keeps its blank row.
      ++row;
    }
  } catch (...) {
    // The result is dropped so that the first error is the one rethrown.
    workbook_close(workbook);
    throw;
  }
  // Stays outside the try: closing frees the workbook even when it fails, so a throw caught above
  // would close it twice.
  check(workbook_close(workbook));
}

}  // namespace pluro::host
