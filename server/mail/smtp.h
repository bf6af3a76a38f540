// Sending one message through an SMTP server with libcurl: implicit TLS (`ssl`), STARTTLS
// required (`starttls`) or plain (`none`), the server's certificate always verified when TLS is
// used. Bounded in time (connect 10 s, whole exchange 30 s). Unless the server is the operator's
// own, connections to loopback, private, link-local and other internal addresses are refused, so
// an account cannot make the service reach into the network it runs in.
#pragma once

#include <optional>
#include <string>

namespace pluro::server::mail {

struct SmtpServer {
  std::string host;
  int port = 587;
  std::string security = "starttls";
  std::string username;
  std::string password;
  bool internalAllowed = false;  // the operator's relay, or a test
  std::string caFile;            // extra trusted certificates (tests); empty = the system's
};

struct Message {
  std::string fromName;
  std::string fromEmail;
  std::string to;
  std::string subject;
  std::string body;  // plain text, UTF-8
};

struct SendResult {
  bool ok = false;
  std::string error;       // Spanish, for the user; never carries the password
  bool permanent = false;  // retrying would not help (refused login, refused address)
};

// Whether `address` may head or receive a message: one `@`, no spaces, controls or angle brackets.
bool plausibleAddress(const std::string& address);

SendResult send(const SmtpServer& server, const Message& message);

// The RFC 5322 text of a message (headers and base64 body), exposed for the tests of its
// encoding.
std::string compose(const Message& message, long long epochSeconds, const std::string& messageId);

}  // namespace pluro::server::mail
