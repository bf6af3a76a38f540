/*
 * Decides whether argument values are acceptable from the names of their members. check goes over
 * the top-level arguments, checkMember picks a domain rule or else the generic one for the name,
 * and checkInside goes down into objects and lists, calling checkMember again for what it finds
 * there. The first failure text ends the whole walk. The generic rules let values of another JSON
 * type pass, because types are judged by Registry::checkArguments.
 */
#include "bridge/conventions.h"

#include <cmath>

#include "base/limits.h"
#include "protocol/values.h"

namespace pluro::bridge {

namespace lim = base::limits;
using nlohmann::json;

bool isUuid(std::string_view text) { return protocol::isUuid(text); }

std::size_t characterCount(std::string_view text) { return protocol::characterCount(text); }

namespace {

// The size test comes first because the index of the letter before the suffix would wrap below
// zero on a shorter name. "taskId" matches "Id" through its 'k'; "taskIds" does not, as its last
// two letters are "ds".
bool endsWith(std::string_view name, std::string_view suffix) {
  // `Id` alone is not a kind's id: the suffix must follow a lower-case kind name.
  return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix &&
         name[name.size() - suffix.size() - 1] >= 'a' && name[name.size() - suffix.size() - 1] <= 'z';
}

std::string quoted(std::string_view name) { return "«" + std::string(name) + "»"; }

std::optional<std::string> idRule(std::string_view name, const json& value) {
  if (value.is_string() && !isUuid(value.get_ref<const std::string&>()))
    return "El argumento " + quoted(name) + " debe ser un identificador (UUID)";
  return std::nullopt;
}

// The owner of a row: '' for the user's own, a user's UUID for a shared space's.
std::optional<std::string> ownerRule(std::string_view name, const json& value) {
  if (value.is_string() && !value.get_ref<const std::string&>().empty() && !isUuid(value.get_ref<const std::string&>()))
    return "El argumento " + quoted(name) + " debe ser vacío o un identificador (UUID)";
  return std::nullopt;
}

// An empty list passes, and so do items that are not strings; objects among them are visited later
// by checkInside.
std::optional<std::string> idListRule(std::string_view name, const json& value) {
  if (!value.is_array()) return std::nullopt;
  for (const auto& item : value) {
    if (item.is_string() && !isUuid(item.get_ref<const std::string&>()))
      return "La lista " + quoted(name) + " solo puede contener identificadores (UUID)";
  }
  return std::nullopt;
}

std::optional<std::string> textRule(std::string_view name, const json& value, std::size_t maxLength) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text.find('\0') != std::string::npos) return "El texto " + quoted(name) + " no puede contener el carácter nulo";
  // The limit counts characters and not bytes, so "ñ" counts as one although it takes two bytes in
  // UTF-8. A text of exactly maxLength passes.
  if (characterCount(text) > maxLength)
    return "El texto " + quoted(name) + " supera el máximo de " + std::to_string(maxLength) + " caracteres";
  return std::nullopt;
}

std::optional<std::string> timeRule(std::string_view name, const json& value) {
  if (!value.is_number()) return std::nullopt;
  // Unsigned values are tested first because is_number_integer is true for them as well:
  // 18446744073709551615 read as a signed number would turn into -1. Both bounds are inclusive,
  // and a number with decimals must also be finite.
  const bool within = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(lim::kMaxTime)
                      : value.is_number_integer()
                          ? value.get<std::int64_t>() >= lim::kMinTime && value.get<std::int64_t>() <= lim::kMaxTime
                          : std::isfinite(value.get<double>()) && value.get<double>() >= double(lim::kMinTime) &&
                                value.get<double>() <= double(lim::kMaxTime);
  if (!within) return "La fecha " + quoted(name) + " está fuera del intervalo admitido (años 1970 a 2200)";
  return std::nullopt;
}

enum class Generic { None, Id, Owner, Ids, Name, LongText, Time };

// The exact name "ownerId" must be tested before the "Id" suffix, which it also matches; otherwise
// the empty owner would be held to the plain id rule. "createdAt" gives Time, "parentId" gives Id,
// and "fullName" gives None because "name" must match whole.
Generic genericOf(std::string_view name) {
  if (name == "ownerId") return Generic::Owner;
  if (name == "id" || endsWith(name, "Id")) return Generic::Id;
  if (name == "ids" || endsWith(name, "Ids")) return Generic::Ids;
  if (name == "text" || name == "name") return Generic::Name;
  if (name == "notes" || name == "body") return Generic::LongText;
  if (name == "now" || name == "from" || name == "to" || name == "cutoff" || name == "start" || name == "end" ||
      name == "runningSince" || endsWith(name, "At"))
    return Generic::Time;
  return Generic::None;
}

}  // namespace

// Looks at the name alone, so a domain rule added for the same name does not change the result.
const char* Conventions::genericRuleName(std::string_view name) {
  switch (genericOf(name)) {
    case Generic::Id: return "id";
    case Generic::Owner: return "owner";
    case Generic::Ids: return "ids";
    case Generic::Name: return "name";
    case Generic::LongText: return "longText";
    case Generic::Time: return "time";
    case Generic::None: break;
  }
  return nullptr;
}

// A second rule for the same name replaces the first. The table has no lock, so rules must be in
// place before checks run on other threads.
void Conventions::add(std::string name, MemberRule rule) { rules_[std::move(name)] = std::move(rule); }

std::optional<std::string> Conventions::checkMember(std::string_view name, const json& value) const {
  if (value.is_null()) return std::nullopt;
  // A domain rule replaces the generic one and does not add to it: with a rule of its own for
  // "notes", the long-text limit no longer applies unless that rule tests it.
  if (auto it = rules_.find(name); it != rules_.end()) {
    if (auto problem = it->second(name, value)) return problem;
  } else {
    std::optional<std::string> problem;
    switch (genericOf(name)) {
      case Generic::Id: problem = idRule(name, value); break;
      case Generic::Owner: problem = ownerRule(name, value); break;
      case Generic::Ids: problem = idListRule(name, value); break;
      case Generic::Name: problem = textRule(name, value, lim::kMaxNameLength); break;
      case Generic::LongText: problem = textRule(name, value, lim::kMaxLongTextLength); break;
      case Generic::Time: problem = timeRule(name, value); break;
      case Generic::None: break;
    }
    if (problem) return problem;
  }
  // Reached for names without a rule too, so in {"task": {"parentId": "x"}} "task" passes and
  // "parentId" is still refused.
  return checkInside(value);
}

// The members of records inside a value (an object, or a list of them) follow the same names.
std::optional<std::string> Conventions::checkInside(const json& value) const {
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      if (auto problem = checkMember(name, member)) return problem;
    }
  } else if (value.is_array()) {
    for (const auto& item : value) {
      // Plain items have no member name to be judged by; a list of ids was already checked as a
      // whole under the list's own name.
      if (!item.is_object() && !item.is_array()) continue;
      if (auto problem = checkInside(item)) return problem;
    }
  }
  return std::nullopt;
}

std::optional<std::string> Conventions::check(const json& args, const std::vector<std::string>& skip) const {
  if (!args.is_object()) return std::nullopt;
  // A JSON object keeps its keys sorted, so when both "to" and "from" are wrong the failure is
  // about "from", whatever order the caller wrote.
  for (const auto& [name, member] : args.items()) {
    bool skipped = false;
    for (const auto& s : skip) skipped = skipped || s == name;
    // Skipping leaves out the member's contents as well. A member of the same name inside another
    // argument is still checked.
    if (skipped) continue;
    if (auto problem = checkMember(name, member)) return problem;
  }
  return std::nullopt;
}

}  // namespace pluro::bridge
