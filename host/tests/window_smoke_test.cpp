// The real window under a virtual (or offscreen) display: the embedded interface loads, its
// first bridge calls reach the core, and what it shows comes from the store.

#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>

#include "bridge/channel_object.h"
#include "platform/single_instance.h"
#include "qt_wait.h"
#include "services.h"
#include "window/main_window.h"
#include "window/ui_resources.h"

using namespace pluro::host;

namespace {

using pluro::host::testing::waitFor;

// Evaluates a script in the page and waits for its value.
QVariant evaluate(QWebEnginePage& page, const QString& script) {
  QVariant result;
  bool finished = false;
  // runJavaScript returns at once and hands over the value later from the event loop, so the wait
  // below is what lets the callback run. A script that throws yields an invalid QVariant, which
  // toString() turns into empty text.
  page.runJavaScript(script, [&](const QVariant& value) {
    result = value;
    finished = true;
  });
  waitFor([&] { return finished; }, 10000);
  return result;
}

QString pageText(QWebEnginePage& page) {
  // The body does not exist until the document has begun to parse; the fallback lets tests poll
  // right after load() without a script error.
  return evaluate(page, "document.body ? document.body.innerText : ''").toString();
}

}  // namespace

TEST(Window, ShowsTheEmbeddedInterfaceWhoseFirstCallsReachTheCore) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Everything is stored under a new temporary folder, which is what makes this a first start with
  // no session and only the initial space.
  HostServices services({DataLocations::resolve(dir.path()), {}, nullptr});
  MainWindow window(services);
  QStringList calls;
  // Connected before load(), because the interface makes its first calls while starting and a
  // later connection would miss them.
  QObject::connect(&window.bridge(), &BridgeObject::callReceived, [&](const QString& name) { calls << name; });
  bool loaded = false;
  QObject::connect(&window, &MainWindow::interfaceLoaded, [&](bool ok) { loaded = ok; });

  window.show();
  window.load();
  EXPECT_EQ(window.objectName(), "main");
  EXPECT_EQ(window.windowTitle(), "Pluro");
  EXPECT_EQ(window.size(), QSize(800, 600));

  // A fresh computer without a session meets the welcome screen; going on without an
  // account opens the shell.
  ASSERT_TRUE(waitFor([&] { return pageText(window.page()).contains("Bienvenido a Pluro"); }, 90000))
      << "calls: " << calls.join(",").toStdString();
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(calls.contains("sessionState"));
  // The closing `true` gives the script a plain result to return. The click itself is not checked
  // here; the wait for listSpaces shows whether it worked.
  evaluate(window.page(),
           "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Entrar sin cuenta').click(); true");
  ASSERT_TRUE(waitFor([&] { return calls.contains("listSpaces"); }, 30000))
      << "calls: " << calls.join(",").toStdString();
  // The shell: the sidebar's navigation and the one space of a fresh database.
  ASSERT_TRUE(waitFor([&] { return pageText(window.page()).contains("Personal"); }, 30000))
      << pageText(window.page()).toStdString();
  EXPECT_TRUE(pageText(window.page()).contains("Inicio"));
  EXPECT_EQ(evaluate(window.page(), "location.href").toString(), "app://pluro/");
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/mirel.db"));
  // Starting up creates the database, but the attachments folder must not appear while nothing has
  // been attached.
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/attachments"));
}

TEST(Window, WebStorageOutlivesTheWindow) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  HostServices services({DataLocations::resolve(dir.path()), {}, nullptr});
  {
    // The inner scope destroys the first window before the second exists, so the value can only
    // come back from the stored profile, not from a live page.
    MainWindow window(services);
    bool loaded = false;
    QObject::connect(&window, &MainWindow::interfaceLoaded, [&](bool ok) { loaded = ok; });
    window.load();
    // localStorage belongs to the page's origin, so the script has to wait until the entry page is
    // in place.
    ASSERT_TRUE(waitFor([&] { return loaded; }, 60000));
    evaluate(window.page(), "localStorage.setItem('mirel-test', 'kept'); true");
  }
  MainWindow again(services);
  bool loaded = false;
  QObject::connect(&again, &MainWindow::interfaceLoaded, [&](bool ok) { loaded = ok; });
  again.load();
  ASSERT_TRUE(waitFor([&] { return loaded; }, 60000));
  EXPECT_EQ(evaluate(again.page(), "localStorage.getItem('mirel-test')").toString(), "kept");
}

TEST(Window, OnlyTheEmbeddedOriginIsInternal) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"app://pluro/index.html", true}, {"app://pluro/assets/x.js", true}, {"app://other/index.html", false},
      {"https://example.com/", false},  {"file:///etc/passwd", false},     {"pluro://task/1", false},
  };
  for (const auto& [url, internal] : cases) EXPECT_EQ(GuardedPage::isInternal(QUrl(url)), internal) << url;
}

TEST(UiFiles, ServesEmbeddedFilesAndNothingOutsideThem) {
  // An assertion rather than an expectation, since the lines below call value(), which throws on
  // an empty optional.
  ASSERT_TRUE(uiFile("/").has_value());
  EXPECT_TRUE(uiFile("/").value().contents.contains("<title>Pluro</title>"));
  EXPECT_EQ(uiFile("/index.html").value().mimeType, "text/html; charset=utf-8");
  // `/assets/../../x` and `relative` have no extension either, yet must not fall back to the entry
  // page as `/agenda` does.
  for (const char* path : {"/missing.js", "/../main.cpp", "/assets/../../x", "relative", "/assets/gone.css"}) {
    EXPECT_FALSE(uiFile(path).has_value()) << path;
  }
  // The interface's own pages, reloaded at their address, get the entry page.
  for (const char* path : {"/agenda", "/configuracion/apariencia", "/focus/cronometro/abc"}) {
    EXPECT_TRUE(uiFile(path).value().contents.contains("<title>Pluro</title>")) << path;
  }
}

TEST(SingleInstance, ASecondLaunchHandsItsAddressesToTheRunningWindow) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  HostServices services({DataLocations::resolve(dir.path()), {}, nullptr});
  std::vector<nlohmann::json> heard;
  services.core().events().subscribe([&](const std::string& name, const nlohmann::json& payload) {
    if (name == "deep-link://new-url") heard.push_back(payload);
  });

  const QString key = SingleInstance::keyFor(dir.path());
  SingleInstance second(key);
  // With no listener on this key the call has to report failure, so a first launch knows that it
  // should open its own window.
  EXPECT_FALSE(second.forwardToRunning({"pluro://task/1"}, 300));  // nobody runs yet

  SingleInstance running(key);
  ASSERT_TRUE(running.listen([&](const QStringList& addresses) { services.deepLinks().deliver(addresses); }));
  // The second launch blocks while it writes; the running side answers from the event loop.
  bool forwarded = false;
  // Queued rather than called directly, so it runs once waitFor is turning the event loop.
  QTimer::singleShot(0, [&] {
    forwarded = second.forwardToRunning({"--data-dir", "pluro://task/abc", "pluro://settings/notifications"});
  });
  ASSERT_TRUE(waitFor([&] { return !heard.empty(); }, 10000));
  EXPECT_TRUE(forwarded);
  // Three arguments go in and two come out: `--data-dir` is dropped, and both addresses arrive in
  // order in a single event.
  EXPECT_EQ(heard[0], nlohmann::json({"pluro://task/abc", "pluro://settings/notifications"}));
  EXPECT_NE(SingleInstance::keyFor(dir.path()), SingleInstance::keyFor(dir.path() + "/other"));
}

int main(int argc, char** argv) {
  // Chromium refuses to start its sandbox as root. The variables are set before QApplication
  // exists so that Qt and the web engine see them when they start.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  // Falls back to no display only when neither a display nor a platform was chosen, so a virtual
  // display is still used.
  if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // The interface's update check asks a closed port on this computer, never the maker's site.
  if (!qEnvironmentVariableIsSet("PLURO_SITE_URL")) qputenv("PLURO_SITE_URL", "http://127.0.0.1:9");
  registerUiScheme();
  // Qt WebEngine needs shared OpenGL contexts, and the attribute only takes effect if set before
  // the application object is constructed.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
