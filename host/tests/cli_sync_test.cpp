// `pluro sync` with a session: signed in the way the window signs in (the core's signUp,
// the refresh token kept in the desktop's Secret Service), against the real service on
// 127.0.0.1. Runs in a private session bus with a throw-away keyring of its own.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "core.h"
#include "platform/credentials.h"
#include "qt_wait.h"

using nlohmann::json;
using pluro::host::testing::waitFor;

namespace {

class SignedInCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.start(PLURO_SERVER_BIN, {"--db", dir_.path() + "/service.db", "--port", "0"});
    ASSERT_TRUE(waitFor(
        [&] {
          while (service_.canReadLine()) {
            const QString line = QString::fromUtf8(service_.readLine()).trimmed();
            if (line.startsWith("PLURO_SERVER_URL=")) address_ = line.mid(17);
          }
          return !address_.isEmpty() || service_.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_FALSE(address_.isEmpty()) << service_.readAllStandardError().toStdString();
    qputenv("PLURO_SERVER_URL", address_.toUtf8());
  }
  void TearDown() override {
    service_.terminate();
    if (!service_.waitForFinished(5000)) service_.kill();
  }

  QString data() const { return dir_.path() + "/data"; }

  // Signs up as the window does: the account's ids in the database, the refresh token in
  // the keyring; then the window closes.
  void signUp() {
    pluro::host::KeychainCredentialStore credentials;
    pluro::Core window(pluro::CoreOptions{(data() + "/mirel.db").toStdString(), nullptr});
    window.accounts().useCredentialStore([&credentials] { return &credentials; });
    auto answer = window.dispatcher().call("signUp", {{"email", "ana@example.org"}, {"password", "una clave larga 1"}});
    ASSERT_TRUE(answer.ok) << answer.error;
  }

  struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
  };
  Outcome pluro(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.insert("LANG", "es_ES.UTF-8");
    process.setProcessEnvironment(environment);
    process.start(PLURO_BIN, QStringList(arguments) << "--data-dir" << data());
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
  }

 private:
  QTemporaryDir dir_;
  QProcess service_;
  QString address_;
};

TEST_F(SignedInCommandLine, SyncSendsWhatTheCommandLineAddedWithTheStoredSession) {
  signUp();
  ASSERT_EQ(pluro({"add", "Escrita en la terminal"}).exit, 0);

  const Outcome synced = pluro({"sync", "--json"});
  ASSERT_EQ(synced.exit, 0) << synced.err;
  const json state = json::parse(synced.out);
  EXPECT_EQ(state["status"], "idle");
  EXPECT_EQ(state["email"], "ana@example.org");
  EXPECT_EQ(state["pending"], 0);
  EXPECT_TRUE(state["lastSyncedAt"].is_number_integer());

  // The refresh token was rotated and stored again: the next run signs in with the new one.
  const Outcome again = pluro({"sync"});
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_EQ(again.out.rfind("Sincronizado (", 0), 0U) << again.out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
