#pragma once
// One running window per data folder. A second launch hands the `pluro:` addresses it was
// opened with to the running one (which announces them as `deep-link://new-url`) and exits.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

namespace pluro::host {

class SingleInstance final : public QObject {
  Q_OBJECT
 public:
  // `key` names the instance: one per user and data folder.
  explicit SingleInstance(QString key, QObject* parent = nullptr);
  ~SingleInstance() override;

  // The local socket name for a data folder.
  static QString keyFor(const QString& dataDir);

  // Sends the addresses to a running instance; false when none is running.
  bool forwardToRunning(const QStringList& addresses, int timeoutMs = 2000);
  // Becomes the running instance: `received` is called with each list another launch sends.
  bool listen(std::function<void(const QStringList&)> received);

 private:
  QString key_;
  QLocalServer* server_ = nullptr;
};

}  // namespace pluro::host
