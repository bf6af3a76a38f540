/*
 * Keeps the attachment rows of activities in the `attachments` table and turns them into records
 * and JSON. Single-row reads go by id among rows without `deleted_at`, and a change then reuses
 * the owner found in that row to address its update. Nothing here touches the files themselves: a
 * removal hands back the record so the caller can still reach the local copy. Writes are stamped
 * with `op.now`, and `sync_dirty` tells whether a row still waits for the service.
 */
#include "work/activities/attachments.h"

#include "base/errors.h"
#include "store/read.h"
#include "store/rows.h"

namespace pluro::work {

using nlohmann::json;

namespace {

// Shared by the list and the single-row reads. fromRow looks columns up by name, so a column it
// reads has to be listed here too.
constexpr const char* kColumns =
    "id, owner_id, task_id, file_name, mime_type, storage, size_bytes, object_key, local_path, created_at";

// `storage` is read with "local" as its fallback; the object key and local path stay optional, so
// a missing one is distinct from an empty text.
Attachment fromRow(const store::Row& row) {
  Attachment a;
  a.id = store::readText(row, "id");
  a.ownerId = store::readText(row, "owner_id");
  a.taskId = store::readText(row, "task_id");
  a.fileName = store::readText(row, "file_name");
  a.mimeType = store::readText(row, "mime_type");
  a.storage = store::readText(row, "storage", "local");
  a.sizeBytes = store::readInt(row, "size_bytes");
  a.objectKey = store::readOptionalText(row, "object_key");
  a.localPath = store::readOptionalText(row, "local_path");
  a.createdAt = store::readInt(row, "created_at");
  return a;
}

// Only a missing text becomes SQL NULL; an empty string is stored as text.
store::Value orNull(const std::optional<std::string>& text) {
  return text ? store::Value(*text) : store::Value(nullptr);
}

}  // namespace

// Both optional members are written as explicit nulls, so the object has the same ten keys for any
// attachment.
json toJson(const Attachment& a) {
  return {
      {"id", a.id},
      {"ownerId", a.ownerId},
      {"taskId", a.taskId},
      {"fileName", a.fileName},
      {"mimeType", a.mimeType},
      {"storage", a.storage},
      {"sizeBytes", a.sizeBytes},
      {"objectKey", a.objectKey ? json(*a.objectKey) : json(nullptr)},
      {"localPath", a.localPath ? json(*a.localPath) : json(nullptr)},
      {"createdAt", a.createdAt},
  };
}

std::vector<Attachment> listAttachments(Op& op, const std::string& taskId) {
  std::vector<Attachment> list;
  for (const auto& row : op.db.query(std::string("SELECT ") + kColumns +
                                         " FROM attachments WHERE task_id = ? AND deleted_at IS NULL "
                                         "ORDER BY created_at ASC, id ASC",
                                     {taskId})) {
    list.push_back(fromRow(row));
  }
  return list;
}

Attachment insertAttachment(Op& op, const Attachment& a) {
  if (!op.db.queryOne("SELECT 1 FROM tasks WHERE owner_id = ? AND id = ? AND deleted_at IS NULL",
                      {a.ownerId, a.taskId})) {
    throw base::CommandError("La actividad no existe", base::failure::kNotFound);
  }
  // No `deleted_at` filter here: the id of a tombstoned attachment still counts as taken for that
  // owner.
  if (op.db.queryOne("SELECT 1 FROM attachments WHERE owner_id = ? AND id = ?", {a.ownerId, a.id})) {
    throw base::CommandError("Ya existe un adjunto con ese id");
  }
  store::insertRow(op.db, "attachments",
                   {{"id", a.id},
                    {"owner_id", a.ownerId},
                    {"task_id", a.taskId},
                    {"file_name", a.fileName},
                    {"mime_type", a.mimeType},
                    {"storage", std::string("local")},
                    {"local_path", orNull(a.localPath)}},
                   op.now);
  // The answer is built from the input instead of read back, so fields the insert ignores are
  // reset. A caller passing storage "cloud" and size 500 gets "local" and 0.
  Attachment stored = a;
  stored.storage = "local";
  stored.sizeBytes = 0;
  stored.objectKey.reset();
  stored.createdAt = op.now;
  return stored;
}

std::optional<Attachment> removeAttachment(Op& op, const std::string& id) {
  auto row = op.db.queryOne(
      std::string("SELECT ") + kColumns + " FROM attachments WHERE id = ? AND deleted_at IS NULL LIMIT 1", {id});
  if (!row) return std::nullopt;
  // The record is taken before the tombstone is written; afterwards the `deleted_at` filter would
  // hide the row and its local path.
  Attachment a = fromRow(*row);
  store::softDeleteRows(op.db, "attachments", {{"owner_id", a.ownerId}, {"id", id}}, op.now);
  return a;
}

std::optional<Attachment> findAttachment(Op& op, const std::string& id) {
  auto row = op.db.queryOne(
      std::string("SELECT ") + kColumns + " FROM attachments WHERE id = ? AND deleted_at IS NULL LIMIT 1", {id});
  if (!row) return std::nullopt;
  return fromRow(*row);
}

std::optional<Attachment> setAttachmentStorage(Op& op, const std::string& id, const std::string& storage) {
  auto found = findAttachment(op, id);
  if (!found) return std::nullopt;
  store::updateRows(op.db, "attachments", {{"storage", storage}}, {{"owner_id", found->ownerId}, {"id", id}}, op.now);
  // Mirrors the update in the copy already read, which saves a second query.
  found->storage = storage;
  return found;
}

// False covers two cases: no live row with that id, or a row with nothing pending.
bool attachmentUnsynced(Op& op, const std::string& id) {
  return op.db
      .queryOne("SELECT 1 FROM attachments WHERE id = ? AND deleted_at IS NULL AND sync_dirty = 1 LIMIT 1", {id})
      .has_value();
}

}  // namespace pluro::work
