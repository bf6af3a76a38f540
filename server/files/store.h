// Where the service keeps the files attached to activities. Clients never send a file through
// the service's API: they ask for a short-lived transfer address and move the bytes there. Two
// back ends:
//   - local disk (the default): files in one folder, named by their opaque object key; the
//     addresses are this service's own `/files/{key}` routes, signed with HMAC-SHA-256 over
//     the method, the key, the size (for an upload) and the expiry, so that a leaked address
//     works only until it expires, only for its object and only for its method. Uploads are
//     streamed to a temporary file and become the object only when whole and of the announced
//     size.
//   - S3-compatible object storage: AWS Signature Version 4 presigned PUT and GET addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http_server.h"

namespace pluro::server::files {

struct S3Settings {
  std::string endpoint;  // e.g. https://s3.eu-west-1.amazonaws.com or http://127.0.0.1:9000
  std::string bucket;    // empty: no S3, the local disk
  std::string region = "us-east-1";
  std::string accessKey;
  std::string secretKey;
  bool pathStyle = true;  // https://endpoint/bucket/key; false: https://bucket.endpoint/key
};

struct FileSettings {
  std::string folder;                         // the local disk's folder
  std::string publicUrl;                      // how clients reach this service; empty: the request's Host
  bool tls = false;                           // with an empty publicUrl: whether that Host is reached over https
  std::int64_t quotaBytes = 1'000'000'000;    // per account
  std::int64_t maxFileBytes = 1'000'000'000;  // per file
  std::int64_t addressTtlMs = 10LL * 60 * 1000;
  S3Settings s3;
};

class FileStore {
 public:
  virtual ~FileStore() = default;
  // An address that takes one PUT of exactly `sizeBytes` bytes for `key` until `expiresAt`
  // (epoch ms). `base` is the service's own address, for a back end that serves the bytes itself.
  virtual std::string uploadAddress(const std::string& key, std::int64_t sizeBytes, std::int64_t expiresAt,
                                    const std::string& base) = 0;
  // An address that serves `key` by GET until `expiresAt`.
  virtual std::string downloadAddress(const std::string& key, std::int64_t expiresAt, const std::string& base) = 0;
  // The stored object's size; nothing when there is no such object (yet).
  virtual std::optional<std::int64_t> size(const std::string& key) = 0;
  // Deletes the object; one already gone counts as deleted. Throws when the store cannot be reached.
  virtual void remove(const std::string& key) = 0;
  // Registers the transfer routes of a back end that serves the bytes itself.
  virtual void mount(HttpServer& server) { (void)server; }
};

// Files in `folder` (created when missing), addresses signed with `secret`; `clock` gives epoch ms.
std::unique_ptr<FileStore> openLocalFileStore(const std::string& folder, const std::string& secret,
                                              std::function<std::int64_t()> clock);
std::unique_ptr<FileStore> openS3FileStore(const S3Settings& settings, std::function<std::int64_t()> clock);

// A new object key: 32 random bytes in hex, which says nothing of the file, its name or owner.
std::string newObjectKey();
bool isObjectKey(const std::string& text);

}  // namespace pluro::server::files
