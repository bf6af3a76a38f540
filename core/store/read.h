#pragma once
// Tolerant reading of stored rows into records: a row written by another device or an
// older version never makes a read fail. 0/1 columns become booleans by comparing with 1;
// a missing number reads as 0 and a missing text as its default; an enumerated text outside
// its known values reads as its fallback; a colour that is not `#` and six hexadecimal
// digits (either case) reads as automatic (null).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace pluro::store {

bool readBool(const Row& row, std::string_view column);
std::int64_t readInt(const Row& row, std::string_view column);
double readNumber(const Row& row, std::string_view column);
std::string readText(const Row& row, std::string_view column, std::string_view fallback = "");
std::optional<std::int64_t> readOptionalInt(const Row& row, std::string_view column);
std::optional<std::string> readOptionalText(const Row& row, std::string_view column);

// The stored text when it is one of `known`, else `fallback`.
std::string readEnum(const Row& row, std::string_view column, const std::vector<std::string_view>& known,
                     std::string_view fallback);
// The stored text when it is one of `known`, else nothing.
std::optional<std::string> readOptionalEnum(const Row& row, std::string_view column,
                                            const std::vector<std::string_view>& known);

// True for `#` followed by six hexadecimal digits, in either case.
bool isValidColor(std::string_view text);
std::optional<std::string> readColor(const Row& row, std::string_view column);

// JSON forms of optional values (null when absent).
nlohmann::json toJson(const std::optional<std::string>& value);
nlohmann::json toJson(const std::optional<std::int64_t>& value);

}  // namespace pluro::store
