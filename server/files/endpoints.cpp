// The storage calls of the service: transfer addresses for an attachment's file, the check that
// ends an upload, and the account's usage. The file itself never passes through these calls.
#include <map>

#include "files/ledger.h"
#include "files/store.h"
#include "protocol/values.h"
#include "service.h"

namespace pluro::server {

namespace {

using json = nlohmann::json;

constexpr const char* kEmptyFile = "Un archivo vacío no se sube.";
constexpr const char* kNotInCloud = "Ese adjunto no está en la nube.";
constexpr const char* kNoSuchAttachment = "Ese adjunto no existe.";
constexpr const char* kOverQuota = "No te queda espacio en la nube para este archivo.";
constexpr const char* kTooLarge = "Ese archivo es demasiado grande para la nube.";
constexpr const char* kWrongSize = "El archivo subido no tiene el tamaño anunciado.";
constexpr const char* kNoFileStore = "Este servidor no guarda archivos.";

// A refusal of these calls: its status and the Spanish text the client shows.
struct Refusal {
  int status;
  const char* message;
};

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

template <typename F>
void refusing(httplib::Response& res, F&& body) {
  try {
    body();
  } catch (const Refusal& refusal) {
    answer(res, refusal.status, json{{"message", refusal.message}});
  }
}

json requestBody(const httplib::Request& req) {
  if (req.body.size() > protocol::limits::kMaxRequestBytes)
    throw Refusal{413, "El cuerpo de la petición es demasiado grande."};
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw Refusal{400, "El cuerpo de la petición no es JSON válido."};
  return body;
}

std::string uuidField(const json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || !it->is_string() || !protocol::isUuid(it->get<std::string>())) {
    throw Refusal{400, "Falta un identificador de la petición o no es válido."};
  }
  return it->get<std::string>();
}

// The address clients reach this service by, for the local store's own transfer routes: the
// configured one, or the request's Host (only a host name, address and port).
std::string baseAddress(const files::FileSettings& settings, const httplib::Request& req) {
  if (!settings.publicUrl.empty()) return settings.publicUrl;
  const std::string host = req.get_header_value("Host");
  const bool plain = !host.empty() && host.size() < 256 &&
                     host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
                         std::string::npos;
  if (!plain) throw Refusal{400, "La petición no dice a qué servidor va."};
  return (settings.tls ? "https://" : "http://") + host;
}

}  // namespace

void Service::openFiles() {
  if (!options_.fileLedger) return;  // a service without a file store refuses the storage calls
  fileLedger_ = options_.fileLedger;
  auto clock = [this] { return now(); };
  if (!options_.files.s3.bucket.empty()) {
    fileStore_ = files::openS3FileStore(options_.files.s3, clock);
  } else {
    // The addresses' key is the service's own, kept in the database like the tokens' one, so
    // that every process serving the database signs alike.
    const std::string secret = options_.secret.empty() ? storage_.settingOrInsert("file_address_key", randomKeyHex())
                                                       : sha256Hex("file addresses\n" + options_.secret);
    fileStore_ = files::openLocalFileStore(options_.files.folder, secret, clock);
  }
}

void Service::mountFiles(HttpServer& server) {
  if (fileStore_) fileStore_->mount(server);
}

std::optional<Service::AttachmentRow> Service::findAttachment(const Caller& caller, const std::string& attachmentId,
                                                              const std::string& taskId) {
  std::optional<AttachmentRow> found;
  if (auto row = storage_.row(caller.userId, "attachments", attachmentId)) {
    found = AttachmentRow{caller.userId, std::move(*row)};
  } else {
    // A member of a shared space works on the files of that space's activities.
    for (const auto& membership : storage_.sharedWith(caller.userId)) {
      auto row = storage_.row(membership.ownerId, "attachments", attachmentId);
      if (row && row->spaceId == membership.spaceId) {
        found = AttachmentRow{membership.ownerId, std::move(*row)};
        break;
      }
    }
  }
  if (!found) return std::nullopt;
  const json data = json::parse(found->row.data, nullptr, false);
  if (!data.is_object() || !data.value("deleted_at", json()).is_null()) return std::nullopt;
  if (data.value("task_id", json()) != taskId) return std::nullopt;
  found->cloud = data.value("storage", json()) == "cloud";
  return found;
}

void Service::releaseObjects(const std::string& ownerId, const std::string& attachmentId, bool keepComplete) {
  for (const auto& object : fileLedger_->objectsOf(ownerId, attachmentId)) {
    if (keepComplete && object.complete) continue;
    fileStore_->remove(object.key);  // the file first: a ledger row never outlives its file unnoticed
    fileLedger_->remove(object.key);
  }
}

void Service::afterAttachmentsPushed(const std::vector<std::pair<std::string, std::string>>& accepted) {
  if (!fileLedger_) return;
  for (const auto& [owner, id] : accepted) {
    const auto row = storage_.row(owner, "attachments", id);
    if (!row) continue;
    const json data = json::parse(row->data, nullptr, false);
    const bool gone =
        !data.is_object() || !data.value("deleted_at", json()).is_null() || data.value("storage", json()) != "cloud";
    if (!gone) continue;
    try {
      releaseObjects(owner, id, false);
    } catch (const std::exception&) {
      // The push stands; the file stays counted until the next change of the row lets it go.
    }
  }
}

void Service::releaseStream(const std::string& ownerId) {
  if (!fileLedger_) return;
  for (const auto& object : fileLedger_->objectsInStream(ownerId)) {
    try {
      fileStore_->remove(object.key);
      fileLedger_->remove(object.key);
    } catch (const std::exception&) {
      // Left for the next erase of a stream to try again; the account is gone either way.
    }
  }
}

std::map<std::string, std::pair<std::string, std::int64_t>> Service::cloudCopies(const std::string& ownerId,
                                                                                 const std::vector<StoredRow>& rows) {
  std::map<std::string, std::pair<std::string, std::int64_t>> copies;
  if (!fileLedger_) return copies;
  std::vector<std::string> ids;
  for (const auto& row : rows) {
    if (row.table == "attachments") ids.push_back(row.rowKey);
  }
  if (ids.empty()) return copies;
  for (auto& [id, object] : fileLedger_->completeOf(ownerId, ids)) copies[id] = {object.key, object.sizeBytes};
  return copies;
}

void Service::uploadUrl(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  refusing(res, [&] {
    if (!fileStore_) throw Refusal{503, kNoFileStore};
    const json body = requestBody(req);
    const std::string attachmentId = uuidField(body, "attachment_id");
    const std::string taskId = uuidField(body, "task_id");
    const auto size = body.find("size_bytes");
    if (size == body.end() || !size->is_number_integer()) throw Refusal{400, "Falta el tamaño del archivo."};
    const std::int64_t sizeBytes = size->get<std::int64_t>();
    if (sizeBytes <= 0) throw Refusal{400, kEmptyFile};
    if (sizeBytes > options_.files.maxFileBytes) throw Refusal{413, kTooLarge};
    const auto attachment = findAttachment(*caller, attachmentId, taskId);
    if (!attachment) throw Refusal{404, kNoSuchAttachment};
    if (!attachment->cloud) throw Refusal{409, kNotInCloud};
    const std::int64_t at = now();
    // Addresses handed out and never used give their share of the quota back once expired.
    for (const auto& stale : fileLedger_->abandoned(at, 20)) {
      fileStore_->remove(stale.key);
      fileLedger_->remove(stale.key);
    }
    releaseObjects(attachment->owner, attachmentId, true);  // an earlier, unfinished upload of it
    const std::int64_t held = fileLedger_->bytesHeldBy(caller->userId, at, {{attachment->owner, attachmentId}});
    if (held + sizeBytes > options_.files.quotaBytes) throw Refusal{413, kOverQuota};
    files::StoredObject object;
    object.key = files::newObjectKey();
    object.accountId = caller->userId;
    object.ownerId = attachment->owner;
    object.attachmentId = attachmentId;
    object.sizeBytes = sizeBytes;
    object.createdAt = at;
    object.expiresAt = at + options_.files.addressTtlMs;
    fileLedger_->insert(object);
    const std::string url =
        fileStore_->uploadAddress(object.key, sizeBytes, object.expiresAt, baseAddress(options_.files, req));
    answer(res, 200, json{{"url", url}});
  });
}

void Service::uploadComplete(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  refusing(res, [&] {
    if (!fileStore_) throw Refusal{503, kNoFileStore};
    const json body = requestBody(req);
    const std::string attachmentId = uuidField(body, "attachment_id");
    const std::string taskId = uuidField(body, "task_id");
    const auto attachment = findAttachment(*caller, attachmentId, taskId);
    if (!attachment) throw Refusal{404, kNoSuchAttachment};
    if (!attachment->cloud) throw Refusal{409, kNotInCloud};
    const auto objects = fileLedger_->objectsOf(attachment->owner, attachmentId);
    const files::StoredObject* latest = objects.empty() ? nullptr : &objects.front();
    if (!latest) throw Refusal{404, kNotInCloud};
    if (!latest->complete) {
      const auto stored = fileStore_->size(latest->key);
      if (!stored) throw Refusal{404, kNotInCloud};
      if (*stored != latest->sizeBytes) {
        fileStore_->remove(latest->key);
        fileLedger_->remove(latest->key);
        throw Refusal{409, kWrongSize};
      }
      fileLedger_->markComplete(latest->key);
    }
    // One copy per attachment: what an earlier upload left goes, and its quota with it.
    for (const auto& older : objects) {
      if (older.key == latest->key) continue;
      fileStore_->remove(older.key);
      fileLedger_->remove(older.key);
    }
    // The row moves forward in its stream, so every computer pulls the copy's key and size.
    storage_.transaction([&] { resequence(attachment->owner, {{"attachments", attachmentId}}); });
    answer(res, 200, json::object());
  });
}

void Service::downloadUrl(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  refusing(res, [&] {
    if (!fileStore_) throw Refusal{503, kNoFileStore};
    const json body = requestBody(req);
    const std::string attachmentId = uuidField(body, "attachment_id");
    const std::string taskId = uuidField(body, "task_id");
    const auto attachment = findAttachment(*caller, attachmentId, taskId);
    if (!attachment || !attachment->cloud) throw Refusal{404, kNotInCloud};
    const auto copies = fileLedger_->completeOf(attachment->owner, {attachmentId});
    const auto copy = copies.find(attachmentId);
    if (copy == copies.end()) throw Refusal{404, kNotInCloud};
    const std::string url = fileStore_->downloadAddress(copy->second.key, now() + options_.files.addressTtlMs,
                                                        baseAddress(options_.files, req));
    answer(res, 200, json{{"url", url}});
  });
}

void Service::storageUsage(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  const std::int64_t used = fileLedger_ ? fileLedger_->bytesStoredBy(caller->userId) : 0;
  answer(res, 200,
         json{{"cloud_used_bytes", used}, {"cloud_quota_bytes", fileLedger_ ? options_.files.quotaBytes : 0}});
}

}  // namespace pluro::server
