// The update check's question to the maker's web site, against a site served by the test on
// 127.0.0.1: the version it answers, and the text of each way the answer can fail.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "bridge/registry.h"
#include "commands/latest_version.h"
#include "services.h"

using namespace pluro::host;
using nlohmann::json;

namespace {

// A web site whose /desktop/latest.json answers as the test says; it counts every request.
class Site {
 public:
  using Handler = std::function<void(httplib::Response&)>;

  // Binding comes before the thread starts, so the port is already known when the constructor
  // returns. The wait at the end holds the test back until the accept loop runs, so neither a
  // first request nor the destructor's stop() can come ahead of it.
  Site() {
    // The pattern takes GET requests for any path, so a request to a wrong address is counted and
    // recorded before it gets its 404, and a test can see where it went.
    server_.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
      ++requests;
      {
        std::lock_guard lock(mutex_);
        paths_.push_back(request.path);
      }
      if (request.path != "/desktop/latest.json") {
        response.status = 404;
        return;
      }
      // The handler is copied under the lock and run outside it, so a slow answer holds up neither
      // answer() nor paths().
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        handler = handler_;
      }
      handler(response);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return, which lets the join finish. The join must come before
  // the members go, because the thread and the request handler both use this object.
  ~Site() {
    server_.stop();
    thread_.join();
  }
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // Takes effect from the next request on; one already being answered keeps the copy it took.
  void answer(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  // The document answered with 200 and a JSON type.
  void serve(std::string body) {
    // The closure owns the body, since it is run after serve() has returned and once for each
    // request.
    answer([body = std::move(body)](httplib::Response& response) { response.set_content(body, "application/json"); });
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // Returns a copy made under the lock, because the server's threads may still be appending.
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  // Atomic because the server's threads raise it while the test's thread reads it, without the
  // mutex.
  std::atomic<int> requests{0};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards handler_ and paths_, which the test and the server's threads share.
  std::mutex mutex_;
  // Until a test sets an answer the site responds 500, so a forgotten setup shows up as a failed
  // query and not as a version.
  Handler handler_ = [](httplib::Response& response) { response.status = 500; };
  std::vector<std::string> paths_;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the system to pick a free one, and getsockname then tells which. The
  // socket never listens and is closed before the port is returned.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The failure's text, or "" when the call answered.
std::string failureText(const std::string& siteAddress) {
  // Only CommandError is turned into text; an exception of another type leaves this function and
  // fails the test.
  try {
    fetchLatestDesktopVersion(siteAddress);
  } catch (const pluro::base::CommandError& error) {
    return error.what();
  }
  return "";
}

}  // namespace

// In the raw string the \n is a JSON escape, so it becomes a real line break only when the
// document is parsed, and the trimming has to remove it along with the spaces.
TEST(LatestVersion, AnswersTheDocumentsVersionTrimmed) {
  Site site;
  site.serve(R"({"version": "  1.4.0\n", "notes": "ignored"})");
  EXPECT_EQ(fetchLatestDesktopVersion(site.address()), "1.4.0");
  EXPECT_EQ(site.paths(), std::vector<std::string>{"/desktop/latest.json"});
}

TEST(LatestVersion, EachFailureOfTheAnswerHasItsText) {
  struct Case {
    const char* name;
    Site::Handler answer;
    std::string text;  // the whole text, or its beginning when `prefix`
    // Set where the fixed text is followed by a cause whose wording the test leaves open.
    bool prefix = false;
  };
  const auto document = [](std::string body) {
    return [body = std::move(body)](httplib::Response& response) { response.set_content(body, "application/json"); };
  };
  const std::vector<Case> cases{
      {"not found", [](httplib::Response& r) { r.status = 404; },
       "La landing respondió 404 al pedir la última versión."},
      {"server error with a valid body",
       [](httplib::Response& r) {
         // The body is a good document on purpose: the status alone must decide, or 9.9.9 would be
         // taken as the version.
         r.status = 503;
         r.set_content(R"({"version":"9.9.9"})", "application/json");
       },
       "La landing respondió 503 al pedir la última versión."},
      {"a redirect is not followed",
       [](httplib::Response& r) { r.set_redirect("https://elsewhere.example/latest.json"); },
       "La landing respondió 302 al pedir la última versión."},
      {"malformed JSON", document(R"({"version": "1.4.0")"), "La última versión no es un JSON válido: ", true},
      {"an HTML page", document("<html>Pronto</html>"), "La última versión no es un JSON válido: ", true},
      {"empty body", document(""), "La última versión no es un JSON válido: ", true},
      {"no version member", document(R"({"latest": "1.4.0"})"), "La última versión no dice qué número es."},
      {"a number, not a text", document(R"({"version": 1.4})"), "La última versión no dice qué número es."},
      {"only blanks", document(R"({"version": " \t "})"), "La última versión no dice qué número es."},
      {"null", document(R"({"version": null})"), "La última versión no dice qué número es."},
      {"a list, not an object", document(R"(["1.4.0"])"), "La última versión no dice qué número es."},
      {"a body that outgrows the document's bound",
       document(R"({"version":"1.4.0","pad":")" + std::string(70 * 1024, 'x') + R"("})"),
       "Se cortó la respuesta: ", true},
      {"a body that breaks off",
       [](httplib::Response& r) {
         // The provider promises 200 bytes and gives up after its first short write, so the client
         // sees a body that ends before its declared length.
         r.set_content_provider(200, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
           sink.write(R"({"vers)", 7);
           return false;  // closes the connection short of the promised length
         });
       },
       "Se cortó la respuesta: ", true},
  };

  // One site serves every case, its answer swapped before each call; the calls run one after
  // another, so no case sees another's answer.
  Site site;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.answer(c.answer);
    const std::string text = failureText(site.address());
    if (c.prefix) {
      // rfind with position 0 can match only at the start, so this reads as "begins with".
      EXPECT_EQ(text.rfind(c.text, 0), 0U) << text;
      EXPECT_GT(text.size(), c.text.size()) << "the cause follows the text";
    } else {
      // A call that wrongly succeeds gives "", which differs from every expected text and fails
      // here.
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST(LatestVersion, AddressesThatMayNotBeUsedAreRefusedBeforeAnythingIsSent) {
  Site site;
  site.serve(R"({"version":"1.4.0"})");
  const std::string port = std::to_string(site.port());
  for (const std::string& address : {
           "http://pluro.example:" + port,   // clear text off this computer
           "http://user@127.0.0.1:" + port,  // user info could hide the real host
           "ftp://127.0.0.1:" + port,        // not a web address
           "127.0.0.1:" + port,              // no scheme
           std::string(""),                  // nothing configured
       }) {
    SCOPED_TRACE(address);
    EXPECT_EQ(failureText(address).rfind("No se pudo preparar la consulta: ", 0), 0U) << failureText(address);
  }
  // The texts alone would not show that nothing was sent; the counter does, as it rises for a GET
  // of any path.
  EXPECT_EQ(site.requests.load(), 0);
  // Loopback names in clear text are this computer, as for the sync service.
  EXPECT_EQ(fetchLatestDesktopVersion("http://localhost:" + port), "1.4.0");
}

TEST(LatestVersion, NoAnswerSaysTheQueryFailed) {
  // Unlike the refused addresses above, this one is well formed and loopback, so the failure comes
  // from the connection and has a different opening text.
  const std::string text = failureText("http://127.0.0.1:" + std::to_string(closedPort()));
  EXPECT_EQ(text.rfind("No se pudo consultar la última versión: ", 0), 0U) << text;
  EXPECT_GT(text.size(), std::string("No se pudo consultar la última versión: ").size());
}

TEST(LatestVersion, TheCommandAsksTheSiteNamedInTheEnvironment) {
  Site site;
  site.serve(R"({"version":"2.0.1"})");
  QTemporaryDir dir;
  // Declared after dir, so the services are destroyed before their data folder is removed.
  HostServices services{{DataLocations::resolve(dir.path()), {}, nullptr}};

  // Trailing slashes of the configured address are not doubled into the path.
  ::setenv("PLURO_SITE_URL", (site.address() + "//").c_str(), 1);
  auto answer = services.core().registry().run("latest_desktop_version", json::object());
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.valueJson(), "2.0.1");
  // Simply joined, the two extra slashes would give ///desktop/latest.json; the exact path shows
  // they were dropped, and the single entry that one request was enough.
  EXPECT_EQ(site.paths(), std::vector<std::string>{"/desktop/latest.json"});

  // A failure reaches the interface with its text and a code it can decide on.
  site.answer([](httplib::Response& r) { r.status = 404; });
  // The variable is still set, so this second run asks the same site and meets the 404.
  answer = services.core().registry().run("latest_desktop_version", json::object());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "La landing respondió 404 al pedir la última versión.");
  EXPECT_EQ(answer.code, pluro::base::failure::kServiceRefused);
  // The site's status also travels as a number of its own, so a caller need not read it out of the
  // text.
  EXPECT_EQ(answer.status, 404);
  ::unsetenv("PLURO_SITE_URL");
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
