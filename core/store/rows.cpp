/*
 * Builds and runs the SQL that writes rows, setting the change time and the sync_dirty mark along
 * with the data. Names are joined into the statement text after passing identifier, while values
 * go into a list bound to the ? marks, so that list must grow in the order of the marks. Deleting
 * only stamps deleted_at, which restoreRows and reviveRow clear again. setAttachmentLocalPath
 * leaves both the time and the mark alone.
 */
#include "store/rows.h"

#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

namespace pluro::store {

namespace {

// Guards against a name that is not a plain SQL identifier reaching the SQL text.
const std::string& identifier(const std::string& name) {
  bool ok = !name.empty();
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) ok = false;
  }
  // An empty name has already cleared ok, so name[0] is read only when there is a first character.
  // due_at passes; Due and 2nd throw before any SQL runs.
  if (!ok || (name[0] >= '0' && name[0] <= '9')) throw std::logic_error("not an identifier: " + name);
  return name;
}

std::string identifier(std::string_view name) { return identifier(std::string(name)); }

bool hasColumn(const Columns& columns, std::string_view name) {
  for (const auto& c : columns) {
    if (c.name == name) return true;
  }
  return false;
}

// " AND a = ? AND b = ?" with values appended to `values`.
std::string whereClause(const Columns& where, std::vector<Value>& values) {
  // Values are appended to those already in the list, so the caller must first push everything
  // bound before WHERE. No conditions give an empty string, and a null value matches no row, since
  // = is never true for NULL in SQL.
  std::string sql;
  for (const auto& c : where) {
    sql += sql.empty() ? " WHERE " : " AND ";
    sql += identifier(c.name);
    sql += " = ?";
    values.push_back(c.value);
  }
  return sql;
}

}  // namespace

std::string newId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("No hay generador aleatorio seguro");
  // Sets the version 4 and variant bits of a random UUID: 0xff becomes 0x4f in byte 6 and 0xbf in
  // byte 8.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

void insertRow(Database& db, std::string_view table, Columns values, std::int64_t now) {
  // A caller that supplies one of these columns keeps its own value; only the absent ones are
  // filled in.
  if (!hasColumn(values, "created_at")) values.push_back({"created_at", now});
  if (!hasColumn(values, "updated_at")) values.push_back({"updated_at", now});
  if (!hasColumn(values, "sync_dirty")) values.push_back({"sync_dirty", std::int64_t{1}});
  std::string names;
  std::string marks;
  std::vector<Value> bound;
  for (const auto& c : values) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += identifier(c.name);
    marks += "?";
    bound.push_back(c.value);
  }
  db.execute("INSERT INTO " + identifier(table) + " (" + names + ") VALUES (" + marks + ")", bound);
}

int updateRows(Database& db, std::string_view table, const Columns& set, const Columns& where, std::int64_t now) {
  std::string sql = "UPDATE " + identifier(table) + " SET ";
  std::vector<Value> bound;
  for (const auto& c : set) {
    sql += identifier(c.name) + " = ?, ";
    bound.push_back(c.value);
  }
  // Each set column left a trailing comma, so this tail completes the list even when set is empty.
  // An empty where then updates the whole table.
  sql += "updated_at = ?, sync_dirty = 1";
  bound.emplace_back(now);
  sql += whereClause(where, bound);
  return db.execute(sql, bound);
}

int softDeleteRows(Database& db, std::string_view table, const Columns& where, std::int64_t now) {
  std::vector<Value> bound{now, now};
  std::string sql = "UPDATE " + identifier(table) + " SET deleted_at = ?, updated_at = ?, sync_dirty = 1";
  std::string clause = whereClause(where, bound);
  // Rows already deleted are skipped, so they keep their deletion time and are not marked again.
  sql += clause.empty() ? " WHERE deleted_at IS NULL" : clause + " AND deleted_at IS NULL";
  return db.execute(sql, bound);
}

int restoreRows(Database& db, std::string_view table, const Columns& where, std::int64_t now) {
  std::vector<Value> bound{now};
  std::string sql = "UPDATE " + identifier(table) + " SET deleted_at = NULL, updated_at = ?, sync_dirty = 1";
  std::string clause = whereClause(where, bound);
  sql += clause.empty() ? " WHERE deleted_at IS NOT NULL" : clause + " AND deleted_at IS NOT NULL";
  return db.execute(sql, bound);
}

bool reviveRow(Database& db, std::string_view table, const Columns& key, const Columns& values, std::int64_t now) {
  std::string names;
  std::string marks;
  std::string keyNames;
  std::vector<Value> bound;
  auto add = [&](const Column& c) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += identifier(c.name);
    marks += "?";
    bound.push_back(c.value);
  };
  for (const auto& c : key) {
    add(c);
    if (!keyNames.empty()) keyNames += ", ";
    keyNames += identifier(c.name);
  }
  for (const auto& c : values) add(c);
  names += ", created_at, updated_at, sync_dirty";
  marks += ", ?, ?, 1";
  bound.emplace_back(now);
  bound.emplace_back(now);

  const std::string t = identifier(table);
  std::string update = "deleted_at = NULL";
  // The conflict branch writes only when the row is deleted or a value differs, so repeating the
  // call on an identical live row returns false and leaves updated_at alone. IS NOT also compares
  // nulls: NULL against 5 is a change, NULL against NULL is not.
  std::string changed = t + ".deleted_at IS NOT NULL";
  for (const auto& c : values) {
    const std::string& n = identifier(c.name);
    update += ", " + n + " = excluded." + n;
    changed += " OR " + t + "." + n + " IS NOT excluded." + n;
  }
  update += ", updated_at = excluded.updated_at, sync_dirty = 1";
  // ON CONFLICT needs a unique constraint on the key columns. created_at is not in the update, so
  // a revived row keeps its original one.
  std::string sql = "INSERT INTO " + t + " (" + names + ") VALUES (" + marks + ") ON CONFLICT (" + keyNames +
                    ") DO UPDATE SET " + update + " WHERE " + changed;
  return db.execute(sql, bound) > 0;
}

void upsertSingleton(Database& db, std::string_view table, const Columns& values, std::int64_t now) {
  // The fixed id 1 sends every later call to the same row, where columns not given keep their
  // values.
  std::string names = "id";
  std::string marks = "1";
  std::string update;
  std::vector<Value> bound;
  for (const auto& c : values) {
    const std::string& n = identifier(c.name);
    names += ", " + n;
    marks += ", ?";
    update += n + " = excluded." + n + ", ";
    bound.push_back(c.value);
  }
  names += ", updated_at, sync_dirty";
  marks += ", ?, 1";
  bound.emplace_back(now);
  update += "updated_at = excluded.updated_at, sync_dirty = 1";
  db.execute("INSERT INTO " + identifier(table) + " (" + names + ") VALUES (" + marks +
                 ") ON CONFLICT (id) DO UPDATE SET " + update,
             bound);
}

void setAttachmentLocalPath(Database& db, const std::string& attachmentId, const Value& localPath) {
  db.execute("UPDATE attachments SET local_path = ? WHERE id = ?", {localPath, attachmentId});
}

}  // namespace pluro::store
