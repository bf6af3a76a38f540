// The installed package, when there is one (apt-get install ./build/packages/pluro_….deb):
// the desktop names its entry as the pluro: scheme's handler, and an address opened with
// xdg-open travels through that entry's launch to the program already running on the same
// data, whose bridge announces it. Skipped when the package is not installed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include "qt_wait.h"

using nlohmann::json;
using pluro::host::testing::waitFor;

namespace {

bool packageInstalled() {
  QProcess query;
  query.start("dpkg-query", {"-W", "-f=${Status}", "pluro"});
  if (!query.waitForFinished(10000)) return false;
  return query.readAllStandardOutput().contains("install ok installed") && QFileInfo::exists("/usr/bin/pluro");
}

// A person of their own: a home and per-user folders no other run shares.
class InstalledPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!packageInstalled()) GTEST_SKIP() << "the pluro package is not installed";
    if (QStandardPaths::findExecutable("xdg-open").isEmpty()) GTEST_SKIP() << "xdg-utils is not installed";
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert("HOME", home_.path());
    environment_.insert("XDG_CONFIG_HOME", home_.path() + "/.config");
    environment_.insert("XDG_DATA_HOME", home_.path() + "/.local/share");
    environment_.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void TearDown() override {
    if (serve_.state() != QProcess::NotRunning) {
      serve_.terminate();
      if (!serve_.waitForFinished(5000)) serve_.kill();
      serve_.waitForFinished();
    }
  }

  std::string run(const QString& program, const QStringList& arguments, int* exit = nullptr) {
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (exit) *exit = process.exitCode();
    return process.readAllStandardOutput().trimmed().toStdString();
  }

  QTemporaryDir home_;
  QProcessEnvironment environment_;
  QProcess serve_;
};

TEST_F(InstalledPackage, AnAddressOpenedOnTheDesktopReachesTheRunningProgram) {
  EXPECT_EQ(run("xdg-mime", {"query", "default", "x-scheme-handler/pluro"}), "com.brintel.mirel.desktop");

  // The installed program without a window, on the person's default folders: it listens for
  // the addresses later launches hand over, as the window does.
  serve_.setProcessEnvironment(environment_);
  serve_.start("/usr/bin/pluro", {"serve"});
  QString address;
  ASSERT_TRUE(waitFor(
      [&] {
        while (serve_.canReadLine()) {
          const QString line = QString::fromUtf8(serve_.readLine()).trimmed();
          if (line.startsWith("PLURO_SERVE_URL=")) address = line.mid(16);
        }
        return !address.isEmpty() || serve_.state() == QProcess::NotRunning;
      },
      60000));
  ASSERT_FALSE(address.isEmpty()) << serve_.readAllStandardError().toStdString();
  const QUrl page(address);
  QWebSocket socket;
  std::vector<json> events;
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
    json frame = json::parse(text.toStdString());
    if (frame.contains("event")) events.push_back(frame);
  });
  bool open = false;
  QObject::connect(&socket, &QWebSocket::connected, [&] { open = true; });
  socket.open(QUrl(QString("ws://127.0.0.1:%1/bridge?%2").arg(page.port()).arg(page.query())));
  ASSERT_TRUE(waitFor([&] { return open; }, 10000));

  const std::string link = "pluro://task/3f0c2a4e-8b1d-4c5e-9a7f-1b2c3d4e5f60";
  int exit = -1;
  run("xdg-open", {QString::fromStdString(link)}, &exit);
  EXPECT_EQ(exit, 0);
  const json expected = {{"event", "deep-link://new-url"}, {"payload", {link}}};
  ASSERT_TRUE(waitFor([&] { return std::find(events.begin(), events.end(), expected) != events.end(); }, 20000))
      << "events heard: " << json(events).dump();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
