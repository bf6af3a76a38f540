/*
 * Accepts TCP connections on one plain listener, peeks at the request head, and then either
 * answers with a file of the interface or hands the unread socket to a WebSocket server that does
 * no listening of its own. Each WebSocket message becomes a dispatcher call whose answer goes back
 * to the socket it came from, while core events go to all connected clients. Answers and events
 * are posted to the application's thread before a socket is touched. listen must succeed before
 * pageUrl and the Host check have a real port to work with.
 */
#include "bridge/serve_server.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include "base/json_parse.h"
#include "base/limits.h"
#include "core.h"
#include "window/ui_resources.h"

namespace pluro::host {

namespace {

constexpr int kMaxHeaderBytes = 16 * 1024;
// Frames up to the limit are parsed; larger ones up to twice the limit are answered with a
// refusal; beyond that the WebSocket layer closes the connection before holding the frame.
constexpr qint64 kMaxFrameBytes = static_cast<qint64>(base::limits::kMaxFrameBytes);

// Draws 32 hexadecimal digits from the system generator, 4 bits each, which makes 128 random bits.
// The digits need no escaping in the query of pageUrl.
QString randomToken() {
  static const char digits[] = "0123456789abcdef";
  QString token;
  auto* generator = QRandomGenerator::system();
  for (int i = 0; i < 32; ++i) token += QChar(digits[generator->bounded(16)]);
  return token;
}

struct RequestHead {
  QByteArray method;
  QString target;
  QMap<QByteArray, QByteArray> headers;  // lower-case names
};

// Splits on '\n' and trims, which also drops the '\r' of each line end. A request line with fewer
// than two parts leaves method and target empty, and a repeated header keeps its last value
// because insert replaces.
RequestHead parseHead(const QByteArray& head) {
  RequestHead request;
  const auto lines = head.split('\n');
  if (lines.isEmpty()) return request;
  const auto parts = lines[0].trimmed().split(' ');
  if (parts.size() >= 2) {
    request.method = parts[0];
    request.target = QString::fromUtf8(parts[1]);
  }
  for (int i = 1; i < lines.size(); ++i) {
    // The first colon divides name from value: in "Host: localhost:8080" it is at 4, so the port
    // stays in the value. A line without a colon (-1) or with an empty name (0) is skipped.
    int colon = lines[i].indexOf(':');
    if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
  }
  return request;
}

// Whether a Host header names this server by a loopback name: 127.0.0.1, localhost or
// [::1], with the server's port. Any other name means the page was reached through a name
// that someone else's DNS points here (DNS rebinding), so the request is refused even with
// the token.
bool loopbackHost(const QByteArray& host, quint16 port) {
  const QByteArray suffix = ":" + QByteArray::number(port);
  for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (host.compare(QByteArray(name) + suffix, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// Content-Length is the body's size even when the body is left out, since a HEAD answer announces
// what GET would send. disconnectFromHost waits for the written bytes to go out before it closes.
void respond(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& type, const QByteArray& body,
             bool includeBody = true) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
  out += "Content-Type: " + type + "\r\n";
  out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
  if (includeBody) out += body;
  socket->write(out);
  socket->disconnectFromHost();
}

}  // namespace

ServeServer::ServeServer(Core& core, QObject* parent)
    : QObject(parent),
      core_(core),
      token_(randomToken()),
      http_(new QTcpServer(this)),
      sockets_(new QWebSocketServer(QStringLiteral("pluro"), QWebSocketServer::NonSecureMode, this)) {
  connect(http_, &QTcpServer::newConnection, this, &ServeServer::onNewConnection);
  connect(sockets_, &QWebSocketServer::newConnection, this, &ServeServer::onWebSocket);
  QPointer<ServeServer> self(this);
  // The frame is built once, as text, and broadcast then walks clients_ on the application's
  // thread, whichever thread raised the event.
  unsubscribe_ = core_.events().subscribe([self](const std::string& name, const nlohmann::json& payload) {
    QString frame = QString::fromStdString(nlohmann::json({{"event", name}, {"payload", payload}})
                                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    QMetaObject::invokeMethod(
        qApp,
        [self, frame] {
          if (self) self->broadcast(frame);
        },
        Qt::QueuedConnection);
  });
}

ServeServer::~ServeServer() {
  if (unsubscribe_) unsubscribe_();
}

bool ServeServer::listen(quint16 port, QString* error) {
  if (http_->listen(QHostAddress::LocalHost, port)) return true;
  if (error) *error = http_->errorString();
  return false;
}

quint16 ServeServer::port() const { return http_->serverPort(); }

QString ServeServer::pageUrl() const { return QStringLiteral("http://127.0.0.1:%1/?token=%2").arg(port()).arg(token_); }

void ServeServer::onNewConnection() {
  // One newConnection signal can stand for several waiting sockets, so the queue is emptied.
  while (QTcpSocket* socket = http_->nextPendingConnection()) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
  }
}

// Reads the request head without consuming it, so that a WebSocket upgrade can be handed
// whole to the WebSocket server.
void ServeServer::onReadable(QTcpSocket* socket) {
  // The extra byte tells a full buffer from an oversized head: 16384 bytes without the blank line
  // keep waiting for more, 16385 get a 431.
  const QByteArray available = socket->peek(kMaxHeaderBytes + 1);
  int end = available.indexOf("\r\n\r\n");
  if (end < 0) {
    if (available.size() > kMaxHeaderBytes) respond(socket, 431, "Request Header Fields Too Large", "text/plain", "");
    return;
  }
  // The head is complete, so bytes that arrive later must not start this decision again for the
  // same socket.
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  RequestHead request = parseHead(available.left(end));
  QUrl url(request.target);
  const QString path = url.path();
  if (!loopbackHost(request.headers.value("host"), port())) {
    respond(socket, 421, "Misdirected Request", "text/plain", "Misdirected Request");
    return;
  }

  if (path == "/bridge") {
    const bool upgrade = request.headers.value("upgrade").toLower() == "websocket";
    const bool tokenOk = QUrlQuery(url).queryItemValue("token") == token_;
    const QByteArray origin = request.headers.value("origin");
    const QByteArray ownOrigin = "http://127.0.0.1:" + QByteArray::number(port());
    const QByteArray ownLocalhost = "http://localhost:" + QByteArray::number(port());
    // The browser reports the origin under the name the page was opened with, so both spellings of
    // this server are accepted.
    const bool originOk = origin.isEmpty() || origin == ownOrigin || origin == ownLocalhost;
    if (!upgrade) {
      respond(socket, 400, "Bad Request", "text/plain", "WebSocket expected");
    } else if (!tokenOk || !originOk) {
      respond(socket, 403, "Forbidden", "text/plain", "Forbidden");
    } else {
      // The WebSocket server takes the socket over. The deleteLater set in onNewConnection is
      // undone so that the socket is not also deleted from here, and clearing the parent stops
      // http_ from destroying it.
      disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      socket->setParent(nullptr);
      sockets_->handleConnection(socket);
    }
    return;
  }
  // Peeking left the request in the buffer. Its method and path are already extracted, so the rest
  // is thrown away.
  socket->readAll();
  serveHttp(socket, request.method, path);
}

// HEAD gets the status and headers of the matching GET, without the body; other methods are
// refused before the path is looked up.
void ServeServer::serveHttp(QTcpSocket* socket, const QByteArray& method, const QString& path) {
  if (method != "GET" && method != "HEAD") {
    respond(socket, 405, "Method Not Allowed", "text/plain", "Method Not Allowed");
    return;
  }
  auto file = uiFile(path);
  if (!file) {
    respond(socket, 404, "Not Found", "text/plain", "Not Found", method == "GET");
    return;
  }
  respond(socket, 200, "OK", file->mimeType, file->contents, method == "GET");
}

void ServeServer::onWebSocket() {
  while (QWebSocket* socket = sockets_->nextPendingConnection()) {
    // As a child of this object the socket is destroyed with it. One that disconnects earlier
    // leaves clients_ first and is deleted later, because its own signal is still being delivered.
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(2 * kMaxFrameBytes);
    clients_.append(socket);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& message) { onMessage(socket, message); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
      clients_.removeAll(socket);
      socket->deleteLater();
    });
  }
}

void ServeServer::onMessage(QWebSocket* socket, const QString& message) {
  const std::string text = message.toStdString();
  auto parsed = base::parseBounded(text, base::limits::kMaxFrameBytes);
  nlohmann::json frame = parsed.value ? std::move(*parsed.value) : nlohmann::json(nullptr);
  // The id is echoed back as it came, whatever its JSON type, so the client can pair answers with
  // requests; it is null when the frame could not be parsed or has none.
  nlohmann::json id = frame.is_object() && frame.contains("id") ? frame["id"] : nlohmann::json(nullptr);
  QPointer<QWebSocket> target(socket);
  // Refusals and command answers share this path. The client may leave while its command runs, and
  // then the text is dropped.
  auto done = [target, id](const bridge::Answer& answer) {
    QString text = QString::fromStdString(answer.serialize(&id));
    QMetaObject::invokeMethod(
        qApp,
        [target, text] {
          if (target) target->sendTextMessage(text);
        },
        Qt::QueuedConnection);
  };
  if (!parsed.value && parsed.problem == base::JsonProblem::TooLarge) {
    done(bridge::Answer::failure(
        "Mensaje demasiado grande: el máximo es de " + std::to_string(base::limits::kMaxFrameBytes) + " bytes",
        base::failure::kInvalidArguments));
    return;
  }
  if (!parsed.value && parsed.problem == base::JsonProblem::TooDeep) {
    done(bridge::Answer::failure(
        "Mensaje no válido: anida más de " + std::to_string(base::limits::kMaxJsonDepth) + " niveles",
        base::failure::kInvalidArguments));
    return;
  }
  // A syntax error has no branch of its own: it left frame null, which is not an object, so it is
  // refused here.
  if (!frame.is_object() || !frame.contains("command") || !frame["command"].is_string()) {
    done(bridge::Answer::failure("Mensaje no válido: se esperaba {\"id\", \"command\", \"args\"}",
                                 base::failure::kInvalidArguments));
    return;
  }
  // Missing args become an empty object; args that are present go to the dispatcher unchanged,
  // whatever their type.
  nlohmann::json args = frame.contains("args") ? frame["args"] : nlohmann::json::object();
  core_.dispatcher().dispatch(frame["command"].get<std::string>(), std::move(args), std::move(done));
}

void ServeServer::broadcast(const QString& frame) {
  for (const auto& client : clients_) {
    if (client) client->sendTextMessage(frame);
  }
}

}  // namespace pluro::host
