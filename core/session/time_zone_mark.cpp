/*
 * Skips the write when the stored user-and-zone mark already matches, and otherwise updates the
 * profile and the mark in one transaction.
 */
#include "session/time_zone_mark.h"

#include "store/rows.h"

namespace pluro::session {

namespace {
constexpr const char* kMarkKey = "pluro-zona-horaria-contada";
}

bool recordTimeZone(store::Database& db, const std::string& userId, const std::string& zone, std::int64_t now) {
  if (zone.empty() || userId.empty()) return false;
  // The mark belongs to this computer: a table of its own, never synchronised, made when first needed.
  db.exec("CREATE TABLE IF NOT EXISTS local_marks (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  const std::string mark = userId + ":" + zone;
  const auto stored = db.queryOne("SELECT value FROM local_marks WHERE key = ?", {std::string(kMarkKey)});
  const auto profile = db.queryOne("SELECT time_zone FROM user_profile WHERE id = 1");
  const bool hasZone = profile && std::holds_alternative<std::string>(profile->get("time_zone"));
  // With "u1:Europe/Madrid" stored, another user or zone gives a different mark and is written;
  // the same pair is written again only when the profile's zone is absent or not text.
  if (stored && std::get<std::string>(stored->get("value")) == mark && hasZone) return false;
  // One commit covers both writes, since a mark saved alone could make later calls skip a zone the
  // profile never received.
  store::Transaction transaction(db);
  store::upsertSingleton(db, "user_profile", {{"time_zone", zone}}, now);
  db.execute(
      "INSERT INTO local_marks (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      {std::string(kMarkKey), mark});
  transaction.commit();
  return true;
}

}  // namespace pluro::session
