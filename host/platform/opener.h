#pragma once
// Reaching outside the window: web addresses go to the system's default browser, and the
// desktop's own notification settings tool is started as a separate program. Neither waits
// for what it opens.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <map>
#include <string>

namespace pluro::host {

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands `url` to the system; false with a reason in `error` when the system refuses it.
  virtual bool openUrl(const QUrl& url, QString* error) = 0;
};

// xdg-open and friends, through QDesktopServices. Needs the GUI application object. Callable
// from any thread: off the application's thread it waits for that thread to do the opening,
// so it must not be called from work the application's thread is itself waiting for.
class DesktopOpener final : public Opener {
 public:
  bool openUrl(const QUrl& url, QString* error) override;
};

// A testing aid of serve mode: instead of opening an address, appends it as one line to a file
// that a test reads back. Fails, as a browser that cannot start would, when the file cannot be
// written.
class FileLogOpener final : public Opener {
 public:
  explicit FileLogOpener(QString path) : path_(std::move(path)) {}
  bool openUrl(const QUrl& url, QString* error) override;

 private:
  QString path_;
};

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // The full path of `program` on PATH, or an empty text when it is not installed.
  virtual QString findExecutable(const QString& program) = 0;
  // Starts `program` detached from this process; false with a reason when it did not start.
  virtual bool startDetached(const QString& program, const QStringList& arguments, QString* error) = 0;
};

class QProcessStarter final : public ProgramStarter {
 public:
  QString findExecutable(const QString& program) override;
  bool startDetached(const QString& program, const QStringList& arguments, QString* error) override;
};

// The maker's web pages by link key, fixed at build time. Keys match exactly.
const std::map<std::string, QString>& pluroLinks();

// Starts the notification settings of the desktop named in `currentDesktop` (the value of
// XDG_CURRENT_DESKTOP, a colon-separated list, most specific first). Returns an empty text
// on success, otherwise the reason nothing was opened.
QString openNotificationSettings(ProgramStarter& starter, const QString& currentDesktop);

}  // namespace pluro::host
