/*
 * Reads, writes and deletes secrets by turning QtKeychain's asynchronous jobs into blocking calls.
 * Each public method passes a lambda to onStoreThread, which moves it to the store's thread; there
 * runToCompletion spins a local event loop until the job reports. Results come back through
 * variables captured by reference, which works because the caller stays blocked meanwhile. Job
 * errors become exceptions that cross back to the calling thread.
 */
#include "platform/credentials.h"

#include <QEventLoop>
#include <exception>
#include <memory>
#include <stdexcept>

#include <qt6keychain/keychain.h>

namespace pluro::host {

namespace {

// Starts `job` and returns once it has finished. The job is not deleted on completion: the
// caller owns it and reads its outcome afterwards.
void runToCompletion(QKeychain::Job& job) {
  // The jobs are local variables of the callers, so the library must not delete them itself.
  job.setAutoDelete(false);
  QEventLoop loop;
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  job.start();
  // A job may finish inside start(). quit() has no effect on a loop that is not yet running, so
  // exec() would then never return.
  if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

[[noreturn]] void fail(const QKeychain::Job& job) { throw std::runtime_error(job.errorString().toStdString()); }

}  // namespace

KeychainCredentialStore::KeychainCredentialStore()
    : thread_(std::make_unique<QThread>()), context_(std::make_unique<QObject>()) {
  thread_->setObjectName(QStringLiteral("credentials"));
  context_->moveToThread(thread_.get());
  thread_->start();
}

KeychainCredentialStore::~KeychainCredentialStore() {
  // The thread has to end before the members go: destroying a QThread that is still running aborts
  // the program.
  thread_->quit();
  thread_->wait();
}

void KeychainCredentialStore::onStoreThread(const std::function<void()>& work) {
  // A blocking queued call to the current thread would deadlock, so work already on the store's
  // thread runs directly.
  if (QThread::currentThread() == thread_.get()) {
    work();
    return;
  }
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      context_.get(),
      [&] {
        try {
          work();
        } catch (...) {
          // Exceptions must not escape into Qt's event loop, so this one is carried to the waiting
          // caller.
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

std::optional<std::string> KeychainCredentialStore::get(const std::string& key) {
  std::optional<std::string> value;
  onStoreThread([&] {
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kCredentialService));
    job.setKey(QString::fromStdString(key));
    runToCompletion(job);
    // A missing entry is an ordinary answer, returned as nullopt; other errors throw.
    if (job.error() == QKeychain::EntryNotFound) return;
    if (job.error() != QKeychain::NoError) fail(job);
    value = job.textData().toStdString();
  });
  return value;
}

void KeychainCredentialStore::set(const std::string& key, const std::string& value) {
  onStoreThread([&] {
    QKeychain::WritePasswordJob job(QString::fromLatin1(kCredentialService));
    job.setKey(QString::fromStdString(key));
    job.setTextData(QString::fromStdString(value));
    runToCompletion(job);
    if (job.error() != QKeychain::NoError) fail(job);
  });
}

void KeychainCredentialStore::remove(const std::string& key) {
  onStoreThread([&] {
    QKeychain::DeletePasswordJob job(QString::fromLatin1(kCredentialService));
    job.setKey(QString::fromStdString(key));
    runToCompletion(job);
    // Deleting a key that is not stored counts as success.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) fail(job);
  });
}

}  // namespace pluro::host
