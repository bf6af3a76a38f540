#include "search/search.h"

#include <algorithm>

namespace pluro::search {

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

constexpr std::size_t kMaxWords = 16;
constexpr int kRankedWindow = 2000;

}  // namespace

std::string matchExpression(const std::string& typed) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : typed) {
    if (isSpace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  // A word with nothing after it may still be being typed.
  bool lastIsPrefix = !word.empty();
  if (!word.empty()) words.push_back(std::move(word));
  if (words.size() > kMaxWords) {
    words.resize(kMaxWords);
    lastIsPrefix = false;
  }
  std::string expression;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!expression.empty()) expression += ' ';
    expression += '"';
    for (const char c : words[i]) {
      if (c == '"') expression += '"';
      expression += c;
    }
    expression += '"';
    if (lastIsPrefix && i + 1 == words.size()) expression += '*';
  }
  return expression;
}

std::vector<Hit> searchTasks(store::Database& db, const std::string& typed, int limit) {
  const std::string expression = matchExpression(typed);
  if (expression.empty()) return {};
  limit = std::clamp(limit, 1, kMaxHits);
  // Ranking reads every match's word counts and lengths: a word in half the activities would
  // cost that for each key typed. So only the kRankedWindow most recently indexed matches are
  // ranked (a cheap walk down the index's row ids finds where they start); a query with fewer
  // matches, as nearly every query of two words or a rare one, is ranked whole. The index
  // ranks and cuts first, so the rows are looked up only for the hits; an activity the index
  // holds is live, but its space may have just gone to the trash.
  const auto rows = db.query(
      "WITH recent AS (SELECT rowid AS key FROM local_search WHERE local_search MATCH ?1 "
      "ORDER BY rowid DESC LIMIT ?3), "
      "hits AS (SELECT rowid AS key, rank AS score, "
      "snippet(local_search, 1, char(2), char(3), '…', 12) AS excerpt "
      "FROM local_search WHERE local_search MATCH ?1 AND rowid >= (SELECT min(key) FROM recent) "
      "ORDER BY rank LIMIT ?2) "
      "SELECT t.id, t.owner_id, t.text, h.excerpt, t.space_id, s.name AS space_name, st.id AS status_id, "
      "st.name AS status_name, t.done, t.parent_id FROM hits AS h "
      "JOIN local_search_keys AS k ON k.id = h.key "
      "JOIN tasks AS t ON t.owner_id = k.owner_id AND t.id = k.task_id "
      "JOIN spaces AS s ON s.owner_id = t.owner_id AND s.id = t.space_id AND s.deleted_at IS NULL "
      "LEFT JOIN statuses AS st ON st.owner_id = t.owner_id AND st.id = t.status_id AND st.deleted_at IS NULL "
      "ORDER BY h.score, t.id",
      {expression, static_cast<std::int64_t>(limit), static_cast<std::int64_t>(kRankedWindow)});
  std::vector<Hit> hits;
  hits.reserve(rows.size());
  for (const auto& row : rows) {
    Hit hit;
    hit.id = store::asText(row.get("id")).value_or("");
    hit.ownerId = store::asText(row.get("owner_id")).value_or("");
    hit.text = store::asText(row.get("text")).value_or("");
    if (auto excerpt = store::asText(row.get("excerpt")); excerpt && excerpt->find('\x02') != std::string::npos) {
      hit.snippet = std::move(*excerpt);
    }
    hit.spaceId = store::asText(row.get("space_id")).value_or("");
    hit.spaceName = store::asText(row.get("space_name")).value_or("");
    hit.statusId = store::asText(row.get("status_id"));
    hit.statusName = store::asText(row.get("status_name"));
    hit.done = store::asInt(row.get("done")).value_or(0) == 1;
    hit.parentId = store::asText(row.get("parent_id"));
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace pluro::search
