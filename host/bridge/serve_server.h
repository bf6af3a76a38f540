#pragma once
// Serve mode: the embedded interface over HTTP and the bridge as a WebSocket at /bridge,
// on 127.0.0.1 only. Every bridge connection must carry the run's random token, and one
// whose Origin header names another origin is refused (clients that send no Origin, such
// as test scripts, need only the token). Every request, page or bridge, must name the
// server by a loopback Host (127.0.0.1, localhost or [::1] with its port), against DNS
// rebinding. A frame is at most base::limits::kMaxFrameBytes long and nests at most
// kMaxJsonDepth levels; a frame beyond either is answered with a refusal (id null) and the
// connection stays open.
//
// Frames: request {"id":n,"command":"name","args":{…}}; answer {"id":n,"ok":true,"value":…}
// or {"id":n,"ok":false,"error":"text","code":"…"} (with "status" and "data" when the failure
// has them; see base/errors.h); event {"event":"name","payload":…}. A refused frame is
// answered with the code `invalid_arguments`.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace pluro {
class Core;
}

namespace pluro::host {

class ServeServer final : public QObject {
  Q_OBJECT
 public:
  explicit ServeServer(Core& core, QObject* parent = nullptr);
  ~ServeServer() override;

  // Listens on 127.0.0.1:port (0 = any free port). False with `error` set when it cannot.
  bool listen(quint16 port, QString* error);
  quint16 port() const;
  const QString& token() const { return token_; }
  // http://127.0.0.1:PORT/?token=T
  QString pageUrl() const;

 private:
  void onNewConnection();
  void onReadable(QTcpSocket* socket);
  void serveHttp(QTcpSocket* socket, const QByteArray& method, const QString& path);
  void onWebSocket();
  void onMessage(QWebSocket* socket, const QString& message);
  void broadcast(const QString& frame);

  Core& core_;
  QString token_;
  QTcpServer* http_;
  QWebSocketServer* sockets_;
  QList<QPointer<QWebSocket>> clients_;
  std::function<void()> unsubscribe_;
};

}  // namespace pluro::host
