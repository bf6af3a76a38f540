#pragma once
// The one application window (label `main`): the embedded interface in a web view with a
// persistent, named web profile, the bridge object published over QWebChannel, and a
// navigation guard that keeps the view on the embedded origin; every other address opens
// in the system browser.

#include <QMainWindow>
#include <QWebEnginePage>

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace pluro::host {

class BridgeObject;
class HostServices;

// Keeps navigation inside app://pluro/ and hands every other address to the system opener.
class GuardedPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  using QWebEnginePage::QWebEnginePage;
  static bool isInternal(const QUrl& url);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(HostServices& services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Starts loading the embedded entry page.
  void load();
  BridgeObject& bridge() { return *bridge_; }
  QWebEnginePage& page();

 signals:
  // The entry page finished loading (ok = false when it could not be shown).
  void interfaceLoaded(bool ok);

 private:
  QWebEngineProfile* profile_;
  QWebEngineView* view_;
  QWebEnginePage* page_;
  QWebChannel* channel_;
  BridgeObject* bridge_;
};

}  // namespace pluro::host
