/*
 * Builds a mail text and hands it to libcurl for one delivery attempt, reporting the outcome as a
 * SendResult instead of throwing for a failed delivery. send() checks the addresses and server
 * first, composes the text, then blocks while libcurl calls back into openSocket and readPayload.
 * Those callbacks share an Exchange on send()'s stack, which carries the text out and a refused
 * address back. The permanent flag separates failures worth retrying from the others.
 */
#include "mail/smtp.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

namespace pluro::server::mail {
namespace {

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

// A header's text: controls become spaces (no header can be injected through a title), and
// anything beyond ASCII is sent as an RFC 2047 encoded word.
std::string headerText(const std::string& raw) {
  std::string clean;
  bool ascii = true;
  for (const char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      clean += ' ';
    } else {
      clean += c;
      if (u >= 0x80) ascii = false;
    }
  }
  // Long ASCII text is encoded as well, because that path folds it; a single header line may not
  // exceed 998 characters.
  if (ascii && clean.size() <= 900) return clean;
  // Encoded words of at most 39 bytes (64 characters once encoded, under the 75 allowed), cut
  // on character boundaries and folded onto lines of their own.
  std::string out;
  std::size_t start = 0;
  while (start < clean.size()) {
    std::size_t end = std::min<std::size_t>(start + 39, clean.size());
    while (end < clean.size() && end > start && (static_cast<unsigned char>(clean[end]) & 0xC0) == 0x80) --end;
    // Readers drop the white space between neighbouring encoded words, so the fold adds no space
    // to the text.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(clean.substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

bool internalAddress(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    const std::uint32_t a = ntohl(in->sin_addr.s_addr);
    const auto in4 = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in4(0x00000000, 8) || in4(0x0A000000, 8) || in4(0x7F000000, 8) || in4(0xA9FE0000, 16) ||
           in4(0xAC100000, 12) || in4(0xC0A80000, 16) || in4(0x64400000, 10) || in4(0xC0000000, 24) ||
           in4(0xC6120000, 15) || a >= 0xE0000000;
  }
  if (address->sa_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(address);
    const unsigned char* b = in->sin6_addr.s6_addr;
    // An IPv4 address can arrive in IPv6 form, such as ::ffff:10.0.0.1. It is judged by its last
    // four bytes, or it would match none of the IPv6 ranges below.
    if (IN6_IS_ADDR_V4MAPPED(&in->sin6_addr)) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      std::memcpy(&v4.sin_addr, b + 12, 4);
      return internalAddress(reinterpret_cast<const sockaddr*>(&v4));
    }
    // The mask drops the lowest bit of the first byte, so both fc and fd, the unique local
    // addresses, match.
    return IN6_IS_ADDR_LOOPBACK(&in->sin6_addr) || IN6_IS_ADDR_UNSPECIFIED(&in->sin6_addr) ||
           IN6_IS_ADDR_LINKLOCAL(&in->sin6_addr) || IN6_IS_ADDR_MULTICAST(&in->sin6_addr) || (b[0] & 0xfe) == 0xfc;
  }
  // An address family not handled above counts as internal, so it is refused unless internal hosts
  // are allowed.
  return true;
}

struct Exchange {
  bool internalAllowed = false;
  bool refusedAddress = false;
  std::string payload;
  std::size_t sent = 0;
};

// libcurl calls this with the resolved address it is about to connect to. Checking here, not on
// the host name, also covers a public name that resolves to a private address. The flag lets
// send() tell a refusal from an ordinary connection failure.
curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* exchange = static_cast<Exchange*>(user);
  if (!exchange->internalAllowed && internalAddress(&address->addr)) {
    exchange->refusedAddress = true;
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

// Hands out the next piece of the payload, and 0 at its end, which libcurl takes as the end of the
// message. A 40-byte payload read with room for 16 goes out as 16, 16, 8, 0.
std::size_t readPayload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t room = size * count;
  const std::size_t left = exchange->payload.size() - exchange->sent;
  const std::size_t n = left < room ? left : room;
  std::memcpy(buffer, exchange->payload.data() + exchange->sent, n);
  exchange->sent += n;
  return n;
}

std::once_flag curlReady;

}  // namespace

// A plausibility test, not a full grammar: bytes above ASCII pass. Refusing controls matters
// because these addresses are pasted into header lines and the SMTP envelope, where a line break
// would start a new line. The shortest accepted form is like a@b.
bool plausibleAddress(const std::string& address) {
  if (address.size() < 3 || address.size() > 254) return false;
  const auto at = address.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size() || address.find('@', at + 1) != std::string::npos)
    return false;
  for (const char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '\\') return false;
  }
  return true;
}

// Addresses go in as given, so callers must check them first, as send() does. Names and subjects
// pass through headerText.
std::string compose(const Message& message, long long epochSeconds, const std::string& messageId) {
  char date[64];
  const auto t = static_cast<std::time_t>(epochSeconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &parts);
  // The sender's name as a quoted string (or encoded words): its commas, colons or at signs
  // never read as addresses.
  std::string from;
  if (!message.fromName.empty()) {
    std::string name = headerText(message.fromName);
    if (name.rfind("=?UTF-8?B?", 0) != 0) {
      std::string quoted = "\"";
      for (const char c : name) {
        // Quotes and backslashes are escaped so they cannot end the quoted string early: Ana "Bo"
        // becomes "Ana \"Bo\"".
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
      }
      name = quoted + "\"";
    }
    from = name + " ";
  }
  std::string text = "Date: " + std::string(date) + "\r\n";
  text += "From: " + from + "<" + message.fromEmail + ">\r\n";
  text += "To: <" + message.to + ">\r\n";
  text += "Subject: " + headerText(message.subject) + "\r\n";
  text += "Message-ID: <" + messageId + ">\r\n";
  text += "MIME-Version: 1.0\r\n";
  text += "Content-Type: text/plain; charset=UTF-8\r\n";
  text += "Content-Transfer-Encoding: base64\r\n";
  text += "Auto-Submitted: auto-generated\r\n\r\n";
  const std::string body = base64(message.body);
  // MIME allows 76 characters per base64 line. A 100-byte body encodes to 136 characters, giving
  // lines of 76 and 60; an empty body adds none.
  for (std::size_t i = 0; i < body.size(); i += 76) text += body.substr(i, 76) + "\r\n";
  return text;
}

SendResult send(const SmtpServer& server, const Message& message) {
  // libcurl's global setup must run once before any handle is made, even when several threads
  // send.
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  SendResult result;
  if (!plausibleAddress(message.fromEmail)) {
    result.error = "La dirección del remitente no es válida.";
    result.permanent = true;
    return result;
  }
  if (!plausibleAddress(message.to)) {
    result.error = "La dirección de destino no es válida.";
    result.permanent = true;
    return result;
  }
  // The host is pasted into a URL below, so characters that would change how the URL splits, such
  // as a slash or an at sign, are refused.
  if (server.host.empty() || server.host.find_first_of(" /?#@\r\n") != std::string::npos || server.port < 1 ||
      server.port > 65535) {
    result.error = "El servidor de correo no es válido.";
    result.permanent = true;
    return result;
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "No se pudo preparar el envío.";
    return result;
  }
  Exchange exchange;
  exchange.internalAllowed = server.internalAllowed;
  unsigned char random[12];
  randombytes_buf(random, sizeof random);
  std::string id;
  for (const unsigned char b : random) {
    static constexpr char kHex[] = "0123456789abcdef";
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  const auto domain = message.fromEmail.substr(message.fromEmail.find('@') + 1);
  exchange.payload = compose(message, static_cast<long long>(std::time(nullptr)), id + "@" + domain);

  const bool implicitTls = server.security == "ssl";
  // A colon means an IPv6 literal, which a URL needs in brackets: ::1 becomes [::1].
  const std::string host = server.host.find(':') != std::string::npos ? "[" + server.host + "]" : server.host;
  const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(server.port);
  const std::string from = "<" + message.fromEmail + ">";
  const std::string to = "<" + message.to + ">";
  curl_slist* recipients = curl_slist_append(nullptr, to.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // CURLUSESSL_ALL makes the transfer fail when TLS cannot be had, instead of going on
  // unencrypted. Any security value other than "none" gets it, so an unknown word does not fall
  // back to plain text.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, server.security == "none" ? CURLUSESSL_NONE : CURLUSESSL_ALL);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!server.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, server.caFile.c_str());
  // Without a username no credentials are set, which suits a relay that asks for no login.
  if (!server.username.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, server.username.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, server.password.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // Keeps libcurl from using signals for its timeouts, which a process with several threads must
  // avoid.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const CURLcode code = curl_easy_perform(curl);
  long reply = 0;
  // The reply code belongs to the handle, so it is read before cleanup. The recipient list is
  // freed only after the transfer because libcurl does not copy it.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);

  if (code == CURLE_OK) {
    result.ok = true;
    return result;
  }
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: result.error = "No se encontró el servidor de correo."; break;
    case CURLE_COULDNT_CONNECT:
      result.error = exchange.refusedAddress ? "Ese servidor de correo está en una red interna; no se puede usar."
                                             : "No se pudo conectar con el servidor de correo.";
      result.permanent = exchange.refusedAddress;
      break;
    case CURLE_OPERATION_TIMEDOUT: result.error = "El servidor de correo no respondió a tiempo."; break;
    case CURLE_LOGIN_DENIED:
      result.error = "El servidor de correo rechazó el usuario o la contraseña.";
      result.permanent = true;
      break;
    case CURLE_USE_SSL_FAILED: result.error = "El servidor de correo no ofrece STARTTLS."; break;
    case CURLE_PEER_FAILED_VERIFICATION:
      result.error = "El certificado del servidor de correo no es válido.";
      result.permanent = true;
      break;
    case CURLE_SSL_CONNECT_ERROR: result.error = "No se pudo establecer la conexión cifrada."; break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: result.error = "Se cortó la conexión con el servidor de correo."; break;
    default:
      // For codes not listed above, the server's last reply decides: 554 is permanent, while 451
      // stays open to a retry.
      if (reply >= 500 && reply < 600) {
        result.error = "El servidor de correo rechazó el mensaje (" + std::to_string(reply) + ").";
        result.permanent = true;
      } else {
        result.error = "No se pudo enviar el correo (" + std::string(curl_easy_strerror(code)) + ").";
      }
  }
  return result;
}

}  // namespace pluro::server::mail
