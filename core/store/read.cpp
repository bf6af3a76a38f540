/*
 * Turns single columns of a stored row into typed values without failing on odd content. Each
 * reader converts the cell through asDouble, asInt or asText, which give an optional, and then
 * either replaces an absent result with a default or passes the absence on. The enum and colour
 * readers also check the text.
 */
#include "store/read.h"

#include <algorithm>

namespace pluro::store {

bool readBool(const Row& row, std::string_view column) {
  // Only a number equal to 1 is true, so 0, 2 and an absent number all read as false.
  auto number = asDouble(row.get(column));
  return number && *number == 1;
}

std::int64_t readInt(const Row& row, std::string_view column) { return asInt(row.get(column)).value_or(0); }

double readNumber(const Row& row, std::string_view column) { return asDouble(row.get(column)).value_or(0); }

std::string readText(const Row& row, std::string_view column, std::string_view fallback) {
  auto text = asText(row.get(column));
  return text ? *text : std::string(fallback);
}

std::optional<std::int64_t> readOptionalInt(const Row& row, std::string_view column) { return asInt(row.get(column)); }

std::optional<std::string> readOptionalText(const Row& row, std::string_view column) { return asText(row.get(column)); }

std::string readEnum(const Row& row, std::string_view column, const std::vector<std::string_view>& known,
                     std::string_view fallback) {
  return readOptionalEnum(row, column, known).value_or(std::string(fallback));
}

std::optional<std::string> readOptionalEnum(const Row& row, std::string_view column,
                                            const std::vector<std::string_view>& known) {
  auto text = asText(row.get(column));
  // The match is exact and case-sensitive: with known values low and high, a stored High gives
  // nothing here and the fallback in readEnum.
  if (text && std::find(known.begin(), known.end(), *text) != known.end()) return text;
  return std::nullopt;
}

bool isValidColor(std::string_view text) {
  // The length test comes first so that text[0] exists and the scan covers six characters; #fff,
  // with four, stops here.
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

std::optional<std::string> readColor(const Row& row, std::string_view column) {
  auto text = asText(row.get(column));
  if (text && isValidColor(*text)) return text;
  return std::nullopt;
}

nlohmann::json toJson(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json toJson(const std::optional<std::int64_t>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace pluro::store
