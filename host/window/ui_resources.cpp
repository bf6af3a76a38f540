/*
 * Turns URL paths into embedded files and answers the web engine's requests with them. The scheme
 * is registered first, then UiSchemeHandler passes a request's path to uiFile(), which prepares
 * the resources on demand, and replies with the bytes and type it gets back.
 */
#include "window/ui_resources.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

// Q_INIT_RESOURCE declares an external function, so it must be expanded outside any namespace;
// hence this small global wrapper.
static void initEmbeddedInterface() { Q_INIT_RESOURCE(pluro_ui); }

namespace pluro::host {

void initUiResources() {
  static bool done = false;
  if (!done) {
    initEmbeddedInterface();
    done = true;
  }
}

namespace {
QByteArray mimeTypeFor(const QString& path) {
  static const QList<QPair<QString, QByteArray>> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".webm", "audio/webm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [suffix, type] : types) {
    // The dot is part of the suffix, so "data.json" does not match ".js", and "LOGO.PNG" still
    // counts as a PNG.
    if (path.endsWith(suffix, Qt::CaseInsensitive)) return type;
  }
  return "application/octet-stream";
}
}  // namespace

std::optional<UiFile> uiFile(const QString& urlPath) {
  initUiResources();
  QString path = urlPath.isEmpty() || urlPath == "/" ? QStringLiteral("/index.html") : urlPath;
  // The leading slash matters because the path is appended directly to ":/ui": "relative" would
  // become ":/uirelative".
  if (!path.startsWith('/') || path.contains("..") || path.contains('\\')) return std::nullopt;
  QFile file(":/ui" + path);
  if (file.open(QIODevice::ReadOnly)) return UiFile{file.readAll(), mimeTypeFor(path)};
  // The interface routes its own pages by path: a path whose last part names no file
  // (no extension) is one of them, and gets the entry page so a reload lands on that page.
  if (path.section('/', -1).contains('.')) return std::nullopt;
  // For example, "/focus/cronometro/abc" ends in "abc", has no dot and arrives here, while
  // "/missing.js" has already been turned away.
  QFile entry(QStringLiteral(":/ui/index.html"));
  if (!entry.open(QIODevice::ReadOnly)) return std::nullopt;
  return UiFile{entry.readAll(), mimeTypeFor(QStringLiteral("/index.html"))};
}

void registerUiScheme() {
  QWebEngineUrlScheme scheme(kUiScheme);
  // Host syntax gives addresses a host but no port, so "pluro" is parsed as the host that
  // requestStarted() checks.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void UiSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != kUiHost) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto file = uiFile(url.path());
  if (!file) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The reply is read after this method returns, so the buffer belongs to the job and lives as
  // long as it does.
  auto* buffer = new QBuffer(job);
  buffer->setData(file->contents);
  buffer->open(QIODevice::ReadOnly);
  job->reply(file->mimeType, buffer);
}

}  // namespace pluro::host
