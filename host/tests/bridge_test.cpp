// Both transports of the bridge against a real core: a failed call is answered with its text
// as `error` and its code beside it (with the status and details of a service failure), over
// the window's QWebChannel object and over serve mode's WebSocket alike; a success answer
// stays {"ok":true,"value":…}.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWebSocket>
#include <map>

#include "base/errors.h"
#include "bridge/channel_object.h"
#include "bridge/serve_server.h"
#include "core.h"
#include "qt_wait.h"
#include "sync/service_client.h"

using namespace pluro;
using nlohmann::json;
using pluro::host::testing::waitFor;

namespace {

// Each test gets a core on its own temporary database, with two extra commands that always fail.
// cases() pairs calls with the answers they must get, and each test sends that same list through
// one transport. The answers are gathered by call id and compared once they have all arrived, so
// neither test depends on the order in which the core finishes.
class Transports : public ::testing::Test {
 protected:
  static CoreOptions options(const QTemporaryDir& dir) {
    CoreOptions options;
    options.databasePath = dir.filePath("mirel.db").toStdString();
    // Drops the log lines, so the failures raised on purpose below don't clutter the test output.
    options.log = [](const std::string&) {};
    return options;
  }

  // options() reads dir_, which works because dir_ is declared before core_ and is therefore
  // already built.
  Transports() : core_(options(dir_)) {
    // Failures the way the service client raises them, declared before the first call.
    core_.registry().add({"serviceDown",
                          {},
                          bridge::shape::null(),
                          bridge::Lane::Blocking,
                          bridge::Access::Read,
                          [](const json&) -> json { throw sync::SyncError("Error del servidor (503).", 503); }});
    // A failure with a code and details of its own. The answer keeps the code and status, while of
    // the details only purgeAt reaches `data`, turned from ISO text into milliseconds:
    // 2026-04-01T00:00:00Z becomes 1775001600000. The restoreToken must not appear in the answer,
    // and the exact comparison in both tests would catch it.
    core_.registry().add({"signInPending",
                          {},
                          bridge::shape::null(),
                          bridge::Lane::Blocking,
                          bridge::Access::Write,
                          [](const json&) -> json {
                            throw sync::SyncError("Esta cuenta está programada para eliminarse.", 403,
                                                  "account_pending_deletion",
                                                  json{{"message", "Esta cuenta está programada para eliminarse."},
                                                       {"code", "account_pending_deletion"},
                                                       {"purgeAt", "2026-04-01T00:00:00Z"},
                                                       {"restoreToken", "rt-1"}});
                          }});
  }

  // The cases every transport answers alike: the call (name and arguments) and the answer.
  struct Case {
    const char* name;
    json args;
    // The whole answer without the call's id; null marks the success, whose value the tests check
    // by hand.
    json answer;
  };
  // The success has to stay last, because both tests compare every entry but the last one exactly.
  // The 5 given as a name is valid JSON of the wrong type, so it exercises the argument check and
  // not the parser.
  std::vector<Case> cases() const {
    return {
        {"noSuchCommand",
         json::object(),
         {{"ok", false}, {"error", "Comando desconocido: noSuchCommand"}, {"code", "unknown_command"}}},
        {"createSpace",
         {{"name", 5}},
         {{"ok", false},
          {"error", "El argumento «name» de createSpace debe ser un texto"},
          {"code", "invalid_arguments"}}},
        {"serviceDown",
         json::object(),
         {{"ok", false}, {"error", "Error del servidor (503)."}, {"code", "service_error"}, {"status", 503}}},
        {"signInPending",
         json::object(),
         {{"ok", false},
          {"error", "Esta cuenta está programada para eliminarse."},
          {"code", "account_pending_deletion"},
          {"status", 403},
          {"data", {{"purgeAt", 1775001600000}}}}},
        {"listSpaces", json::object(), nullptr},  // a success: checked apart
    };
  }

  // Declared before core_ so that it is destroyed after it: the folder is removed only once the
  // core has let go of its database.
  QTemporaryDir dir_;
  Core core_;
};

TEST_F(Transports, TheWindowsChannelAnswersAFailureWithItsTextAndCode) {
  host::BridgeObject bridge(core_);
  std::map<int, json> answers;
  QObject::connect(&bridge, &host::BridgeObject::answered,
                   [&](int id, const QString& text) { answers[id] = json::parse(text.toStdString()); });
  const auto all = cases();
  // The index doubles as the call id, which later leads from an answer back to its case.
  for (std::size_t i = 0; i < all.size(); ++i) {
    bridge.call(static_cast<int>(i), QString::fromStdString(all[i].name), QString::fromStdString(all[i].args.dump()));
  }
  // Arguments that don't parse as JSON at all; 99 lies well clear of the ids used by the cases.
  bridge.call(99, "createSpace", "{not json");
  // One more than the cases, for the malformed call. The assertion stops the test on a timeout,
  // before missing answers are looked up.
  ASSERT_TRUE(waitFor([&] { return answers.size() == all.size() + 1; }, 10000));

  for (std::size_t i = 0; i + 1 < all.size(); ++i)
    EXPECT_EQ(answers[static_cast<int>(i)], all[i].answer) << all[i].name;
  EXPECT_EQ(answers[static_cast<int>(all.size() - 1)]["ok"], true);
  EXPECT_TRUE(answers[static_cast<int>(all.size() - 1)]["value"].is_array());
  EXPECT_EQ(answers[99], json({{"ok", false},
                               {"error", "Los argumentos de createSpace no son JSON válido"},
                               {"code", "invalid_arguments"}}));
}

TEST_F(Transports, ServeModesSocketAnswersAFailureWithItsTextAndCode) {
  host::ServeServer server(core_);
  QString problem;
  // Port 0 lets the system pick a free one, which server.port() then gives for the address.
  ASSERT_TRUE(server.listen(0, &problem)) << problem.toStdString();
  QWebSocket socket;
  std::map<int, json> answers;
  std::vector<json> unnumbered;
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
    json frame = json::parse(text.toStdString());
    // Events share the socket with the answers and would otherwise be counted as unnumbered
    // frames.
    if (frame.contains("event")) return;
    if (frame["id"].is_number()) {
      const int id = frame["id"];
      // The id has served as the key; without it the frame can be compared with the same expected
      // answer as on the channel.
      frame.erase("id");
      answers[id] = frame;
    } else {
      unnumbered.push_back(frame);
    }
  });
  bool open = false;
  QObject::connect(&socket, &QWebSocket::connected, [&] { open = true; });
  socket.open(QUrl(QString("ws://127.0.0.1:%1/bridge?token=%2").arg(server.port()).arg(server.token())));
  // QWebSocket sends nothing before it is connected, so the calls have to wait for this.
  ASSERT_TRUE(waitFor([&] { return open; }, 10000));

  const auto all = cases();
  for (std::size_t i = 0; i < all.size(); ++i) {
    socket.sendTextMessage(
        QString::fromStdString(json({{"id", i}, {"command", all[i].name}, {"args", all[i].args}}).dump()));
  }
  // No command and an id that isn't a number: the refusal must still carry the id back as it came.
  socket.sendTextMessage(R"({"id":"x"})");
  ASSERT_TRUE(waitFor([&] { return answers.size() == all.size() && unnumbered.size() == 1; }, 10000));

  // Stops before the last case, listSpaces, whose expected answer is only a null placeholder.
  for (std::size_t i = 0; i + 1 < all.size(); ++i)
    EXPECT_EQ(answers[static_cast<int>(i)], all[i].answer) << all[i].name;
  EXPECT_EQ(answers[static_cast<int>(all.size() - 1)]["ok"], true);
  EXPECT_EQ(unnumbered[0], json({{"id", "x"},
                                 {"ok", false},
                                 {"error", "Mensaje no válido: se esperaba {\"id\", \"command\", \"args\"}"},
                                 {"code", "invalid_arguments"}}));
  socket.close();
}

}  // namespace

int main(int argc, char** argv) {
  // The application object has to exist before the tests run, since the socket and the waiting
  // rely on Qt's event loop.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
