#pragma once
// Comments on activities and the activity log.
//
// A comment is a synchronised row whose author (`created_by`) is set by the service: a
// comment written here stays without author until a pull brings it. Rights are decided
// against the signed-in user (`sync_state.user_id`, NULL when signed out):
//
//   createdBy null, never reached the service   the user's own (written on this device)
//   createdBy null, reached the service         "ausente": its author left the service
//   createdBy = the user                        the user's own
//   any other createdBy                         another person's
//
// The user edits only own comments, and deletes own comments plus any comment on an
// activity of the user's own space (owner ''). The service enforces authorship again on
// push. Bodies are stored trimmed; an empty body is never stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "work/context.h"

namespace pluro::work {

struct Comment {
  std::string id;
  std::string ownerId;
  std::string taskId;
  std::optional<std::string> createdBy;
  std::string body;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
  bool enServidor = false;  // the row has a server_seq: it reached the service at least once
};

Comment commentFromRow(const store::Row& row);

// The signed-in user's id; nothing when signed out.
std::optional<std::string> signedInUser(store::Database& db);

// "propio", "ausente" or "otro" (see above).
std::string_view commentAuthorship(const Comment& comment, const std::optional<std::string>& userId);
// Changed more than one second after it was written.
bool commentEdited(const Comment& comment);
bool canEditComment(const Comment& comment, const std::optional<std::string>& userId);
bool canDeleteComment(const Comment& comment, const std::optional<std::string>& userId);

// The record with the members the interface needs: {id, ownerId, taskId, createdBy, body,
// attachmentId (always null), createdAt, updatedAt, enServidor, editado, autoria,
// puedeEditar, puedeBorrar}.
nlohmann::json toJson(const Comment& comment, const std::optional<std::string>& userId);
// The live comments of an activity, oldest first; same instant by id.
std::vector<Comment> listComments(Op& op, const std::string& taskId);
// The live comment with that id.
std::optional<Comment> getComment(Op& op, const std::string& id);

// The activity's dated facts, oldest first: {tipo: "creada", at}; {tipo: "comentario", at,
// comment}; {tipo: "archivo", at, attachmentId, fileName}; {tipo: "sesiones", at, day,
// totalMs, sessions} per local day with sessions, at = the day's latest end (a running
// session counting as now); {tipo: "completada", at}. Entries at the same instant keep that
// order (creation, comments, files, session days, completion); within a kind, their own
// order (comments by creation then id, files by creation then id, days by date).
nlohmann::json activityLog(Op& op, const std::string& taskId);

// Writes. Each yields the written comment; nothing (and nothing written) for a body that is
// empty once trimmed. They fail with a text for the user when the activity or the comment
// does not exist, or the signed-in user may not make the change.

// A comment with that id on the live activity (ownerId, taskId); the id must be new.
std::optional<Comment> insertComment(Op& op, const std::string& id, const std::string& ownerId,
                                     const std::string& taskId, const std::string& body);
// A comment with a new id on the live activity, under the activity's owner.
std::optional<Comment> addComment(Op& op, const std::string& taskId, const std::string& body);
// A new body for one of the user's own comments. The same body again is no edit: the
// comment is yielded unchanged, not marked edited.
std::optional<Comment> editComment(Op& op, const std::string& id, const std::string& body);
// Soft-deletes a comment the user may delete.
void deleteComment(Op& op, const std::string& id);

}  // namespace pluro::work
