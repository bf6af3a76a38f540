/*
 * Stores files in a local folder and hands out signed, expiring addresses that its own HTTP routes
 * honour. One signature function both makes and checks an address, over the method, key, size and
 * expiry. For a PUT, openUpload checks the request and returns an UploadFile, the body goes into
 * that sink, and finish gives the temporary file its final name. For a GET, serve checks the
 * address and names the file to send. An object's file name is its key, so a stored object needs
 * no other record here.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "crypto.h"
#include "files/sigv4.h"
#include "files/store.h"

namespace pluro::server::files {

namespace fs = std::filesystem;

std::string newObjectKey() { return randomKeyHex(); }

// Accepts exactly 64 lowercase hex digits, the same shape as the route patterns. Such a name has
// no slash or dot, so joined to the folder it cannot lead out of it.
bool isObjectKey(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

namespace {

constexpr const char* kBadAddress = "La dirección de transferencia no es válida o caducó.";
constexpr const char* kWrongSize = "El archivo no tiene el tamaño anunciado.";
constexpr const char* kAlreadyStored = "Ese archivo ya se subió.";

void refuse(httplib::Response& res, int status, const char* message) {
  res.status = status;
  res.set_content(nlohmann::json{{"message", message}}.dump(), "application/json");
}

// Reads plain decimal digits only; a sign, a space or an empty text gives nullopt. Eighteen digits
// reach at most 999,999,999,999,999,999, below the limit of about 9.22e18, so the multiplication
// below cannot overflow.
std::optional<std::int64_t> number(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// An upload arriving: appended to a temporary file of the folder, which becomes the object
// only when it is whole (see LocalFileStore::finish); a transfer that ends otherwise (the
// client left, a deadline, a refusal) leaves no file behind.
class UploadFile final : public BodySink {
 public:
  // Takes over the descriptor and the temporary name; the destructor releases both.
  UploadFile(fs::path temporary, int fd, std::int64_t expected)
      : temporary_(std::move(temporary)), fd_(fd), expected_(expected) {}
  ~UploadFile() override {
    // keepAs sets fd_ to -1 once it has closed it. Closing the number again could hit a descriptor
    // opened since by another thread.
    if (fd_ >= 0) ::close(fd_);
    ::unlink(temporary_.c_str());  // once kept, the object is a second link to the same file
  }
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;

  bool write(const char* data, std::size_t size) override {
    while (size > 0) {
      // write() may take fewer bytes than asked, so the loop moves on by what was taken: of 100
      // bytes with 60 written, the next turn offers the other 40. An interrupted call is tried
      // again.
      const ssize_t wrote = ::write(fd_, data, size);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += wrote;
      size -= static_cast<std::size_t>(wrote);
      written_ += wrote;
    }
    return true;
  }

  // Makes the file the object `target`, when it holds exactly the announced bytes; never
  // replaces an object already there. False when it is not whole or not written to disk.
  bool keepAs(const fs::path& target, bool* exists) {
    *exists = false;
    // The data is flushed before the link below, so the final name is not created for contents
    // that failed to reach the disk. On this return the descriptor is still open and the
    // destructor closes it.
    if (written_ != expected_ || ::fsync(fd_) != 0) return false;
    ::close(fd_);
    fd_ = -1;
    // link() fails when the name exists: two uploads to one address cannot swap the object.
    if (::link(temporary_.c_str(), target.c_str()) != 0) {
      *exists = errno == EEXIST;
      // `exists` lets finish answer 409 for a name already taken and 507 for other failures.
      return false;
    }
    return true;
  }

 private:
  fs::path temporary_;
  int fd_;
  std::int64_t expected_;
  std::int64_t written_ = 0;
};

class LocalFileStore final : public FileStore {
 public:
  // The signing key is derived from the secret and a fixed label. Changing either one makes the
  // addresses already handed out stop working.
  LocalFileStore(const std::string& folder, const std::string& secret, std::function<std::int64_t()> clock)
      : folder_(folder), key_(sigv4::hmacSha256(secret, "pluro file transfer addresses")), clock_(std::move(clock)) {
    std::error_code ec;
    // A folder that already exists is not an error here.
    fs::create_directories(folder_, ec);
    if (ec) throw std::runtime_error("cannot create the files folder " + folder + ": " + ec.message());
  }

  // Signs the same decimal text that it puts in the query, because the check hashes the query text
  // as it arrives. A changed size or expiry therefore no longer matches the signature.
  std::string uploadAddress(const std::string& key, std::int64_t sizeBytes, std::int64_t expiresAt,
                            const std::string& base) override {
    const std::string size = std::to_string(sizeBytes);
    const std::string expires = std::to_string(expiresAt);
    return base + "/files/" + key + "?size=" + size + "&expires=" + expires +
           "&sig=" + signature("PUT", key, size, expires);
  }

  std::string downloadAddress(const std::string& key, std::int64_t expiresAt, const std::string& base) override {
    const std::string expires = std::to_string(expiresAt);
    // The size slot is signed as empty, and serve must pass the same empty text for the signatures
    // to agree.
    return base + "/files/" + key + "?expires=" + expires + "&sig=" + signature("GET", key, "", expires);
  }

  // lstat does not follow symbolic links, so a link or a directory under the name counts as
  // absent, as does a text that is not a key.
  std::optional<std::int64_t> size(const std::string& key) override {
    struct stat info {};
    if (!isObjectKey(key) || ::lstat((folder_ / key).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(info.st_size);
  }

  void remove(const std::string& key) override {
    if (!isObjectKey(key)) return;
    std::error_code ec;
    fs::remove(folder_ / key, ec);
    // Deleting a file that is already gone counts as success, so a removal can be repeated.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      throw std::runtime_error("cannot delete a stored file: " + ec.message());
    }
  }

  // The handlers capture `this`, so the store must outlive every request these routes can receive.
  // The PUT route has two steps: openUpload sees the head, and finish gets the sink once the body
  // is in.
  void mount(HttpServer& server) override {
    server.routeStreamed(
        "PUT", "/files/([0-9a-f]{64})", "/files/{key}",
        [this](const httplib::Request& head, httplib::Response& refusal) { return openUpload(head, refusal); },
        [this](const httplib::Request& req, BodySink& sink, httplib::Response& res) { finish(req, sink, res); });
    server.routeFile(
        "GET", "/files/([0-9a-f]{64})", "/files/{key}",
        [this](const httplib::Request& req, httplib::Response& res, std::string& file) { serve(req, res, file); });
  }

 private:
  std::string signature(const std::string& method, const std::string& key, const std::string& size,
                        const std::string& expires) const {
    // The method is part of the signed text, so an address for GET does not work for PUT. For
    // method PUT, key K, size 5 and expiry 1700 the text is PUT, K, 5 and 1700, each on its own
    // line.
    return sigv4::hex(sigv4::hmacSha256(key_, method + '\n' + key + '\n' + size + '\n' + expires));
  }

  // Whether the request carries a valid, unexpired signature of `method` for its key (and size).
  bool signedFor(const httplib::Request& req, const std::string& method, const std::string& size) const {
    const std::string key = req.matches[1];
    const std::string expires = req.get_param_value("expires");
    const std::string given = req.get_param_value("sig");
    const auto until = number(expires);
    // An address stops working at the very instant of its expiry, not after it.
    if (!until || *until <= clock_()) return false;
    const std::string expected = signature(method, key, size, expires);
    // CRYPTO_memcmp reads the same count from both sides, so the lengths must match first. Its
    // running time does not depend on where the texts differ.
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
  }

  // On the event loop: a cheap check of the address and of the announced length, then a new
  // temporary file.
  std::unique_ptr<BodySink> openUpload(const httplib::Request& head, httplib::Response& refusal) {
    const std::string size = head.get_param_value("size");
    const auto expected = number(size);
    if (!expected || !signedFor(head, "PUT", size)) {
      refuse(refusal, 403, kBadAddress);
      return nullptr;
    }
    // A missing Content-Length reads as empty text, gives no number and is refused like a wrong
    // one.
    const auto announced = number(head.get_header_value("Content-Length"));
    if (!announced || *announced != *expected) {
      refuse(refusal, 400, kWrongSize);
      return nullptr;
    }
    const std::string key = head.matches[1];
    // `this->` is needed because the local string `size` hides the method. This check only spares
    // a pointless transfer; the link in keepAs settles a race between two uploads.
    if (this->size(key)) {
      refuse(refusal, 409, kAlreadyStored);
      return nullptr;
    }
    // The temporary file sits in the same folder because a hard link cannot cross file systems.
    // Its name starts with a dot, so isObjectKey never accepts it as an object.
    std::string pattern = (folder_ / (".upload-" + key + ".XXXXXX")).string();
    // mkstemp writes the name it chose over the X characters, so `pattern` holds the real path
    // afterwards.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
      refuse(refusal, 507, "El servidor se quedó sin espacio; no se guardó nada. Inténtalo más tarde.");
      return nullptr;
    }
    return std::make_unique<UploadFile>(fs::path(pattern), fd, *expected);
  }

  void finish(const httplib::Request& req, BodySink& sink, httplib::Response& res) {
    // The cast holds because mount pairs this handler with openUpload, whose only sink type is
    // UploadFile.
    auto& upload = static_cast<UploadFile&>(sink);
    bool exists = false;
    if (!upload.keepAs(folder_ / std::string(req.matches[1]), &exists)) {
      if (exists) return refuse(res, 409, kAlreadyStored);
      return refuse(res, 507, "El servidor se quedó sin espacio; no se guardó nada. Inténtalo más tarde.");
    }
    res.status = 200;
    res.set_content("{}", "application/json");
  }

  // Returns the path through `file` instead of filling the body. The signature is checked before
  // the lookup, so a bad address gets 403 whether or not the object exists.
  void serve(const httplib::Request& req, httplib::Response& res, std::string& file) {
    if (!signedFor(req, "GET", "")) return refuse(res, 403, kBadAddress);
    const std::string key = req.matches[1];
    if (!size(key)) return refuse(res, 404, "Ese adjunto no está en la nube.");
    res.status = 200;
    res.set_header("Content-Type", "application/octet-stream");
    res.set_header("Cache-Control", "private, no-store");
    file = (folder_ / key).string();
  }

  fs::path folder_;
  std::string key_;
  std::function<std::int64_t()> clock_;
};

}  // namespace

std::unique_ptr<FileStore> openLocalFileStore(const std::string& folder, const std::string& secret,
                                              std::function<std::int64_t()> clock) {
  return std::make_unique<LocalFileStore>(folder, secret, std::move(clock));
}

}  // namespace pluro::server::files
