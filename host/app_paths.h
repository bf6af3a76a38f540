#pragma once
// Where the program keeps its data. By default the per-user folders named after the bundle
// identifier ($XDG_CONFIG_HOME for the database, $XDG_DATA_HOME for attachments and web
// storage); with --data-dir everything lives under that one folder.

#include <QString>

namespace pluro::host {

struct DataLocations {
  QString configDir;  // holds mirel.db
  QString dataDir;    // holds attachments/ and the web profile
  QString databasePath;
  QString attachmentsDir;  // created by the first attachment command that needs it
  QString webProfileDir;

  static DataLocations resolve(const QString& dataDirOverride);
};

}  // namespace pluro::host
