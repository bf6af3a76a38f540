#include "commands/workbook.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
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

// Whether XML 1.0 allows the character: tab, line feed, carriage return, and everything from
// U+0020 except the surrogates and the two non-characters U+FFFE and U+FFFF.
bool xmlAllows(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// The length of the well-formed UTF-8 sequence at `i` and its character; 0 when the bytes
// there start no character (a stray continuation byte, a truncated or overlong sequence, an
// encoded surrogate: the form a lone surrogate takes in UTF-8).
std::size_t decodeAt(const std::string& text, std::size_t i, char32_t& c) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

// A sibling of `target` that does not exist yet, hidden, for writing the workbook before it
// takes the target's place.
std::filesystem::path siblingFor(const std::filesystem::path& target) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = target;
    candidate.replace_filename("." + target.filename().string() + "." + std::to_string(random() % 1'000'000'000) +
                               ".part");
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return candidate;
  }
  throw std::runtime_error("No se pudo crear un archivo temporal junto a " + target.string());
}

void writeWorkbook(const std::string& path, const std::vector<ExportRow>& rows);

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

std::string workbookText(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t length = decodeAt(text, i, c);
    if (length == 0) {
      ++i;  // a byte that is no character is left out
      continue;
    }
    if (xmlAllows(c)) kept.append(text, i, length);
    i += length;
  }
  return kept;
}

void writeTasksXlsx(const std::string& path, const std::vector<ExportRow>& rows) {
  // Written beside the target and moved over it only once complete, so a refused or failed
  // export leaves whatever file was there untouched. The rename stays within one folder, so
  // it replaces the target in one step.
  const std::filesystem::path target(path);
  const std::filesystem::path partial = siblingFor(target);
  try {
    writeWorkbook(partial.string(), rows);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw;
  }
  if (std::rename(partial.c_str(), target.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw std::runtime_error(reason);
  }
}

namespace {

void writeWorkbook(const std::string& path, const std::vector<ExportRow>& rows) {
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
        const std::string text = workbookText(cells[i]);
        if (text.empty()) continue;  // an empty text is an empty cell
        check(worksheet_write_string(sheet, row, col, text.c_str(), nullptr));
      }
      ++row;
    }
  } catch (...) {
    workbook_close(workbook);
    throw;
  }
  check(workbook_close(workbook));
}

}  // namespace

}  // namespace pluro::host
