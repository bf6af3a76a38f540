#include "store/search_index.h"

#include <string>
#include <vector>

namespace pluro::store {

namespace {

// The live tag names of the activity (owner `o`, id `i`), space-separated.
std::string tagNames(const std::string& o, const std::string& i) {
  return "(SELECT coalesce(group_concat(g.name, ' '), '') FROM task_tags AS l JOIN tags AS g ON g.owner_id = "
         "l.owner_id AND g.id = l.tag_id WHERE l.owner_id = " +
         o + " AND l.task_id = " + i + " AND l.deleted_at IS NULL AND g.deleted_at IS NULL)";
}

// Statements (trigger bodies) that drop the activity `row` from the index, and that add it when live.
std::string forget(const std::string& row) {
  const std::string key = "owner_id = " + row + ".owner_id AND task_id = " + row + ".id";
  return "DELETE FROM local_search WHERE rowid = (SELECT id FROM local_search_keys WHERE " + key +
         "); DELETE FROM local_search_keys WHERE " + key + ";";
}

std::string remember(const std::string& row) {
  return "INSERT INTO local_search_keys (owner_id, task_id) SELECT " + row + ".owner_id, " + row + ".id WHERE " + row +
         ".deleted_at IS NULL; INSERT INTO local_search (rowid, title, notes, tags) SELECT k.id, " + row + ".text, " +
         row + ".notes, " + tagNames(row + ".owner_id", row + ".id") +
         " FROM local_search_keys AS k WHERE k.owner_id = " + row + ".owner_id AND k.task_id = " + row + ".id AND " +
         row + ".deleted_at IS NULL;";
}

// The tags column of the activity a link `link` names, read again.
std::string retag(const std::string& link) {
  return "UPDATE local_search SET tags = " + tagNames(link + ".owner_id", link + ".task_id") +
         " WHERE rowid = (SELECT id FROM local_search_keys WHERE owner_id = " + link +
         ".owner_id AND task_id = " + link + ".task_id);";
}

const char* const kObjects[] = {
    "local_search",
    "local_search_keys",
    "local_search_task_insert",
    "local_search_task_update",
    "local_search_task_delete",
    "local_search_link_insert",
    "local_search_link_update",
    "local_search_link_delete",
    "local_search_tag_update",
};

const char* const kKeysTable =
    "CREATE TABLE local_search_keys (id INTEGER PRIMARY KEY, owner_id TEXT NOT NULL, task_id TEXT NOT NULL, "
    "UNIQUE (owner_id, task_id))";
// Prefix indexes of two and three characters keep the short prefix of the word being typed
// from walking every term of the index.
const char* const kIndexTable =
    "CREATE VIRTUAL TABLE local_search USING fts5(title, notes, tags, "
    "tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3')";

std::vector<std::string> build() {
  return {
      kKeysTable,
      kIndexTable,
      // Title matches weigh most, then tags, then notes.
      "INSERT INTO local_search (local_search, rank) VALUES ('rank', 'bm25(10.0, 1.0, 4.0)')",
      "INSERT INTO local_search_keys (owner_id, task_id) SELECT owner_id, id FROM tasks WHERE deleted_at IS NULL",
      "INSERT INTO local_search (rowid, title, notes, tags) SELECT k.id, t.text, t.notes, " +
          tagNames("k.owner_id", "k.task_id") +
          " FROM local_search_keys AS k JOIN tasks AS t ON t.owner_id = k.owner_id AND t.id = k.task_id",
      "CREATE TRIGGER local_search_task_insert AFTER INSERT ON tasks BEGIN " + remember("new") + " END",
      // Only the columns the index holds, and only when one of them (or whether the row is
      // live) really changed: most saves touch neither and cost one check.
      "CREATE TRIGGER local_search_task_update AFTER UPDATE OF owner_id, id, text, notes, deleted_at ON tasks WHEN "
      "old.owner_id IS NOT new.owner_id OR old.id IS NOT new.id OR old.text IS NOT new.text OR "
      "old.notes IS NOT new.notes OR (old.deleted_at IS NULL) IS NOT (new.deleted_at IS NULL) BEGIN " +
          forget("old") + " " + remember("new") + " END",
      "CREATE TRIGGER local_search_task_delete AFTER DELETE ON tasks BEGIN " + forget("old") + " END",
      "CREATE TRIGGER local_search_link_insert AFTER INSERT ON task_tags BEGIN " + retag("new") + " END",
      "CREATE TRIGGER local_search_link_delete AFTER DELETE ON task_tags BEGIN " + retag("old") + " END",
      "CREATE TRIGGER local_search_link_update AFTER UPDATE OF owner_id, task_id, tag_id, deleted_at ON task_tags "
      "BEGIN " +
          retag("old") + " " + retag("new") + " END",
      // A renamed, trashed or restored tag: every activity linked to it reads its tags again.
      "CREATE TRIGGER local_search_tag_update AFTER UPDATE OF name, deleted_at ON tags WHEN "
      "old.name IS NOT new.name OR (old.deleted_at IS NULL) IS NOT (new.deleted_at IS NULL) BEGIN "
      "UPDATE local_search SET tags = (SELECT " +
          tagNames("k.owner_id", "k.task_id") +
          " FROM local_search_keys AS k WHERE k.id = local_search.rowid) WHERE rowid IN (SELECT k.id FROM "
          "local_search_keys AS k JOIN task_tags AS l ON l.owner_id = k.owner_id AND l.task_id = k.task_id "
          "WHERE l.owner_id = new.owner_id AND l.tag_id = new.id); END",
  };
}

bool present(Database& db) {
  std::string names;
  for (const char* name : kObjects) names += std::string(names.empty() ? "'" : ", '") + name + "'";
  auto row = db.queryOne("SELECT count(*) FROM sqlite_master WHERE name IN (" + names + ")");
  return row && asInt(row->values().front()).value_or(0) == static_cast<std::int64_t>(std::size(kObjects));
}

}  // namespace

void ensureSearchIndex(Database& db) {
  if (present(db)) return;
  for (const char* table : {"tasks", "task_tags", "tags"}) {
    if (!db.queryOne("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {std::string(table)})) return;
  }
  Transaction transaction(db);
  if (present(db)) return;  // another connection built it meanwhile
  for (std::size_t i = std::size(kObjects); i-- > 2;) db.exec(std::string("DROP TRIGGER IF EXISTS ") + kObjects[i]);
  db.exec("DROP TABLE IF EXISTS local_search");
  db.exec("DROP TABLE IF EXISTS local_search_keys");
  for (const auto& statement : build()) db.exec(statement);
  transaction.commit();
}

}  // namespace pluro::store
