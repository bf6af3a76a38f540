// Google sign-in over real HTTP against a small OpenID provider of the test's own on 127.0.0.1:
// the code is exchanged with its PKCE verifier and the client's credentials, the ID token is
// checked against the provider's published keys, and the verified e-mail links to its account
// or creates one. A token that fails any check signs nobody in and creates nothing.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "crypto.h"
#include "google/jwt.h"
#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

// The provider's token endpoint compares the incoming form with these constants, and the fixture
// sends or configures the same ones, so a change here reaches both sides. kIssuer is just a string
// to match against the token's "iss"; no request goes to it.
constexpr const char* kClientId = "pluro-desktop.apps.example";
constexpr const char* kClientSecret = "client-secret";
constexpr const char* kIssuer = "https://issuer.example";
constexpr const char* kCode = "code-from-the-browser";
constexpr const char* kVerifier = "verifier-of-the-browser";
constexpr const char* kRedirect = "http://127.0.0.1:50123/callback";

// Lets unique_ptr release the key through OpenSSL, since an EVP_PKEY must not go through delete.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using RsaKey = std::unique_ptr<EVP_PKEY, KeyFree>;

RsaKey newKey() { return RsaKey(EVP_RSA_gen(2048)); }

// The number starts as null so that OpenSSL allocates it, which leaves this function to free it.
// BN_num_bytes counts without leading zeros, the form a JWK wants: a 2048-bit modulus gives 256
// bytes, and the usual exponent 65537 gives three, 01 00 01.
std::string bigEndian(const EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  EVP_PKEY_get_bn_param(key, name, &number);
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(number)), '\0');
  BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(number);
  return bytes;
}

// Takes just the modulus and the exponent out of the key pair, so the private half stays out of
// the published set.
json publicJwk(const EVP_PKEY* key, const std::string& kid) {
  return {{"kty", "RSA"},
          {"use", "sig"},
          {"alg", "RS256"},
          {"kid", kid},
          {"n", base64UrlEncode(bigEndian(key, OSSL_PKEY_PARAM_RSA_N))},
          {"e", base64UrlEncode(bigEndian(key, OSSL_PKEY_PARAM_RSA_E))}};
}

// Builds a compact JWT, header.claims.signature, each part base64url. The signature covers the
// encoded text of the first two parts with the dot between them, not the raw JSON.
std::string sign(EVP_PKEY* key, const json& header, const json& claims) {
  const std::string signedPart = base64UrlEncode(header.dump()) + "." + base64UrlEncode(claims.dump());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // SHA-256 with an RSA key and no padding chosen means PKCS#1 v1.5, which is what RS256 names.
  // The context does not take the caller's key over.
  EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key);
  std::size_t length = 0;
  // With a null buffer this call signs nothing and reports the largest size the signature can
  // have. The second call writes it and sets length to the bytes really used, hence the resize
  // after it.
  EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(signedPart.data()),
                 signedPart.size());
  std::string signature(length, '\0');
  EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                 reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size());
  signature.resize(length);
  return signedPart + "." + base64UrlEncode(signature);
}

// JWT times are whole seconds since the Unix epoch, not milliseconds.
std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The provider: a token endpoint that answers the one code it issued with the ID token the test
// set, and the key set it publishes.
class Provider {
 public:
  // The random path gives each provider a key set URL of its own, although every one of them names
  // its key "k1".
  Provider() : key(newKey()), keysPath("/certs-" + randomToken()) {
    server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on a server thread while the test's thread may be replacing the token
      // through issue().
      std::lock_guard lock(mutex);
      // Recorded before the check, so refused exchanges are kept as well.
      exchanges.push_back(req.params);
      // A missing parameter reads as an empty string, so leaving one out fails like a wrong value.
      const bool right =
          req.get_param_value("grant_type") == "authorization_code" && req.get_param_value("code") == kCode &&
          req.get_param_value("code_verifier") == kVerifier && req.get_param_value("redirect_uri") == kRedirect &&
          req.get_param_value("client_id") == kClientId && req.get_param_value("client_secret") == kClientSecret;
      if (!right) {
        res.status = 400;
        res.set_content(R"({"error":"invalid_grant"})", "application/json");
        return;
      }
      res.set_content(json{{"id_token", idToken}, {"access_token", "at"}}.dump(), "application/json");
    });
    server_.Get(keysPath, [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(json{{"keys", {publicJwk(key.get(), "k1")}}}.dump(), "application/json");
    });
    // The system picks a free port, and it is known before listening starts, because configure()
    // builds the endpoint URLs from it.
    port = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until the server stops, so it gets its own thread. The constructor
    // then waits for the server to run before any test can call it.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Provider() {
    // Stopping comes first: it makes the listening call return, without which the join would never
    // end.
    server_.stop();
    thread_.join();
  }

  // A set of claims that passes every check; tests spoil one field of their copy, so a refusal can
  // be traced to that field.
  json claims(const std::string& email) const {
    return {{"iss", kIssuer},         {"aud", kClientId},    {"sub", "google-" + email},  {"email", email},
            {"email_verified", true}, {"iat", nowSeconds()}, {"exp", nowSeconds() + 3600}};
  }
  // Replaces the token that later exchanges receive. Without a signer the provider's own key
  // signs; with another signer the default header still says "k1", so the key is found but the
  // signature does not match it.
  void issue(const json& claims, EVP_PKEY* signer = nullptr, const json& header = {{"alg", "RS256"}, {"kid", "k1"}}) {
    std::lock_guard lock(mutex);
    idToken = sign(signer ? signer : key.get(), header, claims);
  }

  RsaKey key;
  std::string keysPath;
  int port = 0;
  // Held while the handler or issue() touches idToken or exchanges.
  std::mutex mutex;
  std::string idToken;
  std::vector<httplib::Params> exchanges;

 private:
  httplib::Server server_;
  std::thread thread_;
};

class GoogleTest : public ServerFixture {
 protected:
  // Needs the provider already constructed, since its port and key path go into the endpoints.
  void configure(ServiceOptions& options) override {
    const std::string base = "http://127.0.0.1:" + std::to_string(provider.port);
    options.google.clientId = kClientId;
    options.google.clientSecret = kClientSecret;
    options.google.tokenEndpoint = base + "/token";
    options.google.keysEndpoint = base + provider.keysPath;
    options.google.issuers = {kIssuer};
  }
  // Sends the body a desktop client would after the browser step; deviceId is left out altogether
  // when empty.
  Reply google(const std::string& code = kCode, const std::string& deviceId = "") {
    json body{{"code", code}, {"codeVerifier", kVerifier}, {"redirectUri", kRedirect}, {"deviceName", "Pluro (Test)"}};
    if (!deviceId.empty()) body["deviceId"] = deviceId;
    return call("POST", "/desktop/auth/google", body);
  }
  // Asks the storage directly, so the answer does not depend on a sign-in succeeding.
  bool accountExists(const std::string& email) { return storage_->userByEmail(email).has_value(); }

  Provider provider;
};

TEST_F(GoogleTest, ANewVerifiedAddressGetsAnAccountWithoutAPassword) {
  // Mixed case on purpose: the account must come back with the address in lower case.
  provider.issue(provider.claims("Bea@Example.com"));
  const Reply reply = google();
  ASSERT_EQ(reply.status, 201) << reply.body.dump();
  EXPECT_EQ(reply.body["user"]["email"], "bea@example.com");
  ASSERT_EQ(provider.exchanges.size(), 1u);
  EXPECT_EQ(provider.exchanges[0].find("client_secret")->second, kClientSecret);
  const Reply status = call("GET", "/desktop/auth/password-status", nullptr, reply.body["accessToken"]);
  EXPECT_EQ(status.body, json({{"hasPassword", false}}));
  // The session works like any other: it renews.
  EXPECT_EQ(call("POST", "/desktop/auth/refresh", {{"refreshToken", reply.body["refreshToken"]}}).status, 200);
}

TEST_F(GoogleTest, AVerifiedAddressOfAnExistingAccountSignsIntoIt) {
  const Account ana = signUp("ana@example.com");
  // The address differs from the registered one in case alone and must still find that account,
  // answering 200 rather than the 201 of a new one.
  provider.issue(provider.claims("ANA@example.com"));
  const Reply reply = google(kCode, ana.deviceId);
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  EXPECT_EQ(reply.body["user"]["id"], ana.userId);
  EXPECT_EQ(reply.body["device"]["id"], ana.deviceId);  // the computer keeps its device
  const Reply status = call("GET", "/desktop/auth/password-status", nullptr, reply.body["accessToken"]);
  EXPECT_EQ(status.body, json({{"hasPassword", true}}));
}

TEST_F(GoogleTest, ATokenThatFailsACheckSignsNobodyIn) {
  const RsaKey stranger = newKey();
  struct Case {
    const char* name;
    // Runs inside the loop below, while the locals it captures by reference are still alive.
    std::function<void()> issue;
    int status;
  };
  const std::string email = "eve@example.com";
  const std::vector<Case> cases = {
      {"signed by a key the provider never published", [&] { provider.issue(provider.claims(email), stranger.get()); },
       401},
      {"for another client",
       [&] {
         json claims = provider.claims(email);
         claims["aud"] = "someone-else";
         provider.issue(claims);
       },
       401},
      {"from another issuer",
       [&] {
         json claims = provider.claims(email);
         claims["iss"] = "https://evil.example";
         provider.issue(claims);
       },
       401},
      {"expired an hour ago",
       [&] {
         json claims = provider.claims(email);
         claims["exp"] = nowSeconds() - 3600;
         provider.issue(claims);
       },
       401},
      {"claiming no signature is needed",
       [&] {
         const json claims = provider.claims(email);
         // The token still carries a valid RSA signature, so the header's "none" is all that sets
         // it apart from a good one.
         provider.issue(claims, nullptr, {{"alg", "none"}, {"kid", "k1"}});
       },
       401},
      {"with an address the provider has not verified",
       [&] {
         json claims = provider.claims(email);
         // The token itself is genuine here, which is why 403 is expected and not 401.
         claims["email_verified"] = false;
         provider.issue(claims);
       },
       403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.issue();
    const Reply reply = google();
    EXPECT_EQ(reply.status, c.status) << reply.body.dump();
    EXPECT_FALSE(reply.body.contains("accessToken"));
  }
  // A good token is put in place first, so the unknown code is the one reason left to refuse.
  provider.issue(provider.claims(email));
  EXPECT_EQ(google("a-code-it-never-issued").status, 401);
  // All the cases share this address, so one look at the end covers every attempt above.
  EXPECT_FALSE(accountExists(email));
}

TEST_F(GoogleTest, AnAccountPendingDeletionIsOfferedItsRestore) {
  const Account ana = signUp("ana@example.com");
  ASSERT_EQ(call("DELETE", "/desktop/account", nullptr, ana.accessToken).status, 200);
  provider.issue(provider.claims("ana@example.com"));
  // Google sign-in must not quietly revive the account: it answers 403 with a restore token, and
  // spending that token brings back the same user id.
  const Reply reply = google();
  ASSERT_EQ(reply.status, 403) << reply.body.dump();
  EXPECT_EQ(reply.body["code"], "account_pending_deletion");
  const Reply restored =
      call("POST", "/desktop/auth/restore", {{"restoreToken", reply.body["restoreToken"]}, {"deviceName", "Pluro"}});
  EXPECT_EQ(restored.status, 200);
  EXPECT_EQ(restored.body["user"]["id"], ana.userId);
}

// Leaves configure() alone, so no Google client is set and no provider runs.
class GoogleUnconfiguredTest : public ServerFixture {};

TEST_F(GoogleUnconfiguredTest, WithoutAClientTheServiceSaysGoogleIsUnavailable) {
  const Reply reply =
      call("POST", "/desktop/auth/google", {{"code", "c"}, {"codeVerifier", "v"}, {"redirectUri", "r"}});
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body["message"], "El inicio de sesión con Google no está disponible.");
}

}  // namespace
}  // namespace pluro::server::testing
