/*
 * Gathers an account's dated activities from stored rows and renders them as a calendar. It reads
 * the account's own stream and that of each owner sharing with it, page by page, noting live
 * spaces and tasks and setting aside possible events. Only when every stream has been read does a
 * second pass keep the events whose space and parent are live.
 */
#include "calendar_feed.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "calendar/ics.h"

namespace pluro::server {

namespace {

using json = nlohmann::json;

// Held back until the reading ends, because the row of its space or parent may come later than its
// own.
struct Candidate {
  calendar::Event event;
  std::string spaceKey;   // owner and space, for the live-space check
  std::string parentKey;  // owner and parent, empty for a top-level activity
};

// A missing, null or non-integer field reads as nothing, so one odd row does not stop the feed.
std::optional<std::int64_t> integerOf(const json& row, const char* field) {
  const auto it = row.find(field);
  if (it == row.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

std::string textIn(const json& row, const char* field) {
  const auto it = row.find(field);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An absent and a null `deleted_at` both mean live; any other value means deleted.
bool live(const json& row) {
  const auto it = row.find("deleted_at");
  return it == row.end() || it->is_null();
}

}  // namespace

// 32 bytes are 256 bits, and at 6 bits per character that takes 43 characters without padding.
// Passing shows only the form, not that the token was issued.
bool looksLikeFeedToken(const std::string& token) {
  if (token.size() != 43) return false;
  for (const char c : token) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string calendarFeedOf(Storage& storage, const std::string& userId, std::int64_t now, int pageSize) {
  calendar::Calendar file;
  file.name = "Pluro";
  file.now = now;
  if (const auto profile = storage.row(userId, "user_profile", "1")) {
    // Parsing without exceptions yields a discarded value on bad text, which is not an object, so
    // the zone stays as it was.
    const json data = json::parse(profile->data, nullptr, false);
    if (data.is_object()) file.zone = textIn(data, "time_zone");
  }

  // The streams to read: the account's own whole, and each sharing owner's as this account sees it.
  std::vector<std::pair<std::string, std::optional<std::string>>> streams = {{userId, std::nullopt}};
  std::set<std::string> owners;
  for (const auto& membership : storage.sharedWith(userId)) {
    // An owner with several memberships is read once; a second pass over the stream would list its
    // events twice.
    if (owners.insert(membership.ownerId).second) streams.emplace_back(membership.ownerId, userId);
  }

  std::set<std::string> liveSpaces;
  std::set<std::string> liveTasks;
  std::vector<Candidate> candidates;
  for (const auto& [owner, viewer] : streams) {
    // Needs a `pageSize` of at least 1, since only a page shorter than it ends the loop. With 200
    // rows and pages of 100, a third, empty page does so.
    for (std::int64_t since = 0;;) {
      const auto rows = storage.rowsSince(owner, since, pageSize, viewer);
      for (const auto& row : rows) {
        // Advances before the filters, so skipped rows also move the cursor on.
        since = row.seq;
        if (row.table != "tasks" && row.table != "spaces") continue;
        const json data = json::parse(row.data, nullptr, false);
        if (!data.is_object() || !live(data)) continue;
        // The owner is part of the key so that equal row keys in two streams stay apart.
        const std::string key = owner + '\n' + row.rowKey;
        if (row.table == "spaces") {
          liveSpaces.insert(key);
          continue;
        }
        // Recorded before the date and done tests: an undated or finished parent still keeps its
        // open subtask in the feed.
        liveTasks.insert(key);
        const auto due = integerOf(data, "due_at");
        const auto done = data.find("done");
        const bool finished = done != data.end() && ((done->is_boolean() && done->get<bool>()) ||
                                                     (done->is_number_integer() && done->get<std::int64_t>() != 0));
        if (!due || finished) continue;
        const auto rule = data.find("repeat_rule");
        Candidate c;
        c.event = {row.rowKey,
                   textIn(data, "text"),
                   *due,
                   rule != data.end() && rule->is_string() ? std::optional(rule->get<std::string>()) : std::nullopt,
                   integerOf(data, "created_at").value_or(0),
                   integerOf(data, "updated_at").value_or(0)};
        c.spaceKey = owner + '\n' + textIn(data, "space_id");
        const std::string parent = textIn(data, "parent_id");
        if (!parent.empty()) c.parentKey = owner + '\n' + parent;
        candidates.push_back(std::move(c));
      }
      if (static_cast<int>(rows.size()) < pageSize) break;
    }
  }
  for (auto& c : candidates) {
    if (!liveSpaces.count(c.spaceKey)) continue;
    // A subtask whose parent was deleted is left out even when its own row is still live.
    if (!c.parentKey.empty() && !liveTasks.count(c.parentKey)) continue;
    file.events.push_back(std::move(c.event));
  }
  return calendar::render(file);
}

}  // namespace pluro::server
