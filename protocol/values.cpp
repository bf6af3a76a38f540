/*
 * Judges single JSON values against a column's kind and check, and trims texts to a length.
 * valueProblem is the centre: it settles the kind first, then branches on the check and uses the
 * smaller predicates, returning a Spanish message for a broken rule and nothing for a kept one.
 * The functions hold no state, so they can be called in any order.
 */
#include "protocol/values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "protocol/limits.h"

namespace pluro::protocol {

namespace {

// These lists are compared byte for byte, so "High" is not a priority. knownValues returns views
// of them, which is why they live at namespace scope.
constexpr std::array<std::string_view, 4> kPriorities = {"low", "medium", "high", "urgent"};
constexpr std::array<std::string_view, 5> kLeadUnits = {"minute", "hour", "day", "week", "month"};
constexpr std::array<std::string_view, 2> kChannels = {"native", "email"};
constexpr std::array<std::string_view, 2> kStorages = {"local", "cloud"};
// Separate from the lead units: minute and hour are missing here, so "hour:2" is no repeat rule.
constexpr std::array<std::string_view, 4> kRepeatUnits = {"day", "week", "month", "year"};

std::string quoted(std::string_view name) { return "«" + std::string(name) + "»"; }

// An epoch-millisecond count held by a JSON number: integers only, within int64.
std::optional<std::int64_t> integerOf(const nlohmann::json& value) {
  // Tested first because is_number_integer is also true for unsigned values; without the bound,
  // 2^63 would turn into a negative time.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // Floating-point numbers end here, even whole ones such as 5.0.
  return std::nullopt;
}

// Runs before any typed read, since get_ref to a string throws on another type.
std::optional<std::string> kindProblem(const Column& column, const nlohmann::json& value) {
  if (fitsKind(column.kind, value)) return std::nullopt;
  return quoted(column.name) + " no es del tipo esperado";
}

// Both bounds are inclusive. A value that is not an integer gets the same message as one out of
// range.
std::optional<std::string> rangeProblem(std::string_view name, const nlohmann::json& value, std::int64_t min) {
  const auto ms = integerOf(value);
  if (ms && *ms >= min && *ms <= limits::kMaxTime) return std::nullopt;
  return quoted(name) + " no es una fecha entre 1970 y 2200";
}

}  // namespace

// Tests the form only: either letter case passes, and the version and variant digits are not
// looked at.
bool isUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The hyphens follow from the group lengths: 8, then 8+1+4 = 13, 18 and 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  // Continuation bytes have 10 as their top bits, so the mask leaves 0x80. In "ñ" (C3 B1) the
  // first byte gives 0xC0 and counts, the second gives 0x80 and does not: one character.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string withinCharacters(std::string_view text, std::size_t maxCharacters) {
  std::string out;
  // A UTF-8 character takes at most four bytes, so this is enough for the longest result.
  out.reserve(std::min(text.size(), maxCharacters * 4));
  std::size_t characters = 0;
  for (const char c : text) {
    // Dropped before counting, so a NUL uses up none of the allowance.
    if (c == '\0') continue;
    // Only a byte that starts a character raises the count. For "añb" with a maximum of 2, "a"
    // makes 1, C3 makes 2, B1 is appended uncounted, and "b" makes 3 and stops the loop, leaving
    // "añ".
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters > maxCharacters) break;
    out += c;
  }
  return out;
}

bool fitsKind(ColumnKind kind, const nlohmann::json& value) {
  switch (kind) {
    case ColumnKind::Text: return value.is_string();
    case ColumnKind::Number: return value.is_number();
    case ColumnKind::Integer: return value.is_number_integer();
    // The integer test keeps out 1.0, which would compare equal to 1.
    case ColumnKind::Bool: return value.is_boolean() || (value.is_number_integer() && (value == 0 || value == 1));
  }
  return false;
}

// For "week:2" the colon at index 4 gives the unit "week" and the count "2". Signs, spaces and a
// second colon fail the digit loop, so "day:1:2" is refused.
bool isRepeatRuleText(std::string_view text) {
  if (text == "weekdays") return true;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view unit = text.substr(0, colon);
  const std::string_view count = text.substr(colon + 1);
  bool knownUnit = false;
  for (const auto candidate : kRepeatUnits) knownUnit = knownUnit || candidate == unit;
  // Three digits without a leading zero are exactly 1 to 999. The empty test must precede front(),
  // which needs at least one character.
  if (!knownUnit || count.empty() || count.size() > 3 || count.front() == '0') return false;
  for (const char c : count) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::span<const std::string_view> knownValues(Check check) {
  switch (check) {
    case Check::Priority: return kPriorities;
    case Check::LeadUnit: return kLeadUnits;
    case Check::Channel: return kChannels;
    case Check::Storage: return kStorages;
    default: return {};
  }
}

std::optional<std::size_t> maxCharacters(Check check) {
  if (check == Check::Name) return limits::kMaxNameLength;
  if (check == Check::LongText) return limits::kMaxLongTextLength;
  return std::nullopt;
}

// Null fits no kind and comes back as a kind problem, so a caller must settle null by `notNull`
// before asking.
std::optional<std::string> valueProblem(const Column& column, const nlohmann::json& value) {
  if (auto problem = kindProblem(column, value)) return problem;
  switch (column.check) {
    case Check::None: return std::nullopt;
    case Check::Id:
      if (isUuid(value.get_ref<const std::string&>())) return std::nullopt;
      return quoted(column.name) + " no es un identificador (UUID)";
    case Check::Name:
    case Check::LongText: {
      const auto& text = value.get_ref<const std::string&>();
      if (text.find('\0') != std::string::npos) return quoted(column.name) + " contiene un carácter nulo";
      // The optional holds a value here, because maxCharacters gives a figure for both checks that
      // reach this case.
      if (characterCount(text) > *maxCharacters(column.check)) {
        return quoted(column.name) + " pasa de " + std::to_string(*maxCharacters(column.check)) + " caracteres";
      }
      return std::nullopt;
    }
    case Check::Time: return rangeProblem(column.name, value, limits::kMinTime);
    case Check::Duration:
      // Not left to rangeProblem, whose message speaks of dates; zero is a valid duration.
      if (const auto ms = integerOf(value); ms && *ms >= 0 && *ms <= limits::kMaxTime) return std::nullopt;
      return quoted(column.name) + " no es una duración válida";
    case Check::Position: {
      const double position = value.get<double>();
      if (std::isfinite(position) && std::abs(position) <= limits::kMaxPosition) return std::nullopt;
      return quoted(column.name) + " no es una posición válida";
    }
    case Check::RepeatRule:
      if (isRepeatRuleText(value.get_ref<const std::string&>())) return std::nullopt;
      return quoted(column.name) + " no es una regla de repetición válida";
    case Check::Priority:
    case Check::LeadUnit:
    case Check::Channel:
    case Check::Storage:
      for (const auto known : knownValues(column.check)) {
        if (value.get_ref<const std::string&>() == known) return std::nullopt;
      }
      return quoted(column.name) + " no tiene un valor conocido";
  }
  return std::nullopt;
}

// For times that are not listed as table columns. Null or text is reported as a problem too, so an
// empty `deleted_at` must be handled before the call.
std::optional<std::string> timeProblem(std::string_view name, const nlohmann::json& value) {
  return rangeProblem(name, value, limits::kMinTime);
}

}  // namespace pluro::protocol
