#pragma once
// What argument values must hold beyond their JSON types, decided by the member's name.
// The bridge names members by one convention (an id is `id` or `<kind>Id`, lists of ids are
// `ids` or `<kind>Ids`, times are `now`, `from`, `to`, … or `<event>At`, one-line texts are
// `text` or `name`, long texts `notes` or `body`), so one table checks every command the same
// way, at any depth of its arguments: the members of a record argument, and of the records
// inside it, follow the same names. A refusal is a text for the user and nothing runs.
//
// The limits are those of base/limits.h. Domains add the rules only they can judge (a repeat
// rule, a priority) under the member's name.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pluro::bridge {

// Checks one member's value; the failure text, or nothing when the value is acceptable.
// Null values never reach a rule (whether null is allowed is the argument list's business).
using MemberRule = std::function<std::optional<std::string>(std::string_view name, const nlohmann::json& value)>;

class Conventions {
 public:
  // A rule for every member called `name`, in place of the generic one (if any).
  void add(std::string name, MemberRule rule);

  // The first member of `args` (an object) that breaks its rule, as a failure text. Members
  // named in `skip` are left out at the top level.
  std::optional<std::string> check(const nlohmann::json& args, const std::vector<std::string>& skip = {}) const;

  // The name of the generic rule a member's name falls under ("id", "owner", "ids", "name",
  // "longText", "time"), or nothing.
  static const char* genericRuleName(std::string_view name);

 private:
  std::optional<std::string> checkMember(std::string_view name, const nlohmann::json& value) const;
  std::optional<std::string> checkInside(const nlohmann::json& value) const;

  std::map<std::string, MemberRule, std::less<>> rules_;
};

// Generic checks, for rules of the domains and for tests.
bool isUuid(std::string_view text);
// Characters (code points) of UTF-8 text.
std::size_t characterCount(std::string_view text);

}  // namespace pluro::bridge
