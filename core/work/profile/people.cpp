/*
 * Loads the people directory into a map by user id and picks the name to show for a person.
 * Columns that hold no text read as empty strings.
 */
#include "work/profile/people.h"

#include "base/text.h"
#include "store/rows.h"

namespace pluro::work {

namespace {

std::string textOr(const store::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return {};
}

}  // namespace

std::string personName(const Person& person) {
  std::string name = base::trim(person.displayName);
  if (!name.empty()) return name;
  return base::trim(person.email);
}

std::map<std::string, Person> readPeople(Op& op) {
  std::map<std::string, Person> people;
  for (const auto& row : op.db.query("SELECT user_id, email, display_name, avatar FROM people")) {
    Person person{textOr(row.get("user_id")), textOr(row.get("email")), textOr(row.get("display_name")), {}};
    // An empty avatar counts as none, leaving the optional unset.
    if (auto avatar = textOr(row.get("avatar")); !avatar.empty()) person.avatar = std::move(avatar);
    // Copied out first, because person is moved into the map along with its key.
    std::string id = person.userId;
    people.emplace(std::move(id), std::move(person));
  }
  return people;
}

}  // namespace pluro::work
