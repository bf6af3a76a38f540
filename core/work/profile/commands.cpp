/*
 * Exposes the user's profile, the people directory and the interface language as named commands.
 * Each handler only converts between JSON and the profile and people functions, which hold the
 * rules; the read or write registration matches whether the handler changes the store.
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

void registerProfileCommands(Commands& c) {
  c.read("getProfile", {}, [](Op& op, const json&) -> json {
    Profile p = readProfile(op);
    return {{"name", p.name}, {"email", p.email}, {"avatar", p.avatar ? json(*p.avatar) : json(nullptr)}};
  });
  c.write("saveProfile",
          {required("name", ArgType::Text), required("email", ArgType::Text), optional("avatar", ArgType::Text)},
          [](Op& op, const json& a) -> json {
            // saveProfile writes the avatar column every time, so a save without an avatar clears
            // the stored one.
            saveProfile(op, {bridge::text(a, "name"), bridge::text(a, "email"), bridge::optionalText(a, "avatar")});
            return nullptr;
          });
  // The people directory by user id; `name` is what to show for the person ('' when unknown).
  c.read("listPeople", {}, [](Op& op, const json&) -> json {
    // Starts as an object so that an empty directory yields {} and not null.
    json people = json::object();
    for (const auto& [id, person] : readPeople(op)) {
      people[id] = {{"name", personName(person)},
                    {"email", person.email},
                    {"avatar", person.avatar ? json(*person.avatar) : json(nullptr)}};
    }
    return people;
  });
  c.read("getLanguage", {}, [](Op& op, const json&) -> json { return readLanguage(op); });
  c.write("setLanguage", {required("language", ArgType::Text)}, [](Op& op, const json& a) -> json {
    saveLanguage(op, bridge::text(a, "language"));
    return nullptr;
  });
}

}  // namespace pluro::work
