#pragma once
// Sharing and people, beside the session: the service's sharing calls (members, invitations,
// removal, leaving), the local people directory they fill, the people lookup that runs after
// every successful sync, and the refresh of the spaces this account shares with others.
//
// Every call blocks on the network and runs off the store lane; the directory is written on
// the sync engine's own connection. Background work (lookup, shared-by-me refresh) never
// fails loudly: it is tried again at its next occasion.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time_source.h"
#include "bridge/events.h"
#include "session/session.h"
#include "sync/engine.h"
#include "sync/service_client.h"

namespace pluro::sharing {

using nlohmann::json;

// Announced when the received invitations may have changed (answered, or a fetch found a
// different list): the inbox reads them again.
inline constexpr const char* kInvitesChangedEvent = "invites-changed";

namespace text {
inline constexpr const char* kSignInFirst = "Inicia sesión para compartir espacios.";
inline constexpr const char* kEmailRequired = "Escribe el correo de quien quieres invitar.";
}  // namespace text

// A person as the service sends one (`user_id`, `email`, `display_name`, `avatar`), checked
// and brought within the directory's limits; nothing when the value is not a person.
struct PersonIn {
  std::string userId;
  std::string email;
  std::string displayName;
  std::optional<std::string> avatar;
};
std::optional<PersonIn> readPerson(const json& value);
// A person as the bridge answers it: `userId`, `email`, `displayName`, `avatar`, and `name`,
// what to show (the trimmed display name, else the e-mail).
json personJson(const PersonIn& person);

// Upserts each person into the directory with `seen_at` = now; answers how many were stored.
int storePeople(store::Database& db, const std::vector<PersonIn>& people, std::int64_t now);

// One group of the people lookup: a space (`ownerId` '' for an own space) and the people its
// local rows name.
struct LookupGroup {
  std::string ownerId;
  std::string spaceId;
  std::set<std::string> people;
  std::string key() const { return ownerId + ":" + spaceId; }
};
// The groups of people the local data names besides the user (`userId`): authors of live
// activities and of live comments on live activities, and the owners of shared spaces, each
// group keeping only the people the directory lacks; groups with nobody missing are left out.
std::vector<LookupGroup> missingPeople(store::Database& db, const std::string& userId);

class Sharing {
 public:
  Sharing(sync::ServiceClient& client, sync::SyncEngine& engine, session::AccountSession& session,
          bridge::EventBus& events, const base::Clock& clock);

  // The members answer of a space: `owner`, `members`, `invites` ({id, email}), `isOwner`
  // (null when the service did not say). Stores the owner and the members.
  json spaceMembers(const std::string& spaceId, const std::string& ownerId);
  // Answers {id, email} of the pending invitation.
  json invite(const std::string& spaceId, const std::string& email);
  void withdrawInvite(const std::string& inviteId);
  // The received invitations: [{id, spaceName, from}]; stores each `from`.
  json receivedInvites();
  // Answers once the following sync finished (its failure shows in the session's state).
  void acceptInvite(const std::string& inviteId);
  void rejectInvite(const std::string& inviteId);
  void removeMember(const std::string& spaceId, const std::string& ownerId, const std::string& userId);
  // Takes the user out of another owner's space, then syncs and waits: the space's rows leave.
  void leaveSpace(const std::string& spaceId, const std::string& ownerId);

  // The session's hooks: forgets the lookup memory and makes the shared-by-me list due.
  void sessionChanged();
  // After each successful sync: the people lookup, then the shared-by-me refresh when due.
  void afterRun();

  // Runs the people lookup now; answers how many people it stored.
  int lookUpPeople();
  // Replaces the session's shared-by-me list from the service; failures are ignored.
  void refreshSharedByMe();

 private:
  static std::optional<std::string> ownerParam(const std::string& ownerId);
  void requireSession();
  void forgetLookups();
  void announceInvites(const json& invites);

  sync::ServiceClient& client_;
  sync::SyncEngine& engine_;
  session::AccountSession& session_;
  bridge::EventBus& events_;
  const base::Clock& clock_;

  std::mutex mutex_;
  std::set<std::string> looked_;                   // space keys whose members were fetched in this session
  std::optional<std::int64_t> lastSharedRefresh_;  // nothing: due at once
  std::optional<std::string> lastInvites_;         // the last list seen, as JSON text
};

}  // namespace pluro::sharing
