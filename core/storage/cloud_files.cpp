#include "storage/cloud_files.h"

#include "base/errors.h"
#include "store/rows.h"
#include "sync/endpoints.h"
#include "work/activities/attachments.h"

namespace pluro::storage {

using bridge::Access;
using bridge::ArgType;
using bridge::Lane;
namespace shape = bridge::shape;

std::string extensionOf(const std::string& fileName) {
  const auto dot = fileName.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return fileName.substr(dot + 1);
}

namespace {

// The attachment of that id, or the refusal every action shares.
work::Attachment attachmentOf(CloudFileServices& s, const std::string& id) {
  const json found = s.write([&](work::Op& op) -> json {
    auto a = work::findAttachment(op, id);
    return a ? work::toJson(*a) : json(nullptr);
  });
  if (found.is_null()) throw base::CommandError(text::kNoSuchAttachment, base::failure::kNotFound);
  work::Attachment a;
  a.id = found["id"];
  a.ownerId = found["ownerId"];
  a.taskId = found["taskId"];
  a.fileName = found["fileName"];
  a.mimeType = found["mimeType"];
  a.storage = found["storage"];
  a.sizeBytes = found["sizeBytes"];
  if (found["objectKey"].is_string()) a.objectKey = found["objectKey"].get<std::string>();
  if (found["localPath"].is_string() && !found["localPath"].get<std::string>().empty())
    a.localPath = found["localPath"].get<std::string>();
  return a;
}

json recordOf(CloudFileServices& s, const std::string& id) {
  return s.write([&](work::Op& op) -> json {
    auto a = work::findAttachment(op, id);
    return a ? work::toJson(*a) : json(nullptr);
  });
}

json setStorage(CloudFileServices& s, const std::string& id, const std::string& storage) {
  return s.write([&](work::Op& op) -> json {
    auto a = work::setAttachmentStorage(op, id, storage);
    return a ? work::toJson(*a) : json(nullptr);
  });
}

// Runs a sync and waits for it, so that the service holds the attachment row as it is now:
// when the run joined was already under way before the row changed, a second one takes it.
void syncTheRow(CloudFileServices& s, const std::string& id) {
  s.session.syncNow();
  const bool unsynced = s.write([&](work::Op& op) -> json { return work::attachmentUnsynced(op, id); });
  if (unsynced) s.session.syncNow();
}

std::string urlOf(const std::optional<json>& answer) {
  if (!answer || !answer->is_object() || !(*answer)["url"].is_string())
    throw sync::SyncError("El servidor no devolvió una dirección para el archivo.", std::nullopt, std::nullopt,
                          std::nullopt, base::failure::kServiceRefused);
  return (*answer)["url"].get<std::string>();
}

// The upload: measured, marked for the cloud and known to the service before its bytes go;
// completed, then synced again so that the copy's key and size come back. Any failure from
// the first sync on puts the row back to 'local' (for the next sync) and reports that step's
// own failure.
json upload(CloudFileServices& s, const std::string& id) {
  const work::Attachment a = attachmentOf(s, id);
  if (!a.localPath) throw base::CommandError(text::kNotHere, base::failure::kNotFound);
  const json size = s.host("attachments_size", {{"path", *a.localPath}});
  setStorage(s, id, "cloud");
  try {
    syncTheRow(s, id);
    const std::string url =
        urlOf(sync::api::attachmentUploadUrl(s.client, id, a.taskId, size.get<std::int64_t>(), a.mimeType));
    s.host("attachments_upload", {{"path", *a.localPath}, {"url", url}, {"mimeType", a.mimeType}});
    sync::api::attachmentUploadComplete(s.client, id, a.taskId);
    s.session.syncNow();
  } catch (const std::exception&) {
    try {
      setStorage(s, id, "local");
    } catch (const std::exception&) {
      // The step's own failure is what the user needs to read.
    }
    throw;
  }
  return recordOf(s, id);
}

// Opens the file, bringing a cloud copy down first when this computer has none; the copy's
// path is this computer's own fact and does not mark the row for sync. A failed download
// leaves the row as it was.
json open(CloudFileServices& s, const std::string& id) {
  const work::Attachment a = attachmentOf(s, id);
  if (a.localPath) {
    s.host("attachments_open", {{"path", *a.localPath}});
    return recordOf(s, id);
  }
  if (a.storage != "cloud") throw base::CommandError(text::kOnlyWhereAttached, base::failure::kNotFound);
  const std::string url = urlOf(sync::api::attachmentDownloadUrl(s.client, id, a.taskId));
  const json path =
      s.host("attachments_download", {{"attachmentId", id}, {"extension", extensionOf(a.fileName)}, {"url", url}});
  s.write([&](work::Op& op) -> json {
    store::setAttachmentLocalPath(op.db, id, path.get<std::string>());
    return nullptr;
  });
  s.host("attachments_open", {{"path", path}});
  return recordOf(s, id);
}

// Removes the attachment (a tombstone that reaches the service, which then lets its cloud copy
// go) and this computer's copy, when there is one: no host call for a file that is not here.
json remove(CloudFileServices& s, const std::string& id) {
  json removed = s.write([&](work::Op& op) -> json {
    auto a = work::removeAttachment(op, id);
    return a ? work::toJson(*a) : json(nullptr);
  });
  if (removed.is_object() && removed["localPath"].is_string() && !removed["localPath"].get<std::string>().empty()) {
    s.host("attachments_delete", {{"path", removed["localPath"]}});
  }
  return removed;
}

json usage(CloudFileServices& s) {
  const json state = s.session.state();
  if (!state.value("isSignedIn", false)) return {{"cloud_used_bytes", 0}, {"cloud_quota_bytes", 0}};
  const auto answer = sync::api::storageUsage(s.client);
  const auto figure = [&](const char* name) -> std::int64_t {
    if (!answer || !answer->is_object()) return 0;
    const auto it = answer->find(name);
    return it != answer->end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
  };
  return {{"cloud_used_bytes", figure("cloud_used_bytes")}, {"cloud_quota_bytes", figure("cloud_quota_bytes")}};
}

// A failure of a service call or of the store reaches the interface as its text and code.
template <typename F>
json userFacing(F&& body) {
  try {
    return body();
  } catch (const base::CommandError&) {
    throw;
  } catch (const std::exception& error) {
    throw base::CommandError(*error.what() ? error.what() : sync::text::kUnknown, base::failureOf(error));
  }
}

}  // namespace

void registerCloudFileCommands(bridge::CommandSet& set, CloudFileServices services) {
  auto s = std::make_shared<CloudFileServices>(std::move(services));
  const std::vector<bridge::Arg> byId = {bridge::required("id", ArgType::Text)};
  // {id} → the attachment record once its file is in the cloud.
  set.platform("uploadAttachment", byId, shape::nullable(shape::record("attachment")), Lane::Blocking, Access::Write,
               [s](const json& a) { return userFacing([&] { return upload(*s, a["id"].get<std::string>()); }); });
  // {id} → the record, back to 'local': the cloud copy is let go, this computer's copy stays.
  set.platform("stopSyncingAttachment", byId, shape::nullable(shape::record("attachment")), Lane::Blocking,
               Access::Write, [s](const json& a) {
                 return userFacing([&] {
                   attachmentOf(*s, a["id"].get<std::string>());
                   return setStorage(*s, a["id"].get<std::string>(), "local");
                 });
               });
  // {id} → the record, with the local path of the copy that was opened.
  set.platform("openAttachment", byId, shape::nullable(shape::record("attachment")), Lane::Blocking, Access::Write,
               [s](const json& a) { return userFacing([&] { return open(*s, a["id"].get<std::string>()); }); });
  // {id} → the removed record, its local copy deleted; null when there was none.
  set.platform("deleteAttachment", byId, shape::nullable(shape::record("attachment")), Lane::Blocking, Access::Write,
               [s](const json& a) { return userFacing([&] { return remove(*s, a["id"].get<std::string>()); }); });
  // The account's cloud space; both 0 without a session, and then no request is made.
  set.platform("storageUsage", {},
               shape::object({{"cloud_used_bytes", shape::integer()}, {"cloud_quota_bytes", shape::integer()}}),
               Lane::Blocking, Access::Read, [s](const json&) { return userFacing([&] { return usage(*s); }); });
}

}  // namespace pluro::storage
