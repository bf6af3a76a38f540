#pragma once
// Search of the activities of every space by the words of their title, notes and tag names
// (the index of store/search_index.h): accent- and case-insensitive, best matches first.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace pluro::search {

// The most hits one search answers, and how many when the caller does not say.
inline constexpr int kMaxHits = 50;
inline constexpr int kDefaultHits = 20;

// One activity found.
struct Hit {
  std::string id;
  std::string ownerId;
  std::string text;
  // A few words of the notes around their match, the matched words between U+0002 and U+0003;
  // none when the notes did not match.
  std::optional<std::string> snippet;
  std::string spaceId;
  std::string spaceName;
  std::optional<std::string> statusId;
  std::optional<std::string> statusName;
  bool done = false;
  std::optional<std::string> parentId;
};

// The full-text query that finds the activities holding every word of `typed`, the last one
// also as the start of a longer word (it may still be being typed) unless a space follows it.
// Each word is quoted, so nothing a person types is read as query syntax. Empty when `typed`
// holds no word. Past the first 16 words the rest are left out.
std::string matchExpression(const std::string& typed);

// The live activities in live spaces matching `typed`, ranked (title above tags above notes),
// at most `limit` (1 to kMaxHits). A query matching more than 2,000 activities ranks the 2,000
// most recently indexed of them, so that a very common word answers as fast as a rare one.
std::vector<Hit> searchTasks(store::Database& db, const std::string& typed, int limit = kDefaultHits);

}  // namespace pluro::search
