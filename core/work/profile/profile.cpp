/*
 * Reads and writes the profile and the interface language, which share row 1 of user_profile.
 * Reads fall back to defaults when the row is missing or a column holds no text. Writes check
 * their input before touching the database and pass only their own columns to the upsert.
 */
#include "work/profile/profile.h"

#include "base/errors.h"
#include "base/text.h"
#include "store/rows.h"

namespace pluro::work {

namespace {

constexpr std::string_view kTable = "user_profile";

// NULL or a value of another type gives the fallback instead of throwing.
std::string textOr(const store::Value& value, std::string fallback) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return fallback;
}

}  // namespace

Profile readProfile(Op& op) {
  Profile profile;
  auto row = op.db.queryOne("SELECT display_name, notify_email, avatar FROM user_profile WHERE id = 1");
  if (!row) return profile;
  profile.name = textOr(row->get("display_name"), "");
  profile.email = textOr(row->get("notify_email"), "");
  // An empty stored text counts as no avatar, just like NULL.
  if (const auto* avatar = std::get_if<std::string>(&row->get("avatar")); avatar && !avatar->empty()) {
    profile.avatar = *avatar;
  }
  return profile;
}

void saveProfile(Op& op, const Profile& profile) {
  // The photo is shown on every device of the account: only a picture carried in the row
  // itself, never an address that would make those devices fetch something from elsewhere.
  const bool hasPhoto = profile.avatar && !profile.avatar->empty();
  if (hasPhoto && !profile.avatar->starts_with("data:image/"))
    throw base::CommandError("La foto tiene que ser una imagen guardada en el perfil");
  // Saving without a photo writes NULL, so it clears an earlier photo instead of keeping it.
  store::upsertSingleton(op.db, kTable,
                         {{"display_name", base::trim(profile.name)},
                          {"notify_email", base::trim(profile.email)},
                          {"avatar", hasPhoto ? store::Value(*profile.avatar) : store::Value(nullptr)}},
                         op.now);
}

std::string readLanguage(Op& op) {
  auto row = op.db.queryOne("SELECT language FROM user_profile WHERE id = 1");
  // The condition covers the whole && expression, so a missing row, a NULL and an unknown code
  // such as "fr" all give "es".
  return row && textOr(row->get("language"), "es") == "en" ? "en" : "es";
}

void saveLanguage(Op& op, const std::string& code) {
  if (code != "es" && code != "en") throw base::CommandError("El idioma debe ser «es» o «en»");
  store::upsertSingleton(op.db, kTable, {{"language", code}}, op.now);
}

}  // namespace pluro::work
