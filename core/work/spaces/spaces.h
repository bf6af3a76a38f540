#pragma once
// Spaces: the top-level containers of the user's work. The user's own spaces have owner
// '', a space shared with the user has the sharing account's id; since the seed space has
// the same id in every account, a space is always addressed by owner and id.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "store/store.h"
#include "work/context.h"
#include "work/spaces/records.h"

namespace pluro::work {

// The refusal of a change to a space that someone else owns.
inline constexpr const char* kNotYourSpace = "Solo quien es dueño del espacio puede cambiarlo.";

// Every live space: own spaces (owner '') first, then by position, then by name ignoring case.
std::vector<Space> spaceList(store::Database& db);

// The live space of that owner and id.
std::optional<Space> findSpace(store::Database& db, const std::string& ownerId, const std::string& spaceId);

// Store operations. None of them opens a transaction: every store command runs in one, so
// an operation made of several of them is still written all or nothing.

// Inserts the space as one of the user's own (owner ''), with its icon, colour and position.
Space insertSpace(Op& op, Space space, std::int64_t position);
// Writes name, icon and colour of the live space of that owner and id; nothing when none.
std::optional<Space> saveSpace(Op& op, const Space& space);
// Positions 0, 1, 2, … in list order for the own spaces with these ids, one statement each.
void reorderSpaces(Op& op, const std::vector<std::string>& ids);
// Live activities of the space, subtasks and done ones included.
std::int64_t countSpaceTasks(Op& op, const std::string& ownerId, const std::string& spaceId);
// Open top-level activities of all spaces: {porEspacio: {"owner:space": n}, porPrioridad:
// {low, medium, high, urgent}, total}. One without (or with an unknown) priority counts only
// in porEspacio and total.
nlohmann::json countPending(Op& op);
// Soft-deletes, at one instant and only among rows of that owner: the tag links, reminders,
// sessions and comments of the space's activities; then its activities, blocks, tags and
// statuses; then the space. Attachments stay. False (nothing written) for an unknown space.
bool deleteSpace(Op& op, const std::string& ownerId, const std::string& spaceId);

// The spaces holder's writes.

// A new own space at the end of the list (own and shared) with the default statuses;
// nothing for a name that is empty once trimmed.
std::optional<Space> createSpace(Op& op, const std::string& name);
// Nothing (and nothing written) for an empty trimmed name or an unknown space.
std::optional<Space> renameSpace(Op& op, const std::string& ownerId, const std::string& spaceId,
                                 const std::string& name);
// The icon (a name of the icon set) or colour of a live space; null clears it (no icon,
// automatic colour). An unknown space fails.
Space setSpaceIcon(Op& op, const std::string& ownerId, const std::string& spaceId,
                   const std::optional<std::string>& icon);
Space setSpaceColor(Op& op, const std::string& ownerId, const std::string& spaceId,
                    const std::optional<std::string>& color);
// Refused when the space is the only one left, or unknown.
bool removeSpace(Op& op, const std::string& ownerId, const std::string& spaceId);
// Swaps an own space with its neighbour among the own spaces ("up" or "down") and stores the
// own order; nothing at either end. Yields the whole list afterwards.
std::vector<Space> moveSpace(Op& op, const std::string& spaceId, const std::string& direction);

// Command helpers shared by the space and structure commands.

// Refuse a colour that is not `#` and six hexadecimal digits (either case), or an icon
// name outside the icon set, with a text for the user.
void requireValidColor(const std::string& color);
void requireKnownIcon(const std::string& icon);
// -1 for "up", +1 for "down"; any other text is refused.
int requireDirection(const std::string& direction);
// Refuses, with "El espacio no existe", a space that is not live for that owner.
void requireLiveSpace(Op& op, const std::string& ownerId, const std::string& spaceId);

}  // namespace pluro::work
