#include "platform/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QThread>

namespace pluro::host {

namespace {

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
  if (QThread::currentThread() == qApp->thread()) return work();
  decltype(work()) result;
  QMetaObject::invokeMethod(
      qApp, [&] { result = work(); }, Qt::BlockingQueuedConnection);
  return result;
}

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

}  // namespace pluro::host
