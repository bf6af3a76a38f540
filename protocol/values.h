#pragma once
// The rules a synchronised value keeps to, by its column's Check. The service refuses a pushed
// row that breaks one; the client brings a pulled row within them before storing it; the
// bridge and the import hold the same figures (protocol/limits.h).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/tables.h"

namespace pluro::protocol {

// 8-4-4-4-12 hexadecimal digits.
bool isUuid(std::string_view text);
// Unicode code points of a UTF-8 text (continuation bytes are not counted).
std::size_t characterCount(std::string_view text);
// `text` without NUL characters and cut to at most `maxCharacters` characters; the cut falls
// before the first byte of a character, so no UTF-8 sequence is split. How a text from outside
// (a backup, a pulled row) is brought within a limit.
std::string withinCharacters(std::string_view text, std::size_t maxCharacters);
// Whether a JSON value is of a column's kind (a boolean column also takes 0 and 1).
bool fitsKind(ColumnKind kind, const nlohmann::json& value);
// `weekdays`, or `day|week|month|year:n` with n from 1 to 999 without a leading zero.
bool isRepeatRuleText(std::string_view text);
// The values a closed check admits (Priority, LeadUnit, Channel, Storage); empty for the others.
std::span<const std::string_view> knownValues(Check check);
// The most characters a text of this check may hold; nothing for checks that are not texts of
// free length.
std::optional<std::size_t> maxCharacters(Check check);

// Why a value breaks its column's kind or check, as a short Spanish text naming the column;
// nothing when it keeps them. Null is not judged here: whether a column may be null is
// `Column::notNull`.
std::optional<std::string> valueProblem(const Column& column, const nlohmann::json& value);
// The same for a row's own times (`created_at`, `updated_at`, `deleted_at`).
std::optional<std::string> timeProblem(std::string_view name, const nlohmann::json& value);

}  // namespace pluro::protocol
