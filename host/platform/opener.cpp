/*
 * Opens web addresses and the desktop's notification settings for the host commands, and reports
 * failure as a text instead of throwing. An address goes either to the desktop, always from the
 * application's thread, or to a log file that stands in for the browser. The settings search turns
 * the desktop's name into candidate programs, looks each one up and launches the first one found
 * through the starter it is given. Error pointers may be null, and are written only on failure.
 */
#include "platform/opener.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <vector>

namespace pluro::host {

bool DesktopOpener::openUrl(const QUrl& url, QString* error) {
  // QDesktopServices asks the GUI platform plugin; without one it cannot open anything.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) {
    if (error) *error = QStringLiteral("no hay sesión gráfica");
    return false;
  }
  // The platform plugin belongs to the application's thread: a caller on the worker pool
  // hands the call over and waits for its outcome.
  if (QThread::currentThread() != app->thread()) {
    // The lambda writes to these two locals by reference. That works only because the blocking
    // call returns after the lambda has finished; a plain queued call could write to a frame that
    // is gone.
    bool opened = false;
    QString reason;
    // On the application's thread the nested call skips this branch and opens the address
    // directly. The thread check above is needed, since a blocking queued call to one's own thread
    // deadlocks.
    QMetaObject::invokeMethod(
        app, [&] { opened = openUrl(url, &reason); }, Qt::BlockingQueuedConnection);
    if (!opened && error) *error = reason;
    return opened;
  }
  if (QDesktopServices::openUrl(url)) return true;
  if (error) *error = QStringLiteral("el sistema no aceptó %1").arg(url.toString());
  return false;
}

bool FileLogOpener::openUrl(const QUrl& url, QString* error) {
  QFile file(path_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    if (error) *error = file.errorString();
    return false;
  }
  // Full encoding turns a line break inside an address into percent codes, so each address stays
  // on one line of the log.
  const QByteArray line = url.toString(QUrl::FullyEncoded).toUtf8() + '\n';
  if (file.write(line) != line.size()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

QString QProcessStarter::findExecutable(const QString& program) { return QStandardPaths::findExecutable(program); }

bool QProcessStarter::startDetached(const QString& program, const QStringList& arguments, QString* error) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  if (process.startDetached()) return true;
  if (error) *error = process.errorString();
  return false;
}

// Built once, on first use, and kept until the program ends, so callers may hold the reference.
const std::map<std::string, QString>& pluroLinks() {
  static const std::map<std::string, QString> links{
      {"terms", QStringLiteral(PLURO_LINK_TERMS)},         {"terms-es", QStringLiteral(PLURO_LINK_TERMS_ES)},
      {"privacy", QStringLiteral(PLURO_LINK_PRIVACY)},     {"privacy-es", QStringLiteral(PLURO_LINK_PRIVACY_ES)},
      {"licenses", QStringLiteral(PLURO_LINK_LICENSES)},   {"licenses-es", QStringLiteral(PLURO_LINK_LICENSES_ES)},
      {"download", QStringLiteral(PLURO_LINK_DOWNLOAD)},   {"download-es", QStringLiteral(PLURO_LINK_DOWNLOAD_ES)},
      {"instagram", QStringLiteral(PLURO_LINK_INSTAGRAM)}, {"tiktok", QStringLiteral(PLURO_LINK_TIKTOK)},
  };
  return links;
}

namespace {

struct SettingsTool {
  QString program;
  QStringList arguments;
};

// The notification settings tools of the desktops we know, best first for each desktop.
// Desktop names are matched without regard to case, as sessions spell them differently.
std::vector<SettingsTool> toolsFor(const QString& desktop) {
  const QString name = desktop.trimmed().toLower();
  if (name == "gnome" || name == "unity" || name == "ubuntu" || name == "gnome-classic" || name == "gnome-flashback")
    return {{"gnome-control-center", {"notifications"}}};
  if (name == "kde") return {{"systemsettings", {"kcm_notifications"}}, {"systemsettings5", {"kcm_notifications"}}};
  if (name == "x-cinnamon" || name == "cinnamon") return {{"cinnamon-settings", {"notifications"}}};
  if (name == "xfce") return {{"xfce4-notifyd-config", {}}};
  if (name == "mate") return {{"mate-notification-properties", {}}};
  if (name == "budgie")
    return {{"budgie-control-center", {"notifications"}}, {"gnome-control-center", {"notifications"}}};
  if (name == "lxqt") return {{"lxqt-config-notificationd", {}}};
  return {};
}

}  // namespace

// An empty result means the tool was started. The variable may hold several names: with
// "pop:GNOME", "pop" yields no tools, so the search moves on to "GNOME" and tries
// gnome-control-center.
QString openNotificationSettings(ProgramStarter& starter, const QString& currentDesktop) {
  const QStringList desktops = currentDesktop.split(':', Qt::SkipEmptyParts);
  if (desktops.isEmpty()) return QStringLiteral("no se sabe qué escritorio está en uso (XDG_CURRENT_DESKTOP vacío)");

  QStringList missing;
  for (const QString& desktop : desktops) {
    for (const SettingsTool& tool : toolsFor(desktop)) {
      const QString path = starter.findExecutable(tool.program);
      if (path.isEmpty()) {
        missing << tool.program;
        continue;
      }
      QString error;
      if (starter.startDetached(path, tool.arguments, &error)) return {};
      // Only a tool that is not installed lets the search continue; one that is found but fails to
      // start ends it here.
      return QStringLiteral("no se pudo iniciar %1 (%2)").arg(tool.program, error);
    }
  }
  // Nothing missing at this point means that no listed desktop had a known tool, since a tool that
  // was found has already returned.
  if (missing.isEmpty())
    return QStringLiteral("el escritorio %1 no tiene una herramienta de ajustes conocida").arg(currentDesktop);
  return QStringLiteral("no está instalado %1").arg(missing.join(QStringLiteral(", ")));
}

}  // namespace pluro::host
