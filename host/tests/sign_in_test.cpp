// Google sign-in against a scripted browser: it receives the authorization address, then
// talks raw HTTP to the loopback listener from a thread of its own, byte for byte as
// written in each case.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/registry.h"
#include "services.h"
#include "signin/google_sign_in.h"

using namespace pluro::host;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string kEndpoint = "https://accounts.example.test/o/oauth2/v2/auth";
const std::string kUnreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

// --- A minimal HTTP client over plain sockets ----------------------------------------------

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  timeval patience{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  return fd;
}

bool canConnect(int port) {
  const int fd = connectTo(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

struct HttpReply {
  std::string status;                          // empty when nothing came back
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

HttpReply get(int port, const std::string& target) {
  HttpReply reply;
  const int fd = connectTo(port);
  if (fd < 0) return reply;
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAccept: text/html\r\nConnection: keep-alive\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string received;
  char chunk[4096];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) received.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);

  const auto headEnd = received.find("\r\n\r\n");
  if (headEnd == std::string::npos) return reply;
  reply.body = received.substr(headEnd + 4);
  std::size_t lineStart = 0;
  for (bool first = true; lineStart < headEnd; first = false) {
    auto lineEnd = received.find("\r\n", lineStart);
    const std::string line = received.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 2;
    if (first) {
      reply.status = line;
      continue;
    }
    const auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return reply;
}

// --- The scripted browser --------------------------------------------------------------------

std::string swapCase(std::string text) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
  }
  return text;
}

// Opens the authorization address by requesting, in order, each of its targets from the
// redirect address. "{state}" in a target stands for the state sent, "{STATE}" for the
// same with every letter's case swapped.
class ScriptedBrowser final : public Opener {
 public:
  struct Script {
    std::vector<std::string> requests;
    bool idleConnectionFirst = false;      // like a browser's speculative pre-connection
    QString refusal = {};                  // refuses to open anything when set
    std::function<void()> afterLast = {};  // called on the browser's thread once every request has its reply
  };

  explicit ScriptedBrowser(Script script) : script_(std::move(script)) {}
  ~ScriptedBrowser() override { finish(); }

  bool openUrl(const QUrl& url, QString* error) override {
    opened.push_back(url);
    const QUrlQuery query(url);
    port = QUrl(query.queryItemValue("redirect_uri")).port();
    state = query.queryItemValue("state").toStdString();
    if (!script_.refusal.isEmpty()) {
      *error = script_.refusal;
      return false;
    }
    worker_ = std::thread([this] { browse(); });
    return true;
  }

  // Waits for the script to run out; the replies can be read afterwards.
  void finish() {
    if (worker_.joinable()) worker_.join();
  }

  std::vector<QUrl> opened;
  int port = -1;
  std::string state;
  std::vector<HttpReply> replies;

 private:
  void browse() {
    const int idle = script_.idleConnectionFirst ? connectTo(port) : -1;
    for (std::string target : script_.requests) {
      for (auto [placeholder, value] : {std::pair{"{state}", state}, std::pair{"{STATE}", swapCase(state)}}) {
        if (auto at = target.find(placeholder); at != std::string::npos)
          target.replace(at, std::string(placeholder).size(), value);
      }
      replies.push_back(get(port, target));
    }
    if (idle >= 0) ::close(idle);
    if (script_.afterLast) script_.afterLast();
  }

  Script script_;
  std::thread worker_;
};

struct Outcome {
  std::optional<GoogleCallback> callback;
  std::string error;
};

Outcome signIn(ScriptedBrowser& browser, const SignInDeadline& deadline,
               const std::string& clientId = "client-123.apps.example") {
  Outcome outcome;
  try {
    outcome.callback = googleSignIn(clientId, browser, kEndpoint, deadline);
  } catch (const pluro::base::CommandError& error) {
    outcome.error = error.what();
  }
  browser.finish();
  return outcome;
}

Outcome signIn(ScriptedBrowser& browser, std::chrono::milliseconds wait = 10s,
               const std::string& clientId = "client-123.apps.example") {
  return signIn(browser, SteadyDeadline(wait), clientId);
}

// A deadline that passes only when the test says so. Until then the wait finds a little
// time left each time it asks, and asks again.
class HeldDeadline final : public SignInDeadline {
 public:
  std::chrono::milliseconds remaining() const override { return passed_ ? 0ms : 5ms; }
  void pass() { passed_ = true; }

 private:
  std::atomic<bool> passed_{false};
};

const std::string kTimedOut = "Se agotó el tiempo de espera del inicio de sesión.";

// The S256 challenge computed independently of the code under test.
std::string s256(const std::string& verifier) {
  return QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
      .toStdString();
}

bool onlyUnreserved(const std::string& text) { return text.find_first_not_of(kUnreserved) == std::string::npos; }

enum class Page { Success, Failure, NoContent, None };

void expectAnswer(const HttpReply& reply, Page page) {
  switch (page) {
    case Page::None: EXPECT_EQ(reply.status, "") << "answered a request after the redirect"; return;
    case Page::NoContent:
      EXPECT_EQ(reply.status, "HTTP/1.1 204 No Content");
      EXPECT_EQ(reply.body, "");
      return;
    case Page::Success:
    case Page::Failure: {
      const std::string heading = page == Page::Success ? "Listo" : "No se completó";
      const std::string message = page == Page::Success ? "Ya puedes volver a Pluro." : "Puedes cerrar esta pestaña.";
      EXPECT_EQ(reply.status, "HTTP/1.1 200 OK");
      ASSERT_TRUE(reply.headers.count("content-type"));
      EXPECT_EQ(reply.headers.at("content-type"), "text/html; charset=utf-8");
      EXPECT_NE(reply.body.find("<html lang=\"es\">"), std::string::npos) << reply.body;
      EXPECT_NE(reply.body.find("<meta charset=\"utf-8\">"), std::string::npos);
      EXPECT_NE(reply.body.find("<title>" + heading + "</title>"), std::string::npos) << reply.body;
      EXPECT_NE(reply.body.find("<h1>" + heading + "</h1>"), std::string::npos) << reply.body;
      EXPECT_NE(reply.body.find("<p>" + message + "</p>"), std::string::npos) << reply.body;
      EXPECT_NE(reply.body.find("background:#0b1120;color:#eef4ff"), std::string::npos);
      return;
    }
  }
}

}  // namespace

// --- The redirect ------------------------------------------------------------------------------

TEST(GoogleSignIn, JudgesTheRedirectAndAnswersTheBrowser) {
  struct Case {
    const char* name;
    ScriptedBrowser::Script script;
    std::vector<Page> pages;  // one per request
    std::optional<std::string> code;
    std::string error = {};
  };
  const std::vector<Case> cases{
      {"site icon first, then the redirect",
       {{"/favicon.ico", "/?state={state}&code=abc"}},
       {Page::NoContent, Page::Success},
       "abc"},
      {"escapes in the code are decoded",
       {{"/?state={state}&code=4%2F0AX+y&scope=email%20openid"}},
       {Page::Success},
       "4/0AX y"},
      {"an empty code is still a code", {{"/?state={state}&code="}}, {Page::Success}, ""},
      {"an idle connection does not hold up the redirect",
       {{"/?code=abc&state={state}"}, true},
       {Page::Success},
       "abc"},
      {"access denied, whatever else comes with it",
       {{"/?error=access_denied&state={state}&code=abc"}},
       {Page::Failure},
       std::nullopt,
       "Cancelaste el inicio de sesión."},
      {"another error",
       {{"/?error=invalid_scope"}},
       {Page::Failure},
       std::nullopt,
       "Google devolvió un error: invalid_scope"},
      {"state differing only in case",
       {{"/?state={STATE}&code=abc"}},
       {Page::Failure},
       std::nullopt,
       "La respuesta de Google no coincide con la petición."},
      {"no state",
       {{"/?code=abc"}},
       {Page::Failure},
       std::nullopt,
       "La respuesta de Google no coincide con la petición."},
      // "session_code=" makes it the redirect, but no piece is keyed exactly "code".
      {"no code",
       {{"/?state={state}&session_code=abc"}},
       {Page::Failure},
       std::nullopt,
       "Google no devolvió el código."},
      {"only the first redirect is accepted",
       {{"/?error=access_denied", "/?state={state}&code=abc"}},
       {Page::Failure, Page::None},
       std::nullopt,
       "Cancelaste el inicio de sesión."},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedBrowser browser(c.script);
    const Outcome outcome = signIn(browser);
    if (c.code) {
      ASSERT_TRUE(outcome.callback) << outcome.error;
      EXPECT_EQ(outcome.callback->code, *c.code);
    } else {
      EXPECT_FALSE(outcome.callback);
      EXPECT_EQ(outcome.error, c.error);
    }
    ASSERT_EQ(browser.replies.size(), c.pages.size());
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i));
      expectAnswer(browser.replies[i], c.pages[i]);
    }
    EXPECT_FALSE(canConnect(browser.port)) << "the listener stayed open";
  }
}

// The deadline passes only once the browser has had its three replies, so the wait cannot
// have been ended by the deadline before them: ending it with any text, or leaving a later
// request unanswered, would be a request that is not the redirect ending the wait. Nothing
// here depends on how fast the machine runs the three round trips.
TEST(GoogleSignIn, RequestsThatAreNotTheRedirectNeverEndTheWait) {
  HeldDeadline deadline;
  ScriptedBrowser browser({{"/favicon.ico", "/?codex", "/robots.txt?errors"}, false, {}, [&] { deadline.pass(); }});
  const Outcome outcome = signIn(browser, deadline);

  EXPECT_EQ(outcome.error, kTimedOut);
  ASSERT_EQ(browser.replies.size(), 3u);
  for (const auto& reply : browser.replies) expectAnswer(reply, Page::NoContent);
  EXPECT_FALSE(canConnect(browser.port));
}

// With nothing coming back, the real deadline ends the wait with its text and never before
// it (a timer may fire early; the wait asks the deadline itself), and the listener closes.
// A deadline that passed before the wait began ends it at once.
TEST(GoogleSignIn, TheDeadlineEndsTheWaitNoEarlier) {
  for (const auto wait : {0ms, 400ms}) {
    SCOPED_TRACE(std::to_string(wait.count()) + " ms");
    ScriptedBrowser browser({});
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = signIn(browser, wait);

    EXPECT_EQ(outcome.error, kTimedOut);
    EXPECT_GE(clock.elapsed(), wait.count());
    EXPECT_LT(clock.elapsed(), wait.count() + 5000);
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_FALSE(canConnect(browser.port));
  }
}

TEST(GoogleSignIn, BlankClientIdIsRefusedBeforeAnythingOpens) {
  for (const char* blank : {"", "   ", "\t\n "}) {
    SCOPED_TRACE(std::string("client id '") + blank + "'");
    ScriptedBrowser browser({});
    const Outcome outcome = signIn(browser, 10s, blank);
    EXPECT_EQ(outcome.error, "Falta el ID de cliente de Google.");
    EXPECT_TRUE(browser.opened.empty());
  }
}

// --- PKCE and the authorization address -------------------------------------------------------

TEST(GoogleSignIn, SendsTheParametersInOrderAndEachCallIsFresh) {
  struct Sent {
    std::vector<std::pair<std::string, std::string>> query;  // as sent, still encoded
    GoogleCallback callback;
  };
  std::vector<Sent> calls;
  for (int i = 0; i < 2; ++i) {
    ScriptedBrowser browser({{"/?code=c&state={state}"}});
    const Outcome outcome = signIn(browser);
    ASSERT_TRUE(outcome.callback) << outcome.error;
    ASSERT_EQ(browser.opened.size(), 1u);
    const QByteArray address = browser.opened[0].toEncoded();
    ASSERT_TRUE(address.startsWith(QByteArray::fromStdString(kEndpoint + "?"))) << address.toStdString();
    Sent sent{{}, *outcome.callback};
    for (const auto& [key, value] : QUrlQuery(browser.opened[0]).queryItems(QUrl::FullyEncoded))
      sent.query.emplace_back(key.toStdString(), value.toStdString());
    calls.push_back(std::move(sent));
  }

  for (const auto& [query, callback] : calls) {
    ASSERT_EQ(query.size(), 8u);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"client_id", "client-123.apps.example"},
        {"redirect_uri", callback.redirectUri},
        {"response_type", "code"},
        {"scope", "openid%20email%20profile"},
        {"code_challenge", s256(callback.codeVerifier)},
        {"code_challenge_method", "S256"},
        {"state", query[6].second},
        {"prompt", "select_account"},
    };
    EXPECT_EQ(query, expected);
    EXPECT_TRUE(QUrl(QString::fromStdString(callback.redirectUri)).port() > 0);
    EXPECT_EQ(callback.redirectUri,
              "http://127.0.0.1:" + std::to_string(QUrl(QString::fromStdString(callback.redirectUri)).port()));
    EXPECT_EQ(callback.codeVerifier.size(), 64u);
    EXPECT_TRUE(onlyUnreserved(callback.codeVerifier)) << callback.codeVerifier;
    EXPECT_EQ(query[4].second.size(), 43u);
    EXPECT_EQ(query[6].second.size(), 32u);
    EXPECT_TRUE(onlyUnreserved(query[6].second)) << query[6].second;
  }
  EXPECT_NE(calls[0].callback.redirectUri, calls[1].callback.redirectUri);
  EXPECT_NE(calls[0].callback.codeVerifier, calls[1].callback.codeVerifier);
  EXPECT_NE(calls[0].query[6].second, calls[1].query[6].second);
}

TEST(Pkce, ChallengeIsTheBase64UrlOfTheSha256) {
  // The worked example of RFC 7636, appendix B.
  EXPECT_EQ(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  for (int i = 0; i < 20; ++i) {
    const std::string verifier = randomUnreserved(64);
    EXPECT_EQ(codeChallenge(verifier), s256(verifier));
  }
}

TEST(Pkce, RandomTextUsesEveryUnreservedCharacterAndNothingElse) {
  // 2,560 draws: with 66 equally likely characters, any one of them is missing with
  // probability below 1e-15, while a narrowed alphabet is missing some every time.
  std::set<char> seen;
  for (int i = 0; i < 40; ++i) {
    const std::string text = randomUnreserved(64);
    ASSERT_EQ(text.size(), 64u);
    seen.insert(text.begin(), text.end());
  }
  EXPECT_EQ(std::string(seen.begin(), seen.end()),
            "-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~");
}

// --- Query parameters ----------------------------------------------------------------------------

TEST(Param, FindsAndDecodesOneQueryParameter) {
  struct Case {
    const char* address;
    const char* key;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases{
      {"/?code=a+b%20c", "code", "a b c"},
      {"/?code=4%2f0A%2F", "code", "4/0A/"},
      {"/?code=%41%62", "code", "Ab"},
      {"/?code=abc%", "code", "abc%"},
      {"/?code=abc%4", "code", "abc%4"},
      {"/?code=%zz1&code=ok", "code", "ok"},
      {"/?code=%4G", "code", std::nullopt},
      {"/?code=first&code=second", "code", "first"},
      {"/?Code=upper&code=lower", "code", "lower"},
      {"/?CODE=x", "code", std::nullopt},
      {"/?code&code=v", "code", "v"},
      {"/?code", "code", std::nullopt},
      {"/?a=1&&code=2", "code", "2"},
      {"/?code=", "code", ""},
      {"/?code=a=b", "code", "a=b"},
      {"/?session_code=x", "code", std::nullopt},
      {"/callback", "code", std::nullopt},
      {"/code=x?y=1", "code", std::nullopt},
      {"/?", "code", std::nullopt},
      // Each decoded byte is one character: %C3%B1 is two characters, not "ñ".
      {"/?code=%C3%B1", "code", "\u00C3\u00B1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + c.key);
    EXPECT_EQ(param(c.address, c.key), c.value);
  }
}

// --- The bridge command --------------------------------------------------------------------------

namespace {

struct Fixture {
  QTemporaryDir dir;
  HostServices services{{DataLocations::resolve(dir.path()), {}, nullptr}};
};

}  // namespace

// Through the dispatcher the wait runs on a worker thread, as it does in the window.
TEST(GoogleSignInCommand, AnswersTheCallbackFromTheWorkerPool) {
  Fixture f;
  auto browser =
      std::make_unique<ScriptedBrowser>(ScriptedBrowser::Script{{"/favicon.ico", "/?state={state}&code=4%2F0x"}});
  ScriptedBrowser& seen = *browser;
  f.services.setOpener(std::move(browser));

  const auto answer = f.services.core().dispatcher().call("google_sign_in", {{"clientId", "id.apps.example"}});
  seen.finish();

  ASSERT_TRUE(answer.ok) << answer.error;
  const json value = answer.valueJson();
  ASSERT_EQ(seen.opened.size(), 1u);
  const std::string redirect = "http://127.0.0.1:" + std::to_string(seen.port);
  EXPECT_EQ(value,
            (json{{"code", "4/0x"}, {"codeVerifier", value.value("codeVerifier", "")}, {"redirectUri", redirect}}));
  EXPECT_EQ(s256(value["codeVerifier"].get<std::string>()),
            QUrlQuery(seen.opened[0]).queryItemValue("code_challenge").toStdString());
  EXPECT_TRUE(seen.opened[0].toEncoded().startsWith(PLURO_GOOGLE_AUTH_URL "?client_id=id.apps.example&redirect_uri="));
  expectAnswer(seen.replies.at(0), Page::NoContent);
  expectAnswer(seen.replies.at(1), Page::Success);
  EXPECT_FALSE(canConnect(seen.port));
}

TEST(GoogleSignInCommand, FailuresAreItsTexts) {
  Fixture f;
  auto browser = std::make_unique<ScriptedBrowser>(ScriptedBrowser::Script{{}, false, "sin sesión gráfica"});
  ScriptedBrowser& seen = *browser;
  f.services.setOpener(std::move(browser));
  auto& registry = f.services.core().registry();

  EXPECT_EQ(registry.run("google_sign_in", {{"clientId", "id"}}).error,
            "No se pudo abrir el navegador: sin sesión gráfica");
  EXPECT_FALSE(canConnect(seen.port));
  EXPECT_FALSE(registry.run("google_sign_in", json::object()).ok);
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
