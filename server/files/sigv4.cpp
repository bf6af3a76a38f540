/*
 * Builds the query string of an AWS Signature Version 4 presigned address and sends nothing
 * itself. presignedQuery gathers the parameters, turns the request into its canonical text, hashes
 * that into the string to sign, and signs it with a key derived from the secret, day, region and
 * service. The functions keep no state between calls. The signature matches only if the request
 * later sent has the same method, host, path and parameters.
 */
#include "files/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <ctime>
#include <stdexcept>

namespace pluro::server::files::sigv4 {

std::string uriEncode(const std::string& text, bool keepSlash) {
  static constexpr const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: a byte above 0x7F in a signed char would give a negative index into
  // kHex. The two bytes of "é" in UTF-8, C3 and A9, become %C3%A9, and a space becomes %20, not a
  // plus sign.
  for (const unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '.' || c == '~';
    if (unreserved || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Formats in UTC, whatever the server's time zone. Zero gives 19700101T000000Z, which is 16
// characters and fits the buffer with its terminator.
std::string amzDate(std::int64_t epochSeconds) {
  const auto t = static_cast<std::time_t>(epochSeconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[20];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Writes two lowercase digits per byte, so a leading zero is kept: byte 0x0A becomes "0a".
std::string hex(const std::string& bytes) {
  static constexpr const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::string sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return hex(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Returns the 32 raw bytes, not hex, because signingKey uses each result as the next key. They may
// include zero bytes, so the length is passed explicitly.
std::string hmacSha256(const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), out, &length)) {
    throw std::runtime_error("HMAC-SHA-256 failed");
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string canonicalQuery(const std::map<std::string, std::string>& query) {
  // A std::map is already in byte order of the names, which the encoding keeps for these names.
  std::string out;
  // The same text is signed and sent, so the order and encoding agree: a = "x/y" and b = "1" give
  // a=x%2Fy&b=1.
  for (const auto& [name, value] : query) {
    if (!out.empty()) out += '&';
    out += uriEncode(name, false) + '=' + uriEncode(value, false);
  }
  return out;
}

std::string canonicalRequest(const std::string& method, const std::string& encodedPath,
                             const std::map<std::string, std::string>& query, const std::string& host) {
  // Only the host header is signed, and the empty line closes the header list. UNSIGNED-PAYLOAD
  // stands where a body hash would go, since the body is not known when the address is made.
  return method + '\n' + encodedPath + '\n' + canonicalQuery(query) + '\n' + "host:" + host +
         "\n\nhost\nUNSIGNED-PAYLOAD";
}

std::string stringToSign(const std::string& date, const std::string& scope, const std::string& canonical) {
  return "AWS4-HMAC-SHA256\n" + date + '\n' + scope + '\n' + sha256Hex(canonical);
}

std::string signingKey(const Credentials& c, const std::string& day) {
  // The order of the chain is fixed by the scheme, and the result is good for one day, region and
  // service only.
  const std::string dateKey = hmacSha256("AWS4" + c.secretKey, day);
  const std::string regionKey = hmacSha256(dateKey, c.region);
  const std::string serviceKey = hmacSha256(regionKey, c.service);
  return hmacSha256(serviceKey, "aws4_request");
}

std::string presignedQuery(const Credentials& c, const std::string& method, const std::string& host,
                           const std::string& encodedPath, const std::string& date, std::int64_t expiresSeconds) {
  // Taken from the date itself, so the scope and X-Amz-Date cannot disagree: 20240102T030405Z
  // gives 20240102.
  const std::string day = date.substr(0, 8);
  const std::string scope = day + '/' + c.region + '/' + c.service + "/aws4_request";
  std::map<std::string, std::string> query = {
      {"X-Amz-Algorithm", "AWS4-HMAC-SHA256"},
      {"X-Amz-Credential", c.accessKey + '/' + scope},
      {"X-Amz-Date", date},
      {"X-Amz-Expires", std::to_string(expiresSeconds)},
      {"X-Amz-SignedHeaders", "host"},
  };
  const std::string canonical = canonicalRequest(method, encodedPath, query, host);
  const std::string signature = hex(hmacSha256(signingKey(c, day), stringToSign(date, scope, canonical)));
  // The signature is appended after signing because it cannot be among the parameters it covers.
  return canonicalQuery(query) + "&X-Amz-Signature=" + signature;
}

}  // namespace pluro::server::files::sigv4
