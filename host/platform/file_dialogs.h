#pragma once
// Open-file and save-file dialogs. Used only from inside host commands; a command running
// on the worker pool waits while the dialog runs on the window's thread.

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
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

// A testing aid for `pluro serve`: the dialogs answer from a list a test prepared, one answer
// per dialog, in order, then cancel once the list is used up. It only ever hands out the paths
// that list names; what a command does with a path is the command's own business, exactly as
// with a path a person picked.
class ScriptedFileDialogs final : public FileDialogs {
 public:
  // Reads the list: one answer per line, a path (relative ones taken from the list's own
  // folder) or an empty line for a cancelled dialog. Nothing and a reason when it cannot.
  static std::unique_ptr<ScriptedFileDialogs> fromFile(const QString& listPath, QString* error);
  explicit ScriptedFileDialogs(QList<std::optional<QString>> answers) : answers_(std::move(answers)) {}

  std::optional<QString> openFile(const QList<FileFilter>& filters) override;
  std::optional<QString> saveFile(const QString& suggestedName, const QList<FileFilter>& filters) override;

 private:
  std::optional<QString> next();

  std::mutex mutex_;  // dialogs are asked for from the worker pool
  QList<std::optional<QString>> answers_;
};

}  // namespace pluro::host
