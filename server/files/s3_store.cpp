/*
 * Keeps files in an S3 bucket by signing addresses that clients use to transfer directly with the
 * bucket. The endpoint is parsed once, at construction, into the origin to connect to and the host
 * that the signature covers. Each address comes from relative(), which signs a path and query;
 * presign() puts the origin in front for clients, while size() and remove() send theirs from here.
 * Times are in milliseconds and become whole seconds only when signed.
 */
#include <httplib.h>

#include <stdexcept>

#include "files/sigv4.h"
#include "files/store.h"

namespace pluro::server::files {

namespace {

// The endpoint's parts: scheme://host[:port], as the signature's Host header must read them.
struct Endpoint {
  std::string scheme;
  std::string host;  // with the port when it is not the scheme's default
  std::string origin;
};

// Throws on an endpoint it cannot use. With https, bucket "docs" and the rest "store:443/", the
// slash and the port are dropped and the host becomes "docs.store", or plain "store" in path
// style, where the bucket goes into the path instead.
Endpoint parseEndpoint(const std::string& url, const std::string& bucket, bool pathStyle) {
  const auto colon = url.find("://");
  if (colon == std::string::npos) throw std::runtime_error("the S3 endpoint must start with http:// or https://");
  Endpoint e;
  e.scheme = url.substr(0, colon);
  if (e.scheme != "http" && e.scheme != "https") {
    throw std::runtime_error("the S3 endpoint must start with http:// or https://");
  }
  std::string host = url.substr(colon + 3);
  while (!host.empty() && host.back() == '/') host.pop_back();
  // A slash left after trimming means the endpoint has a path, which is refused because path()
  // builds paths from the root.
  if (host.empty() || host.find('/') != std::string::npos) throw std::runtime_error("the S3 endpoint has no host");
  const std::string defaultPort = e.scheme == "https" ? ":443" : ":80";
  // HTTP clients leave the default port out of the Host header, and the signature covers that
  // header, so keeping the port would make the two differ. The size test keeps the subtraction
  // from wrapping and a bare ":443" from becoming an empty host.
  if (host.size() > defaultPort.size() &&
      host.compare(host.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0) {
    host.resize(host.size() - defaultPort.size());
  }
  e.host = pathStyle ? host : bucket + "." + host;
  e.origin = e.scheme + "://" + e.host;
  return e;
}

// Presigned addresses for clients; the service's own checks (size, deletion) use presigned
// addresses too, so one signer serves every call.
class S3FileStore final : public FileStore {
 public:
  // A bad endpoint throws from the initialiser list, before the keys are looked at.
  S3FileStore(const S3Settings& settings, std::function<std::int64_t()> clock)
      : settings_(settings),
        endpoint_(parseEndpoint(settings.endpoint, settings.bucket, settings.pathStyle)),
        credentials_{settings.accessKey, settings.secretKey, settings.region, "s3"},
        clock_(std::move(clock)) {
    if (settings.accessKey.empty() || settings.secretKey.empty()) {
      throw std::runtime_error("the S3 store needs an access key and a secret key");
    }
  }

  // The base address goes unused, since the result starts with the bucket's own origin.
  std::string uploadAddress(const std::string& key, std::int64_t, std::int64_t expiresAt, const std::string&) override {
    return presign("PUT", key, expiresAt);
  }

  std::string downloadAddress(const std::string& key, std::int64_t expiresAt, const std::string&) override {
    return presign("GET", key, expiresAt);
  }

  std::optional<std::int64_t> size(const std::string& key) override {
    auto client = connect();
    // The method is part of the signature, so a client's GET address would not do for a HEAD. This
    // one is signed for 60 seconds.
    const auto result = client.Head(relative("HEAD", key, clock_() + 60'000));
    if (!result) throw std::runtime_error("cannot reach the S3 store");
    if (result->status == 404) return std::nullopt;
    // Only 404 means the object is absent. Other answers throw, so an outage or a refusal is not
    // mistaken for a missing file.
    if (result->status != 200) {
      throw std::runtime_error("the S3 store answered " + std::to_string(result->status) + " to a HEAD");
    }
    const std::string length = result->get_header_value("Content-Length");
    return length.empty() ? std::nullopt : std::optional<std::int64_t>(std::stoll(length));
  }

  void remove(const std::string& key) override {
    auto client = connect();
    const auto result = client.Delete(relative("DELETE", key, clock_() + 60'000));
    if (!result) throw std::runtime_error("cannot reach the S3 store");
    // 204 is the usual answer to a delete; 404 is accepted too, so removing an object twice is no
    // error.
    if (result->status != 204 && result->status != 200 && result->status != 404) {
      throw std::runtime_error("the S3 store answered " + std::to_string(result->status) + " to a DELETE");
    }
  }

 private:
  std::string path(const std::string& key) const {
    // A slash inside a key is encoded as well, so the key always stays one path segment.
    return settings_.pathStyle ? "/" + sigv4::uriEncode(settings_.bucket, false) + "/" + sigv4::uriEncode(key, false)
                               : "/" + sigv4::uriEncode(key, false);
  }

  // The path and query of a presigned address valid until `expiresAt` (whole seconds, at least one).
  std::string relative(const std::string& method, const std::string& key, std::int64_t expiresAt) const {
    // One reading of the clock gives both the signing date and the duration, so the two fit
    // together.
    const std::int64_t now = clock_();
    // Rounds down, but to no less than one second: 90,500 ms left gives 90, while 400 ms left, or
    // a time already past, gives 1.
    const std::int64_t seconds = std::max<std::int64_t>(1, (expiresAt - now) / 1000);
    // The path sent and the path signed must be identical to the byte, so both come from path().
    return path(key) + "?" +
           sigv4::presignedQuery(credentials_, method, endpoint_.host, path(key), sigv4::amzDate(now / 1000), seconds);
  }

  std::string presign(const std::string& method, const std::string& key, std::int64_t expiresAt) const {
    return endpoint_.origin + relative(method, key, expiresAt);
  }

  // Each call gets its own client, so calls share no connection state. The timeouts are in
  // seconds.
  httplib::Client connect() const {
    httplib::Client client(endpoint_.origin);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    return client;
  }

  S3Settings settings_;
  Endpoint endpoint_;
  sigv4::Credentials credentials_;
  std::function<std::int64_t()> clock_;
};

}  // namespace

std::unique_ptr<FileStore> openS3FileStore(const S3Settings& settings, std::function<std::int64_t()> clock) {
  return std::make_unique<S3FileStore>(settings, std::move(clock));
}

}  // namespace pluro::server::files
