/*
 * Connects the bridge commands for the user's profile, the people directory and the interface
 * language to the functions that read and store them. Reads turn the stored values into JSON that
 * fits the declared shapes; writes take their arguments by name, hand them on and answer null. The
 * rules for valid values live in the called functions, and what those throw passes through here
 * uncaught.
 */
#include "work/profile/commands.h"

#include "bridge/args.h"
#include "work/profile/people.h"
#include "work/profile/profile.h"

namespace pluro::work {

using bridge::ArgType;
using bridge::optional;
using bridge::required;
using nlohmann::json;
namespace shape = bridge::shape;

void registerProfileCommands(Commands& c) {
  // A person of the directory is written like the profile: `name` is what to show.
  for (const char* name : {"profile", "person"}) {
    c.record(
        name,
        shape::object({{"name", shape::text()}, {"email", shape::text()}, {"avatar", shape::nullable(shape::text())}}));
  }
  c.read("getProfile", {}, shape::record("profile"), [](Op& op, const json&) -> json {
    Profile p = readProfile(op);
    return {{"name", p.name}, {"email", p.email}, {"avatar", p.avatar ? json(*p.avatar) : json(nullptr)}};
  });
  c.write("saveProfile",
          {required("name", ArgType::Text), required("email", ArgType::Text), optional("avatar", ArgType::Text)},
          shape::null(), [](Op& op, const json& a) -> json {
            // The braces fill Profile in member order (name, email, avatar); name and email are
            // both strings, so swapping them would still compile.
            saveProfile(op, {bridge::text(a, "name"), bridge::text(a, "email"), bridge::optionalText(a, "avatar")});
            return nullptr;
          });
  // The people directory by user id; `name` is what to show for the person ('' when unknown).
  c.read("listPeople", {}, shape::map(shape::record("person")), [](Op& op, const json&) -> json {
    // Starts as an object because a default json is null: an empty directory must answer {}.
    json people = json::object();
    for (const auto& [id, person] : readPeople(op)) {
      people[id] = {{"name", personName(person)},
                    {"email", person.email},
                    {"avatar", person.avatar ? json(*person.avatar) : json(nullptr)}};
    }
    return people;
  });
  c.read("getLanguage", {}, shape::text(), [](Op& op, const json&) -> json { return readLanguage(op); });
  c.write("setLanguage", {required("language", ArgType::Text)}, shape::null(), [](Op& op, const json& a) -> json {
    saveLanguage(op, bridge::text(a, "language"));
    return nullptr;
  });
}

}  // namespace pluro::work
