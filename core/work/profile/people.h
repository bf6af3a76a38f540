#pragma once
// The local directory of people: names and avatars of everyone this account shares spaces
// with, cached from the service's member lists so that authors can be named offline and people
// who left a space keep their name on what they did. Never synchronised.

#include <map>
#include <optional>
#include <string>

#include "work/context.h"

namespace pluro::work {

struct Person {
  std::string userId;
  std::string email;
  std::string displayName;  // may be empty
  std::optional<std::string> avatar;
};

// The name to show: the trimmed display name, else the e-mail, else '' (unknown).
std::string personName(const Person& person);

// Every stored person, by user id.
std::map<std::string, Person> readPeople(Op& op);

}  // namespace pluro::work
