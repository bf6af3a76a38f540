/*
 * Assembles the window's web stack and decides where navigation may go. The constructor wires
 * profile, page, view and channel but loads nothing, so a caller can connect to interfaceLoaded
 * before calling load(). Navigation in the view is judged by GuardedPage, while requests for a new
 * window go to a short-lived page; both rely on isInternal().
 */
#include "window/main_window.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "bridge/channel_object.h"
#include "services.h"
#include "window/ui_resources.h"

namespace pluro::host {

namespace {

const QUrl kEntryPage(QStringLiteral("app://pluro/"));

// A page that exists only to catch the address of a link meant for a new window and hand
// it to the system browser.
class ExternalLinkPage final : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (!GuardedPage::isInternal(url)) QDesktopServices::openUrl(url);
    // One request is all this page serves. Deletion is deferred because the web engine is still
    // inside this call; an internal address is simply dropped.
    deleteLater();
    return false;
  }
};

// Qt's client side of QWebChannel, injected so that the page finds `QWebChannel` global.
QString webChannelScript() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

bool GuardedPage::isInternal(const QUrl& url) {
  return url.scheme() == QLatin1String(kUiScheme) && url.host() == QLatin1String(kUiHost);
}

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType /*type*/, bool isMainFrame) {
  if (isInternal(url)) return true;
  // These schemes are allowed in subframes only. In the main frame they would replace the
  // interface, so they are refused without being passed to the system.
  if (url.scheme() == "about" || url.scheme() == "data" || url.scheme() == "blob") return !isMainFrame;
  QDesktopServices::openUrl(url);
  return false;
}

QWebEnginePage* GuardedPage::createWindow(WebWindowType) { return new ExternalLinkPage(profile(), this); }

MainWindow::MainWindow(HostServices& services, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QString::fromUtf8(kProductName));
  resize(800, 600);

  // A named profile keeps the interface's web storage across runs.
  profile_ = new QWebEngineProfile(QStringLiteral("pluro"), this);
  QDir().mkpath(services.locations().webProfileDir);
  profile_->setPersistentStoragePath(services.locations().webProfileDir + "/storage");
  profile_->setCachePath(services.locations().webProfileDir + "/cache");
  // Cookies stay in memory only; localStorage is unaffected and persists under the storage path.
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile_->installUrlSchemeHandler(kUiScheme, new UiSchemeHandler(profile_));

  QWebEngineScript channelScript;
  channelScript.setName(QStringLiteral("qwebchannel"));
  channelScript.setSourceCode(webChannelScript());
  channelScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The main world is the one the page's own scripts run in; in an isolated world they would not
  // see the injected global.
  channelScript.setWorldId(QWebEngineScript::MainWorld);
  channelScript.setRunsOnSubFrames(false);
  profile_->scripts()->insert(channelScript);

  // The window, not the view, is the page's parent, so deleting the view leaves the page for the
  // destructor to delete.
  auto* page = new GuardedPage(profile_, this);
  page_ = page;
  view_ = new QWebEngineView(this);
  view_->setPage(page);
  setCentralWidget(view_);

  bridge_ = new BridgeObject(services.core(), this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("pluro"), bridge_);
  page->setWebChannel(channel_);

  connect(page, &QWebEnginePage::loadFinished, this, &MainWindow::interfaceLoaded);
}

MainWindow::~MainWindow() {
  // The page must go before the profile it uses.
  delete view_;
  delete page_;
  // Left to QObject, children would go in creation order, with the profile first. The channel and
  // bridge are still cleaned up that way.
  delete profile_;
}

void MainWindow::load() { view_->page()->load(kEntryPage); }

QWebEnginePage& MainWindow::page() { return *view_->page(); }

}  // namespace pluro::host
