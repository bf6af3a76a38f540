#include "platform/credentials.h"

#include <QEventLoop>
#include <memory>
#include <stdexcept>

#include <qt6keychain/keychain.h>

namespace pluro::host {

namespace {

// Starts `job` and returns once it has finished. The job is not deleted on completion: the
// caller owns it and reads its outcome afterwards.
void runToCompletion(QKeychain::Job& job) {
  job.setAutoDelete(false);
  QEventLoop loop;
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  job.start();
  if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

[[noreturn]] void fail(const QKeychain::Job& job) { throw std::runtime_error(job.errorString().toStdString()); }

}  // namespace

std::optional<std::string> KeychainCredentialStore::get(const std::string& key) {
  QKeychain::ReadPasswordJob job(QString::fromLatin1(kCredentialService));
  job.setKey(QString::fromStdString(key));
  runToCompletion(job);
  if (job.error() == QKeychain::EntryNotFound) return std::nullopt;
  if (job.error() != QKeychain::NoError) fail(job);
  return job.textData().toStdString();
}

void KeychainCredentialStore::set(const std::string& key, const std::string& value) {
  QKeychain::WritePasswordJob job(QString::fromLatin1(kCredentialService));
  job.setKey(QString::fromStdString(key));
  job.setTextData(QString::fromStdString(value));
  runToCompletion(job);
  if (job.error() != QKeychain::NoError) fail(job);
}

void KeychainCredentialStore::remove(const std::string& key) {
  QKeychain::DeletePasswordJob job(QString::fromLatin1(kCredentialService));
  job.setKey(QString::fromStdString(key));
  runToCompletion(job);
  if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) fail(job);
}

}  // namespace pluro::host
