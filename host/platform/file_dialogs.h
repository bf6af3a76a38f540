#pragma once
// Open-file and save-file dialogs. Used only from inside host commands; a command running
// on the worker pool waits while the dialog runs on the window's thread.

#include <QString>
#include <QStringList>
#include <optional>

namespace pluro::host {

struct FileFilter {
  QString name;            // "Excel"
  QStringList extensions;  // {"xlsx"}
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen path, or nothing when the user cancels.
  virtual std::optional<QString> openFile(const QList<FileFilter>& filters) = 0;
  virtual std::optional<QString> saveFile(const QString& suggestedName, const QList<FileFilter>& filters) = 0;
};

// The desktop's own dialogs through Qt.
class QtFileDialogs final : public FileDialogs {
 public:
  std::optional<QString> openFile(const QList<FileFilter>& filters) override;
  std::optional<QString> saveFile(const QString& suggestedName, const QList<FileFilter>& filters) override;
};

}  // namespace pluro::host
