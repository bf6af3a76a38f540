#pragma once
// The user's own profile: the single synchronised row 1 of user_profile. Every write sets
// only its own columns and marks the row dirty, so each change travels with the next sync.

#include <optional>
#include <string>

#include "work/context.h"

namespace pluro::work {

struct Profile {
  std::string name;   // display name, '' when unknown
  std::string email;  // notification e-mail, '' when unknown
  std::optional<std::string> avatar;
};

// The profile; without a row, an empty name and e-mail and no avatar.
Profile readProfile(Op& op);

// Trims name and e-mail, then writes the three columns. The photo is a data address of an
// image (`data:image/…`), or none; anything else is refused and nothing is written.
void saveProfile(Op& op, const Profile& profile);

// The interface language: `en`, or `es` for anything else (including no row).
std::string readLanguage(Op& op);

// Stores `en` or `es`; any other code is refused.
void saveLanguage(Op& op, const std::string& code);

}  // namespace pluro::work
