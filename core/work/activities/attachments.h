#pragma once
// The attachment rows of an activity: the files the user attached, whose bytes the host keeps
// in the attachments folder. The store records the name, type and where the bytes are
// (`storage` 'local' or 'cloud'; `local_path` when this computer holds a copy). Rows of any
// owner are listed, since members of a shared space attach files too; deletion is a tombstone,
// and removing the local copy is the caller's part.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "work/context.h"

namespace pluro::work {

struct Attachment {
  std::string id;
  std::string ownerId;
  std::string taskId;
  std::string fileName;
  std::string mimeType;
  std::string storage;  // "local" or "cloud"
  std::int64_t sizeBytes = 0;
  std::optional<std::string> objectKey;
  std::optional<std::string> localPath;
  std::int64_t createdAt = 0;
};

// {id, ownerId, taskId, fileName, mimeType, storage, sizeBytes, objectKey, localPath, createdAt}.
nlohmann::json toJson(const Attachment& attachment);
// The live attachments of an activity, oldest first; same instant by id.
std::vector<Attachment> listAttachments(Op& op, const std::string& taskId);
// Records a file just copied in for a live activity of that owner, stored 'local'.
Attachment insertAttachment(Op& op, const Attachment& attachment);
// Tombstones the live attachment; the removed row, or nothing when there was none.
std::optional<Attachment> removeAttachment(Op& op, const std::string& id);
// The live attachment of that id, of any owner.
std::optional<Attachment> findAttachment(Op& op, const std::string& id);
// Sets where the live attachment's file is meant to be ('local' or 'cloud'), marking the row
// for the next sync; the changed row, or nothing when there is none.
std::optional<Attachment> setAttachmentStorage(Op& op, const std::string& id, const std::string& storage);
// Whether the live attachment has a change the service has not taken yet.
bool attachmentUnsynced(Op& op, const std::string& id);

}  // namespace pluro::work
