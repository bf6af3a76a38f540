// AWS Signature Version 4 for presigned addresses (the query-parameter form): the signature
// travels in the address, covers the method, the path, every query parameter and the Host
// header, and the payload is left unsigned (UNSIGNED-PAYLOAD), so the address may be handed to
// a client that sends the bytes itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace pluro::server::files::sigv4 {

struct Credentials {
  std::string accessKey;
  std::string secretKey;
  std::string region;
  std::string service = "s3";
};

// RFC 3986 encoding as the signature wants it: every byte but A–Z a–z 0–9 - _ . ~ as %XX
// (upper-case hex); `/` kept when `keepSlash` (paths).
std::string uriEncode(const std::string& text, bool keepSlash);
// "YYYYMMDDTHHMMSSZ" of an epoch-second time, in UTC.
std::string amzDate(std::int64_t epochSeconds);
std::string sha256Hex(const std::string& text);
std::string hmacSha256(const std::string& key, const std::string& data);  // raw bytes
std::string hex(const std::string& bytes);

// The query string (sorted, encoded) of every parameter.
std::string canonicalQuery(const std::map<std::string, std::string>& query);
// The request that is signed: method, path (encoded), query, the Host header, and an unsigned payload.
std::string canonicalRequest(const std::string& method, const std::string& encodedPath,
                             const std::map<std::string, std::string>& query, const std::string& host);
std::string stringToSign(const std::string& date, const std::string& scope, const std::string& canonical);
// The key for one day, region and service, derived from the secret.
std::string signingKey(const Credentials& credentials, const std::string& day);

// The whole query string of a presigned address for `method` on `host` + `encodedPath`, valid
// `expiresSeconds` from `date` ("YYYYMMDDTHHMMSSZ").
std::string presignedQuery(const Credentials& credentials, const std::string& method, const std::string& host,
                           const std::string& encodedPath, const std::string& date, std::int64_t expiresSeconds);

}  // namespace pluro::server::files::sigv4
