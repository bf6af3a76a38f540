// The browser sign-in: PKCE values, the loopback listener and the judging of the redirect;
// see google_sign_in.h for what a call guarantees. Here, not in host/platform/, because it
// is a protocol of its own that only uses the desktop's opener.
#include "signin/google_sign_in.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <limits>
#include <map>
#include <stdexcept>

#include "bridge/registry.h"

namespace pluro::host {

namespace {

using base::CommandError;

constexpr std::string_view kUnreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
static_assert(kUnreserved.size() == 66);

constexpr std::size_t kVerifierLength = 64;
constexpr std::size_t kStateLength = 32;
// A browser's request head is far smaller; anything bigger is not the redirect.
constexpr qsizetype kMaxRequestHead = qsizetype{64} * 1024;

const char* const kTimedOut = "Se agotó el tiempo de espera del inicio de sesión.";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each byte becomes the character with that code (values are ASCII in practice), written
// as UTF-8 so the result is always valid JSON text.
std::string bytesAsCharacters(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (unsigned char byte : bytes) {
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
    } else {
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

// The decoded value, or nothing when an escape is malformed.
std::optional<std::string> decodeValue(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < value.size()) {
      const int high = hexDigit(value[i + 1]);
      const int low = hexDigit(value[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      bytes.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      bytes.push_back(c);  // includes a "%" with fewer than two characters after it
    }
  }
  return bytesAsCharacters(bytes);
}

QByteArray answerPage(std::string_view heading, std::string_view message) {
  std::string body;
  body += "<!doctype html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  body += heading;
  body +=
      "</title>\n<style>\n"
      "body{font:16px/1.5 system-ui,sans-serif;display:grid;place-items:center;height:100vh;margin:0;"
      "background:#0b1120;color:#eef4ff}\n"
      ".box{text-align:center;max-width:22rem;padding:2rem}\n"
      "h1{font-size:1.2rem;margin:0 0 .5rem}\n"
      "p{color:#94a3b8;margin:0}\n"
      "</style>\n</head>\n<body>\n<div class=\"box\"><h1>";
  body += heading;
  body += "</h1><p>";
  body += message;
  body += "</p></div>\n</body>\n</html>\n";

  std::string response =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(body.size()) +
      "\r\n"
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n\r\n";
  return QByteArray::fromStdString(response + body);
}

// For everything that is not the redirect (the site icon and the like): no body, and by
// the rules of 204 no Content-Length either.
const QByteArray kNoContent = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

// Writes the whole answer before closing, so the browser sees the page even though the
// listener goes away right after.
void answerAndClose(QTcpSocket& socket, const QByteArray& answer) {
  socket.write(answer);
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
  }
  socket.disconnectFromHost();
}

// The request target (path and query) once the whole head has arrived; an empty text for a
// head that is complete but has no target.
std::optional<std::string> requestTarget(const QByteArray& received) {
  qsizetype headEnd = received.indexOf("\r\n\r\n");
  if (headEnd < 0) headEnd = received.indexOf("\n\n");
  if (headEnd < 0) return std::nullopt;
  qsizetype lineEnd = received.indexOf('\n');
  QByteArray line = received.left(lineEnd).trimmed();
  const QList<QByteArray> parts = line.split(' ');
  if (parts.size() < 2) return std::string();
  return parts[1].toStdString();
}

struct WaitResult {
  std::optional<std::string> code;  // set on success
  std::string failure;              // the text otherwise
};

// Judges the one redirect this call accepts.
WaitResult judgeRedirect(const std::string& target, const std::string& state) {
  if (auto error = param(target, "error")) {
    if (*error == "access_denied") return {std::nullopt, "Cancelaste el inicio de sesión."};
    return {std::nullopt, "Google devolvió un error: " + *error};
  }
  auto returnedState = param(target, "state");
  if (!returnedState || *returnedState != state)
    return {std::nullopt, "La respuesta de Google no coincide con la petición."};
  auto code = param(target, "code");
  if (!code) return {std::nullopt, "Google no devolvió el código."};
  return {std::move(*code), {}};
}

// Serves the listener until the redirect arrives, receiving fails or the deadline passes.
// Event driven, so a connection the browser opens and leaves idle (a speculative
// pre-connection) never holds up the one that carries the redirect. The event loop must
// have been created before the listener, so this thread has an event dispatcher when the
// listener registers its notifier.
WaitResult waitForRedirect(QEventLoop& loop, QTcpServer& server, const std::string& state,
                           const SignInDeadline& deadline) {
  WaitResult result;
  bool finished = false;
  std::map<QTcpSocket*, QByteArray> received;

  auto finish = [&](WaitResult outcome) {
    if (finished) return;
    finished = true;
    result = std::move(outcome);
    loop.quit();
  };

  auto onData = [&](QTcpSocket* socket) {
    if (finished) return;
    try {
      QByteArray& buffer = received[socket];
      buffer += socket->readAll();
      auto target = requestTarget(buffer);
      if (!target) {
        if (buffer.size() > kMaxRequestHead) socket->abort();
        return;
      }
      buffer.clear();
      if (target->find("code=") == std::string::npos && target->find("error=") == std::string::npos) {
        answerAndClose(*socket, kNoContent);
        return;
      }
      WaitResult outcome = judgeRedirect(*target, state);
      answerAndClose(*socket, outcome.code ? answerPage("Listo", "Ya puedes volver a Pluro.")
                                           : answerPage("No se completó", "Puedes cerrar esta pestaña."));
      finish(std::move(outcome));
    } catch (const std::exception& error) {
      finish({std::nullopt, std::string("Fallo interno: ") + error.what()});
    }
  };

  QObject::connect(&server, &QTcpServer::newConnection, &loop, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, &loop, [&onData, socket] { onData(socket); });
      QObject::connect(socket, &QTcpSocket::disconnected, &loop, [&received, socket] {
        received.erase(socket);
        socket->deleteLater();
      });
      if (socket->bytesAvailable() > 0) onData(socket);
    }
  });
  QObject::connect(&server, &QTcpServer::acceptError, &loop, [&](QAbstractSocket::SocketError) {
    finish({std::nullopt, "Error esperando la respuesta: " + server.errorString().toStdString()});
  });

  // Precise, and checked against the deadline itself: a coarse timer may fire up to 5 %
  // early, which over five minutes would cut the user short by seconds.
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  auto sleepFor = [&timer](std::chrono::milliseconds left) {
    timer.start(static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, std::numeric_limits<int>::max())));
  };
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    const auto left = deadline.remaining();
    if (left <= std::chrono::milliseconds::zero())
      finish({std::nullopt, kTimedOut});
    else
      sleepFor(left);
  });

  const auto left = deadline.remaining();
  if (left <= std::chrono::milliseconds::zero()) return {std::nullopt, kTimedOut};
  sleepFor(left);
  loop.exec();

  // Connections still open (idle or half-sent) end here, before the state their handlers
  // refer to goes away; only one redirect is ever accepted.
  for (QTcpSocket* socket : server.findChildren<QTcpSocket*>()) {
    socket->disconnect();
    socket->abort();
    delete socket;
  }
  return result;
}

}  // namespace

std::string randomUnreserved(std::size_t length) {
  // Only bytes below 198 (three times 66) are used, so every character is equally likely.
  constexpr unsigned kLimit = 3 * kUnreserved.size();
  std::string text;
  text.reserve(length);
  unsigned char bytes[64];
  while (text.size() < length) {
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no hay generador aleatorio seguro");
    for (unsigned char byte : bytes) {
      if (byte >= kLimit) continue;
      text.push_back(kUnreserved[byte % kUnreserved.size()]);
      if (text.size() == length) break;
    }
  }
  return text;
}

std::string codeChallenge(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("no se pudo calcular SHA-256");
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int encodedLength = EVP_EncodeBlock(encoded, digest, static_cast<int>(digestLength));
  std::string text;
  for (int i = 0; i < encodedLength; ++i) {
    const char c = static_cast<char>(encoded[i]);
    if (c == '=') break;
    text.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
  }
  return text;
}

std::optional<std::string> param(std::string_view address, std::string_view key) {
  const auto questionMark = address.find('?');
  if (questionMark == std::string_view::npos) return std::nullopt;
  const std::string_view query = address.substr(questionMark + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    start = end + 1;
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos || piece.substr(0, equals) != key) continue;
    if (auto value = decodeValue(piece.substr(equals + 1))) return value;
  }
  return std::nullopt;
}

std::chrono::milliseconds SteadyDeadline::remaining() const {
  const auto left = end_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return std::chrono::milliseconds::zero();
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

GoogleCallback googleSignIn(const std::string& clientId, Opener& opener, const std::string& authorizationEndpoint,
                            std::chrono::milliseconds wait) {
  return googleSignIn(clientId, opener, authorizationEndpoint, SteadyDeadline(wait));
}

GoogleCallback googleSignIn(const std::string& clientId, Opener& opener, const std::string& authorizationEndpoint,
                            const SignInDeadline& deadline) {
  if (QString::fromStdString(clientId).trimmed().isEmpty()) throw CommandError("Falta el ID de cliente de Google.");

  // Created first: it gives a worker thread the event dispatcher the listener needs.
  QEventLoop loop;
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0))
    throw CommandError("No se pudo abrir el servidor local: " + server.errorString().toStdString());
  // The server object closes the listener when it goes out of scope, on every way out.
  const quint16 port = server.serverPort();
  if (port == 0 || server.serverAddress().protocol() == QAbstractSocket::UnknownNetworkLayerProtocol)
    throw CommandError("El servidor local no tiene puerto");

  GoogleCallback callback;
  std::string state;
  try {
    callback.redirectUri = "http://127.0.0.1:" + std::to_string(port);
    callback.codeVerifier = randomUnreserved(kVerifierLength);
    state = randomUnreserved(kStateLength);
  } catch (const std::exception& error) {
    throw CommandError(std::string("Fallo interno: ") + error.what());
  }

  // The values need no escaping: the identifier is used as received and the rest are
  // drawn from the unreserved characters.
  std::string address = authorizationEndpoint;
  address += authorizationEndpoint.find('?') == std::string::npos ? '?' : '&';
  address += "client_id=" + clientId;
  address += "&redirect_uri=" + callback.redirectUri;
  address += "&response_type=code";
  address += "&scope=openid%20email%20profile";
  address += "&code_challenge=" + codeChallenge(callback.codeVerifier);
  address += "&code_challenge_method=S256";
  address += "&state=" + state;
  address += "&prompt=select_account";

  QString openError;
  if (!opener.openUrl(QUrl::fromEncoded(QByteArray::fromStdString(address)), &openError))
    throw CommandError("No se pudo abrir el navegador: " + openError.toStdString());

  WaitResult result;
  try {
    result = waitForRedirect(loop, server, state, deadline);
  } catch (const std::exception& error) {
    result = {std::nullopt, std::string("Fallo interno: ") + error.what()};
  } catch (...) {
    result = {std::nullopt, "Fallo interno: error desconocido"};
  }
  server.close();
  if (!result.code) throw CommandError(result.failure);
  callback.code = std::move(*result.code);
  return callback;
}

}  // namespace pluro::host
