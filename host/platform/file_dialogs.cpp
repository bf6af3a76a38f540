/*
 * Asks for file paths, either through Qt's dialogs or from a prepared list of answers. The Qt
 * variant hops to the application's thread, since widgets may only be used there, and blocks the
 * caller until the dialog closes. The scripted variant shows nothing and takes the next answer
 * under a lock.
 */
#include "platform/file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

namespace pluro::host {

namespace {

// Builds Qt's filter syntax: the name Excel with the extension xlsx gives "Excel (*.xlsx)", and
// further filters follow after ";;".
QString filterText(const QList<FileFilter>& filters) {
  QStringList parts;
  for (const auto& filter : filters) {
    QStringList patterns;
    for (const auto& ext : filter.extensions) patterns << "*." + ext;
    parts << filter.name + " (" + patterns.join(' ') + ")";
  }
  return parts.join(";;");
}

// Runs `work` on the application's thread and waits for it.
template <typename F>
auto onGuiThread(F work) -> decltype(work()) {
  // Queuing to the thread we are on and waiting for it would deadlock, so the work is run in
  // place.
  if (QThread::currentThread() == qApp->thread()) return work();
  decltype(work()) result;
  QMetaObject::invokeMethod(
      qApp, [&] { result = work(); }, Qt::BlockingQueuedConnection);
  return result;
}

// Qt reports a cancelled dialog as an empty path; callers get nullopt instead.
std::optional<QString> chosen(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace

std::optional<QString> QtFileDialogs::openFile(const QList<FileFilter>& filters) {
  return onGuiThread(
      [&] { return chosen(QFileDialog::getOpenFileName(nullptr, QString(), QString(), filterText(filters))); });
}

std::optional<QString> QtFileDialogs::saveFile(const QString& suggestedName, const QList<FileFilter>& filters) {
  return onGuiThread(
      [&] { return chosen(QFileDialog::getSaveFileName(nullptr, QString(), suggestedName, filterText(filters))); });
}

std::unique_ptr<ScriptedFileDialogs> ScriptedFileDialogs::fromFile(const QString& listPath, QString* error) {
  QFile file(listPath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    if (error) *error = file.errorString();
    return nullptr;
  }
  const QDir base = QFileInfo(listPath).absoluteDir();
  QList<std::optional<QString>> answers;
  const QString text = QString::fromUtf8(file.readAll());
  QStringList lines = text.split('\n');
  // Only one trailing empty piece is dropped, so "a\n\n" still yields the answer a followed by a
  // cancelled dialog.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // the final line break
  for (const QString& line : lines) {
    if (line.isEmpty()) {
      answers.append(std::nullopt);
    } else {
      // Absolute paths keep their place; with the list in /tmp/t, "../a.xlsx" becomes
      // "/tmp/a.xlsx".
      answers.append(QDir::cleanPath(base.absoluteFilePath(line)));
    }
  }
  return std::make_unique<ScriptedFileDialogs>(std::move(answers));
}

std::optional<QString> ScriptedFileDialogs::next() {
  // The check and the removal share one lock, so two commands cannot receive the same answer.
  const std::lock_guard lock(mutex_);
  if (answers_.isEmpty()) return std::nullopt;
  return answers_.takeFirst();
}

std::optional<QString> ScriptedFileDialogs::openFile(const QList<FileFilter>&) { return next(); }

std::optional<QString> ScriptedFileDialogs::saveFile(const QString&, const QList<FileFilter>&) { return next(); }

}  // namespace pluro::host
