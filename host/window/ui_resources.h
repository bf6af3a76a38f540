#pragma once
// The interface's files, embedded in the program and served from memory: to the window
// through the `app://pluro/` scheme and to browsers by serve mode.

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>
#include <optional>

namespace pluro::host {

inline constexpr const char* kUiScheme = "app";
inline constexpr const char* kUiHost = "pluro";

// Makes the embedded files available; call once before using them.
void initUiResources();

struct UiFile {
  QByteArray contents;
  QByteArray mimeType;
};

// The embedded file at a URL path ("/" is the entry page). A path without an extension
// that names no file is a page of the interface and gets the entry page too. Nothing for
// other unknown paths or paths that try to leave the interface's folder.
std::optional<UiFile> uiFile(const QString& urlPath);

// Registers the `app` scheme with the web engine; call before the application object exists.
void registerUiScheme();

class UiSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace pluro::host
