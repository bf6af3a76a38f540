/*
 * Lets one run own a local socket named after its data folder and lets later launches send it
 * their addresses. forwardToRunning is the client side and listen the server side; both use the
 * key from keyFor. A message is the addresses joined by line breaks, ended by closing the
 * connection, with no reply.
 */
#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cstring>

namespace pluro::host {

SingleInstance::SingleInstance(QString key, QObject* parent) : QObject(parent), key_(std::move(key)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::keyFor(const QString& dataDir) {
  // Sixteen hex digits keep the name short, as socket paths have a small size limit, and the user
  // id keeps users apart. The text of the path is hashed, so two spellings of one folder give
  // different keys.
  const QByteArray digest = QCryptographicHash::hash(dataDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return QDir::tempPath() + QStringLiteral("/com.brintel.mirel-%1-%2").arg(getuid()).arg(QString::fromLatin1(digest));
}

// Plain socket calls: a second launch forwards before any application object (and so any
// display connection) exists.
bool SingleInstance::forwardToRunning(const QStringList& addresses, int timeoutMs) {
  const QByteArray path = QFile::encodeName(key_);
  sockaddr_un address{};
  // An equal size is refused too: the last byte stays free for the terminating zero, which the
  // zeroed structure already holds.
  if (path.size() >= static_cast<int>(sizeof address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // 1500 ms, for example, becomes 1 second and 500000 microseconds. On Linux the send timeout also
  // bounds connect().
  timeval timeout{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  // An empty list sends no bytes, but the connection alone still makes the running program call
  // its handler, with an empty list.
  const QByteArray payload = addresses.join('\n').toUtf8();
  qsizetype sent = 0;
  // send() may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
  // an error instead of a SIGPIPE that would end the process.
  while (sent < payload.size()) {
    const ssize_t n =
        ::send(fd, payload.constData() + sent, static_cast<std::size_t>(payload.size() - sent), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += n;
  }
  ::close(fd);
  return true;
}

bool SingleInstance::listen(std::function<void(const QStringList&)> received) {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(key_)) {
    // A socket left behind by a run that crashed: nobody answers on it, so take it over.
    QLocalServer::removeServer(key_);
    if (!server_->listen(key_)) return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this, received = std::move(received)] {
    // One signal can stand for several waiting connections, so all of them are taken.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      // Both handlers share this buffer, which outlives the loop step; the disconnect handler
      // frees it.
      auto* buffer = new QByteArray;
      connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] { buffer->append(socket->readAll()); });
      connect(socket, &QLocalSocket::disconnected, socket, [socket, buffer, received] {
        // Bytes that came in just before the close may still be unread, so they are collected
        // before the text is split.
        buffer->append(socket->readAll());
        received(QString::fromUtf8(*buffer).split('\n', Qt::SkipEmptyParts));
        delete buffer;
        // The socket is still emitting its signal here, so its deletion is left to the event loop.
        socket->deleteLater();
      });
    }
  });
  return true;
}

}  // namespace pluro::host
