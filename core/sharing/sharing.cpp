/*
 * Calls the service's sharing endpoints, checks what comes back item by item, and stores the
 * people found so that the interface can name them. Interface calls run inside userFacing and fail
 * with a CommandError, while the background lookup and refresh drop failures of their service and
 * store work. After a sync, afterRun goes from local rows through missingPeople to the service and
 * storePeople, then refreshes the shared spaces when due. The mutex guards the memory of past
 * lookups, refreshes and invitations, and is released before any network call, database work or
 * event.
 */
#include "sharing/sharing.h"

#include <map>

#include "base/errors.h"
#include "base/text.h"
#include "protocol/limits.h"
#include "protocol/values.h"
#include "store/rows.h"
#include "sync/endpoints.h"

namespace pluro::sharing {

namespace {

namespace limits = protocol::limits;

// An e-mail address is never longer than this (RFC 5321); a longer one is not kept.
constexpr std::size_t kMaxEmailLength = 254;

// A missing field and one of the wrong type both read as empty, so callers test only for emptiness
// or validity.
std::string textOr(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// NULL and non-text columns become an empty string, which missingPeople then filters out.
std::string textOf(const store::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return {};
}

// The service said something that is not the answer this call expects.
[[noreturn]] void invalidAnswer() {
  // Thrown inside userFacing, which turns it into a CommandError; the background calls skip a
  // malformed answer instead of coming here.
  throw sync::SyncError("La respuesta del servidor no es válida.", std::nullopt, std::nullopt, std::nullopt,
                        base::failure::kServiceRefused);
}

// Every call of this module reaches the interface as the user's text with its code.
template <typename F>
auto userFacing(F&& body) {
  try {
    return body();
  } catch (const base::CommandError&) {
    throw;
  } catch (const std::exception& error) {
    // An exception with an empty message gets the general text, so the interface is not left with
    // a blank error.
    throw base::CommandError(*error.what() ? error.what() : sync::text::kUnknown, base::failureOf(error));
  }
}

}  // namespace

std::optional<PersonIn> readPerson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  PersonIn person{textOr(value, "user_id"), textOr(value, "email"), textOr(value, "display_name"), std::nullopt};
  // The id is the directory's key, so a value without a valid one is rejected whole; the other
  // fields can be blanked or shortened without losing the person.
  if (!protocol::isUuid(person.userId)) return std::nullopt;
  // Measured in bytes: 254 are kept, 255 clear the e-mail but keep the person.
  if (person.email.size() > kMaxEmailLength) person.email.clear();
  person.displayName = protocol::withinCharacters(person.displayName, limits::kMaxNameLength);
  if (auto avatar = textOr(value, "avatar"); !avatar.empty()) {
    // A picture too large for the profile row it came from is not kept.
    if (protocol::characterCount(avatar) <= limits::kMaxLongTextLength) person.avatar = std::move(avatar);
  }
  return person;
}

json personJson(const PersonIn& person) {
  // The name falls back to the e-mail when the display name is only blanks, and is empty when both
  // are. The displayName field itself still goes out untrimmed.
  std::string name = base::trim(person.displayName);
  if (name.empty()) name = base::trim(person.email);
  return {{"userId", person.userId},
          {"email", person.email},
          {"displayName", person.displayName},
          {"avatar", person.avatar ? json(*person.avatar) : json(nullptr)},
          {"name", name}};
}

// Each row is replaced whole, so a person who arrives without an avatar clears the stored one. If
// the same id appears twice, the later entry wins, yet both count in the result.
int storePeople(store::Database& db, const std::vector<PersonIn>& people, std::int64_t now) {
  if (people.empty()) return 0;
  store::Transaction transaction(db);
  for (const auto& person : people) {
    db.execute(
        "INSERT INTO people (user_id, email, display_name, avatar, seen_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (user_id) DO UPDATE SET email = excluded.email, display_name = excluded.display_name, "
        "avatar = excluded.avatar, seen_at = excluded.seen_at",
        {person.userId, person.email, person.displayName,
         person.avatar ? store::Value(*person.avatar) : store::Value(nullptr), now});
  }
  transaction.commit();
  return static_cast<int>(people.size());
}

// Gathers candidates from three queries into groups keyed by owner and space, then strikes out
// those already in the directory. Someone unknown who appears in two spaces stays in both groups,
// because either space's member list may name them.
std::vector<LookupGroup> missingPeople(store::Database& db, const std::string& userId) {
  std::map<std::string, LookupGroup> groups;
  auto add = [&](const std::string& owner, const std::string& space, const std::string& person) {
    // The user's own id is refused here as well as in two of the queries, since the query on
    // spaces does not exclude it.
    if (person.empty() || person == userId || space.empty()) return;
    // Owner "A" with space "S" gives "A:S", and an own space gives ":S", the same form as
    // LookupGroup::key. The owner belongs in the key so that equal space ids under different
    // owners stay apart.
    auto& group = groups[owner + ":" + space];
    group.ownerId = owner;
    group.spaceId = space;
    group.people.insert(person);
  };
  // Authors of live activities, by the activity's space.
  for (const auto& row : db.query("SELECT DISTINCT owner_id, space_id, created_by FROM tasks "
                                  "WHERE deleted_at IS NULL AND created_by IS NOT NULL AND created_by <> ?",
                                  {userId})) {
    add(textOf(row.get("owner_id")), textOf(row.get("space_id")), textOf(row.get("created_by")));
  }
  // The owner of every live space shared with the user.
  for (const auto& row : db.query("SELECT owner_id, id FROM spaces WHERE owner_id <> '' AND deleted_at IS NULL")) {
    add(textOf(row.get("owner_id")), textOf(row.get("id")), textOf(row.get("owner_id")));
  }
  // Someone who only commented still needs a name: comments on live activities, by their space.
  for (const auto& row : db.query(
           "SELECT DISTINCT t.owner_id, t.space_id, c.created_by FROM task_comments AS c "
           "JOIN tasks AS t ON t.owner_id = c.owner_id AND t.id = c.task_id "
           "WHERE c.deleted_at IS NULL AND t.deleted_at IS NULL AND c.created_by IS NOT NULL AND c.created_by <> ?",
           {userId})) {
    add(textOf(row.get("owner_id")), textOf(row.get("space_id")), textOf(row.get("created_by")));
  }
  std::set<std::string> known;
  for (const auto& row : db.query("SELECT user_id FROM people")) known.insert(textOf(row.get("user_id")));
  std::vector<LookupGroup> missing;
  for (auto& [key, group] : groups) {
    // With people {B, C} in the group and B already known, only C remains; if both are known the
    // group is dropped and costs no request.
    std::erase_if(group.people, [&](const std::string& person) { return known.count(person) > 0; });
    if (!group.people.empty()) missing.push_back(std::move(group));
  }
  return missing;
}

Sharing::Sharing(sync::ServiceClient& client, sync::SyncEngine& engine, session::AccountSession& session,
                 bridge::EventBus& events, const base::Clock& clock)
    : client_(client), engine_(engine), session_(session), events_(events), clock_(clock) {}

// An own space has an empty owner locally, and is sent to the service with no owner at all.
std::optional<std::string> Sharing::ownerParam(const std::string& ownerId) {
  if (ownerId.empty()) return std::nullopt;
  return ownerId;
}

void Sharing::requireSession() {
  if (!session_.isActive()) throw base::CommandError(text::kSignInFirst, base::failure::kSessionExpired);
}

// Takes the mutex itself, and std::mutex is not recursive, so it must not be called with the lock
// held.
void Sharing::forgetLookups() {
  std::lock_guard lock(mutex_);
  looked_.clear();
}

// Clears everything remembered for the previous session, so that the next one looks up its own
// people, refreshes at once and announces its first invitation list even if it is equal.
void Sharing::sessionChanged() {
  std::lock_guard lock(mutex_);
  looked_.clear();
  lastSharedRefresh_.reset();
  lastInvites_.reset();
}

json Sharing::spaceMembers(const std::string& spaceId, const std::string& ownerId) {
  return userFacing([&] {
    requireSession();
    const auto answer = sync::api::spaceMembers(client_, spaceId, ownerParam(ownerId));
    if (!answer || !answer->is_object()) invalidAnswer();
    const auto owner = readPerson(answer->value("owner", json()));
    // Without a readable owner the whole answer is refused, whereas unreadable members and
    // invitations further down are left out one by one.
    if (!owner) invalidAnswer();
    std::vector<PersonIn> people = {*owner};
    json members = json::array();
    if (auto it = answer->find("members"); it != answer->end() && it->is_array()) {
      for (const auto& value : *it) {
        if (auto member = readPerson(value)) {
          // The JSON is built before the next line moves the member's strings away.
          members.push_back(personJson(*member));
          people.push_back(std::move(*member));
        }
      }
    }
    json invites = json::array();
    if (auto it = answer->find("invites"); it != answer->end() && it->is_array()) {
      for (const auto& value : *it) {
        if (!value.is_object()) continue;
        const std::string id = textOr(value, "id");
        const std::string email = textOr(value, "email");
        if (!protocol::isUuid(id) || email.empty() || email.size() > kMaxEmailLength) continue;
        invites.push_back({{"id", id}, {"email", email}});
      }
    }
    const auto isOwner = answer->find("is_owner");
    // The people are stored before the reload event goes out, so a listener that reads the
    // directory on the event finds them there.
    engine_.withDatabase([&](store::Database& db) { storePeople(db, people, clock_.nowMs()); });
    events_.publish(bridge::event::kPeopleReload, nullptr);
    return json{{"owner", personJson(*owner)},
                {"members", members},
                {"invites", invites},
                {"isOwner", isOwner != answer->end() && isOwner->is_boolean() ? *isOwner : json(nullptr)}};
  });
}

json Sharing::invite(const std::string& spaceId, const std::string& email) {
  return userFacing([&] {
    requireSession();
    const std::string address = base::trim(email);
    if (address.empty()) throw base::CommandError(text::kEmailRequired, base::failure::kRefused);
    const auto answer = sync::api::invite(client_, spaceId, address);
    const std::string id = answer && answer->is_object() ? textOr(*answer, "id") : std::string();
    const std::string sent = answer && answer->is_object() ? textOr(*answer, "email") : std::string();
    if (!protocol::isUuid(id)) invalidAnswer();
    // The address the service reports is preferred; the trimmed one typed by the user stands in
    // when it reports none.
    return json{{"id", id}, {"email", sent.empty() ? address : sent}};
  });
}

void Sharing::withdrawInvite(const std::string& inviteId) {
  userFacing([&] {
    requireSession();
    sync::api::cancelInvite(client_, inviteId);
    return 0;
  });
}

// Publishes only when the list differs from the last one seen. The event makes the inbox fetch
// again, and that fetch ends here too; an equal list stops the cycle. The comparison is on JSON
// text, so a changed order counts as a change.
void Sharing::announceInvites(const json& invites) {
  const std::string text = invites.dump();
  {
    std::lock_guard lock(mutex_);
    // An empty optional equals no text, so the first fetch after a reset announces even an empty
    // list.
    if (lastInvites_ == text) return;
    lastInvites_ = text;
  }
  events_.publish(kInvitesChangedEvent, nullptr);
}

json Sharing::receivedInvites() {
  return userFacing([&] {
    if (!session_.isActive()) return json::array();  // without a session there is nothing to answer
    const auto answer = sync::api::receivedInvites(client_);
    if (!answer || !answer->is_array()) invalidAnswer();
    json list = json::array();
    std::vector<PersonIn> people;
    for (const auto& value : *answer) {
      if (!value.is_object()) continue;
      const std::string id = textOr(value, "id");
      const auto from = readPerson(value.value("from", json()));
      // An invitation needs both a valid id, to be answered, and a readable sender, to be shown;
      // otherwise it is left out.
      if (!protocol::isUuid(id) || !from) continue;
      list.push_back({{"id", id},
                      {"spaceName", protocol::withinCharacters(textOr(value, "space_name"), limits::kMaxNameLength)},
                      {"from", personJson(*from)}});
      people.push_back(*from);
    }
    // An empty list stores nobody, and then no reload is announced.
    if (engine_.withDatabase([&](store::Database& db) { return storePeople(db, people, clock_.nowMs()); }) > 0) {
      events_.publish(bridge::event::kPeopleReload, nullptr);
    }
    announceInvites(list);
    return list;
  });
}

void Sharing::acceptInvite(const std::string& inviteId) {
  userFacing([&] {
    requireSession();
    sync::api::acceptInvite(client_, inviteId);
    // Must precede the sync: the lookup that follows it skips spaces already asked about, and the
    // accepted space may bring new names.
    forgetLookups();
    {
      std::lock_guard lock(mutex_);
      // Forgetting the last list makes the next fetch announce its result whatever it holds.
      lastInvites_.reset();
    }
    events_.publish(kInvitesChangedEvent, nullptr);
    // The new owner's stream comes with this run; its failure shows in the session's state.
    try {
      // The invitation is already accepted at the service by now, so a failed sync must not be
      // reported as a failed acceptance.
      session_.syncAfterChange();
    } catch (const std::exception&) {
    }
    return 0;
  });
}

void Sharing::rejectInvite(const std::string& inviteId) {
  userFacing([&] {
    requireSession();
    sync::api::rejectInvite(client_, inviteId);
    {
      std::lock_guard lock(mutex_);
      lastInvites_.reset();
    }
    events_.publish(kInvitesChangedEvent, nullptr);
    return 0;
  });
}

void Sharing::removeMember(const std::string& spaceId, const std::string& ownerId, const std::string& userId) {
  userFacing([&] {
    requireSession();
    sync::api::removeMember(client_, spaceId, userId, ownerParam(ownerId));
    return 0;
  });
}

void Sharing::leaveSpace(const std::string& spaceId, const std::string& ownerId) {
  userFacing([&] {
    requireSession();
    // Leaving is removing oneself as a member, so the user's id is needed; it is optional, and its
    // absence is treated like having no session.
    const auto me = session_.userId();
    if (!me) throw base::CommandError(text::kSignInFirst, base::failure::kSessionExpired);
    sync::api::removeMember(client_, spaceId, *me, ownerParam(ownerId));
    forgetLookups();
    // Unlike in acceptInvite, an exception from this sync reaches the caller.
    session_.syncAfterChange();  // the space's rows leave this computer with this run
    return 0;
  });
}

// Asks the service for the members of each space where a name is missing, and stores everyone in
// the answer, known or not. The result therefore counts stored entries rather than new people, and
// someone found in two spaces counts twice.
int Sharing::lookUpPeople() {
  const auto me = session_.userId();
  if (!me) return 0;
  std::vector<LookupGroup> groups;
  try {
    groups = engine_.withDatabase([&](store::Database& db) { return missingPeople(db, *me); });
  } catch (const std::exception&) {
    return 0;
  }
  int stored = 0;
  for (const auto& group : groups) {
    {
      std::lock_guard lock(mutex_);
      // Marked before the request goes out. A person who has left a space may never appear in its
      // member list, and without this memory the space would be asked about after every sync.
      if (!looked_.insert(group.key()).second) continue;  // asked once per session, even when it failed
    }
    try {
      const auto answer = sync::api::spaceMembers(client_, group.spaceId, ownerParam(group.ownerId));
      if (!answer || !answer->is_object()) continue;
      std::vector<PersonIn> people;
      if (auto owner = readPerson(answer->value("owner", json()))) people.push_back(std::move(*owner));
      if (auto it = answer->find("members"); it != answer->end() && it->is_array()) {
        for (const auto& value : *it) {
          if (auto member = readPerson(value)) people.push_back(std::move(*member));
        }
      }
      // Each group is stored on its own, so a failure in one loses neither the earlier groups nor
      // the later ones.
      stored += engine_.withDatabase([&](store::Database& db) { return storePeople(db, people, clock_.nowMs()); });
    } catch (const std::exception&) {
    }
  }
  if (stored > 0) events_.publish(bridge::event::kPeopleReload, nullptr);
  return stored;
}

// A failed or malformed answer returns before the session's list is touched, so the previous one
// stays; a valid empty array does empty it. The set removes repeated space ids.
void Sharing::refreshSharedByMe() {
  try {
    const auto answer = sync::api::sharedByMe(client_);
    if (!answer || !answer->is_array()) return;
    std::set<std::string> spaces;
    for (const auto& value : *answer) {
      if (!value.is_object()) continue;
      if (auto id = textOr(value, "space_id"); protocol::isUuid(id)) spaces.insert(id);
    }
    session_.setSharedByMe({spaces.begin(), spaces.end()});
  } catch (const std::exception&) {
  }
}

// The lookup runs on each call, while the refresh is held to one attempt per two minutes.
void Sharing::afterRun() {
  lookUpPeople();
  constexpr std::int64_t kSharedRefreshMs = std::int64_t{2} * 60 * 1000;
  const std::int64_t now = clock_.nowMs();
  {
    std::lock_guard lock(mutex_);
    // At exactly 120000 ms since the last attempt it still waits; at 120001 it goes ahead.
    if (lastSharedRefresh_ && now - *lastSharedRefresh_ <= kSharedRefreshMs) return;
    // Set before the request, so a failed refresh also waits out the interval, and a second thread
    // arriving meanwhile does not start another.
    lastSharedRefresh_ = now;
  }
  refreshSharedByMe();
}

}  // namespace pluro::sharing
