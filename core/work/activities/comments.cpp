/*
 * Keeps the comments of activities in task_comments, decides who may change them, and merges an
 * activity's dated facts into one log. Queries that feed commentFromRow select kCommentColumns and
 * leave out soft-deleted rows. An edit or a deletion first loads the live comment, then checks the
 * rights of the user named in sync_state, and then writes under the owner_id the comment itself
 * carries. addComment takes the owner from the activity and leaves the row checks to
 * insertComment. Inserts and edits read the row back, so the caller gets what the store holds.
 */
#include "work/activities/comments.h"

#include <algorithm>

#include "base/errors.h"
#include "base/text.h"
#include "store/read.h"
#include "store/rows.h"
#include "work/activities/activity_store.h"
#include "work/time/sessions.h"

namespace pluro::work {

using nlohmann::json;

namespace {

// commentFromRow looks columns up by these names, en_servidor included, so the two must change
// together.
constexpr const char* kCommentColumns =
    "id, owner_id, task_id, created_by, body, created_at, updated_at, server_seq IS NOT NULL AS en_servidor";

// An edit within this time of the creation does not count as an edit.
constexpr std::int64_t kEditedAfterMs = 1000;

std::optional<Comment> readComment(store::Database& db, const std::string& ownerId, const std::string& id) {
  auto row = db.queryOne(std::string("SELECT ") + kCommentColumns +
                             " FROM task_comments WHERE owner_id = ? AND id = ? AND deleted_at IS NULL",
                         {ownerId, id});
  if (!row) return std::nullopt;
  return commentFromRow(*row);
}

// Edits and deletions start here, so a comment already soft-deleted fails as not found.
Comment requireComment(Op& op, const std::string& id) {
  auto comment = getComment(op, id);
  if (!comment) throw base::CommandError("El comentario no existe", base::failure::kNotFound);
  return *comment;
}

}  // namespace

Comment commentFromRow(const store::Row& row) {
  Comment c;
  c.id = store::readText(row, "id");
  c.ownerId = store::readText(row, "owner_id");
  c.taskId = store::readText(row, "task_id");
  c.createdBy = store::readOptionalText(row, "created_by");
  c.body = store::readText(row, "body");
  c.createdAt = store::readInt(row, "created_at");
  c.updatedAt = store::readInt(row, "updated_at");
  c.enServidor = store::readBool(row, "en_servidor");
  return c;
}

// A missing row, a NULL and an empty text all come out as signed out, so callers have one case to
// handle.
std::optional<std::string> signedInUser(store::Database& db) {
  auto row = db.queryOne("SELECT user_id FROM sync_state WHERE id = 1");
  if (!row) return std::nullopt;
  auto user = store::readOptionalText(*row, "user_id");
  if (user && user->empty()) return std::nullopt;
  return user;
}

// The missing author is tested first, so an unsent comment is the user's own even when signed out.
// With createdBy "u1" and nobody signed in the result is "otro".
std::string_view commentAuthorship(const Comment& comment, const std::optional<std::string>& userId) {
  if (!comment.createdBy) return comment.enServidor ? "ausente" : "propio";
  if (userId && *comment.createdBy == *userId) return "propio";
  return "otro";
}

// Created at 5000 and updated at 6000 is a difference of exactly 1000 and not edited; updated at
// 6001 is.
bool commentEdited(const Comment& comment) { return comment.updatedAt - comment.createdAt > kEditedAfterMs; }

bool canEditComment(const Comment& comment, const std::optional<std::string>& userId) {
  return commentAuthorship(comment, userId) == "propio";
}

bool canDeleteComment(const Comment& comment, const std::optional<std::string>& userId) {
  return canEditComment(comment, userId) || comment.ownerId.empty();
}

// The last four members are worked out for this user on each call, so the record goes stale when
// another user signs in.
json toJson(const Comment& c, const std::optional<std::string>& userId) {
  return {
      {"id", c.id},
      {"ownerId", c.ownerId},
      {"taskId", c.taskId},
      {"createdBy", store::toJson(c.createdBy)},
      {"body", c.body},
      {"attachmentId", nullptr},
      {"createdAt", c.createdAt},
      {"updatedAt", c.updatedAt},
      {"enServidor", c.enServidor},
      {"editado", commentEdited(c)},
      {"autoria", commentAuthorship(c, userId)},
      {"puedeEditar", canEditComment(c, userId)},
      {"puedeBorrar", canDeleteComment(c, userId)},
  };
}

std::vector<Comment> listComments(Op& op, const std::string& taskId) {
  std::vector<Comment> comments;
  for (const auto& row : op.db.query(std::string("SELECT ") + kCommentColumns +
                                         " FROM task_comments WHERE task_id = ? AND deleted_at IS NULL "
                                         "ORDER BY created_at ASC, id ASC",
                                     {taskId})) {
    comments.push_back(commentFromRow(row));
  }
  return comments;
}

std::optional<Comment> getComment(Op& op, const std::string& id) {
  auto row = op.db.queryOne(
      std::string("SELECT ") + kCommentColumns + " FROM task_comments WHERE id = ? AND deleted_at IS NULL LIMIT 1",
      {id});
  if (!row) return std::nullopt;
  return commentFromRow(*row);
}

// The user is read once, so the rights of all comments in one log are judged alike.
json activityLog(Op& op, const std::string& taskId) {
  auto task = getTask(op, taskId);
  if (!task) throw base::CommandError("La actividad no existe", base::failure::kNotFound);
  const auto user = signedInUser(op.db);

  // Built in the order that breaks ties; the sort below is stable.
  json entries = json::array();
  // An activity without a creation time gets no such entry, which would otherwise sort to the very
  // start.
  if (task->createdAt > 0) entries.push_back({{"tipo", "creada"}, {"at", task->createdAt}});
  for (const auto& comment : listComments(op, taskId)) {
    entries.push_back({{"tipo", "comentario"}, {"at", comment.createdAt}, {"comment", toJson(comment, user)}});
  }
  for (const auto& row : op.db.query("SELECT id, file_name, created_at FROM attachments "
                                     "WHERE task_id = ? AND deleted_at IS NULL ORDER BY created_at ASC, id ASC",
                                     {taskId})) {
    entries.push_back({{"tipo", "archivo"},
                       {"at", store::readInt(row, "created_at")},
                       {"attachmentId", store::readText(row, "id")},
                       {"fileName", store::readText(row, "file_name")}});
  }
  // Ties keep the order of insertion, so the days must be turned round before they are added.
  auto days = groupSessionsByDay(op.zone, listTaskSessions(op, taskId), op.now);
  std::reverse(days.begin(), days.end());  // oldest day first
  for (const auto& day : days) {
    json sessions = json::array();
    for (const auto& session : day.sessions) sessions.push_back(toJson(session));
    entries.push_back({{"tipo", "sesiones"},
                       {"at", day.latestEndMs},
                       {"day", day.day},
                       {"totalMs", day.totalMs},
                       {"sessions", sessions}});
  }
  // Both are needed: a finish time on an open activity adds nothing, and a done one without a time
  // has no place in the log.
  if (task->done && task->finishedAt) entries.push_back({{"tipo", "completada"}, {"at", *task->finishedAt}});

  // Every entry needs an integer "at". A comment and a file both at 2000 stay in that order
  // because comments were added first; a new kind must be added at its place among the ties.
  std::stable_sort(entries.begin(), entries.end(), [](const json& a, const json& b) {
    return a.at("at").get<std::int64_t>() < b.at("at").get<std::int64_t>();
  });
  return entries;
}

std::optional<Comment> insertComment(Op& op, const std::string& id, const std::string& ownerId,
                                     const std::string& taskId, const std::string& body) {
  // An empty body returns before the activity is looked up, so it yields nothing even when the
  // activity does not exist.
  const std::string trimmed = base::trim(body);
  if (trimmed.empty()) return std::nullopt;
  auto task =
      op.db.queryOne("SELECT 1 FROM tasks WHERE owner_id = ? AND id = ? AND deleted_at IS NULL", {ownerId, taskId});
  if (!task) throw base::CommandError("La actividad no existe", base::failure::kNotFound);
  // Deleted comments are not filtered out here: a soft-deleted row still holds its id, which
  // cannot be used again.
  if (op.db.queryOne("SELECT 1 FROM task_comments WHERE owner_id = ? AND id = ?", {ownerId, id})) {
    throw base::CommandError("Ya existe un comentario con ese id");
  }
  // The author stays unset: the service sets it.
  store::insertRow(op.db, "task_comments", {{"id", id}, {"owner_id", ownerId}, {"task_id", taskId}, {"body", trimmed}},
                   op.now);
  return readComment(op.db, ownerId, id);
}

// The body is passed on untrimmed because insertComment trims it; the test here just spares the
// lookup of the activity.
std::optional<Comment> addComment(Op& op, const std::string& taskId, const std::string& body) {
  if (base::trim(body).empty()) return std::nullopt;
  auto task = getTask(op, taskId);
  if (!task) throw base::CommandError("La actividad no existe", base::failure::kNotFound);
  return insertComment(op, store::newId(), task->ownerId, taskId, body);
}

std::optional<Comment> editComment(Op& op, const std::string& id, const std::string& body) {
  Comment comment = requireComment(op, id);
  // The rights come before the body, so an empty text for another person's comment fails instead
  // of yielding nothing.
  if (!canEditComment(comment, signedInUser(op.db))) {
    throw base::CommandError("Solo puedes editar tus propios comentarios");
  }
  const std::string trimmed = base::trim(body);
  if (trimmed.empty()) return std::nullopt;
  // Saving the same text is no edit: it would only mark the comment edited.
  if (trimmed == comment.body) return comment;
  // Reached only with a changed text: "  hola " over a stored "hola" has already returned, with
  // updatedAt untouched.
  store::updateRows(op.db, "task_comments", {{"body", trimmed}}, {{"owner_id", comment.ownerId}, {"id", id}}, op.now);
  return readComment(op.db, comment.ownerId, id);
}

void deleteComment(Op& op, const std::string& id) {
  Comment comment = requireComment(op, id);
  if (!canDeleteComment(comment, signedInUser(op.db))) throw base::CommandError("No puedes borrar este comentario");
  // The row stays in the table with its deletion mark, which the reads above filter on.
  store::softDeleteRows(op.db, "task_comments", {{"owner_id", comment.ownerId}, {"id", id}}, op.now);
}

}  // namespace pluro::work
