/*
 * Works out the folders for the database, attachments and web profile as path strings; nothing is
 * created on disk here.
 */
#include "app_paths.h"

#include <QDir>

#include "core.h"

namespace pluro::host {

namespace {
// An unset, empty or relative variable falls back to the home folder, so the result never depends
// on the working directory.
QString xdgDir(const char* variable, const QString& fallbackUnderHome) {
  QString value = qEnvironmentVariable(variable);
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
  return QDir::homePath() + "/" + fallbackUnderHome;
}
}  // namespace

DataLocations DataLocations::resolve(const QString& dataDirOverride) {
  DataLocations locations;
  const QString bundle = QString::fromUtf8(kBundleIdentifier);
  if (!dataDirOverride.isEmpty()) {
    // A relative override is made absolute once, against the directory current at this moment.
    QString root = QDir(dataDirOverride).absolutePath();
    locations.configDir = root;
    locations.dataDir = root;
  } else {
    locations.configDir = xdgDir("XDG_CONFIG_HOME", ".config") + "/" + bundle;
    locations.dataDir = xdgDir("XDG_DATA_HOME", ".local/share") + "/" + bundle;
  }
  locations.databasePath = locations.configDir + "/mirel.db";
  locations.attachmentsDir = locations.dataDir + "/attachments";
  locations.webProfileDir = locations.dataDir + "/webprofile";
  return locations;
}

}  // namespace pluro::host
