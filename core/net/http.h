#pragma once
// A small blocking HTTP client over libcurl for whole-body transfers: the request body is
// sent from memory and the answer's body is collected in memory. No time limit is set unless
// the request asks for one, so a large transfer over a slow link is never cut short by the
// client itself. Safe to call from several threads at once.

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pluro::net {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent when not empty, or always for PUT and POST
  // The whole transfer's limit (connecting, sending and reading the answer); 0 for none.
  long timeoutMs = 0;
  // The most bytes of the answer's body kept; a longer body breaks the transfer off
  // (HttpError with `answered` true). 0 for no limit.
  std::size_t maxBodyBytes = 0;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Why a transfer failed. `answered` tells whether a status line had arrived before the
// failure: false means the request could not be sent or nothing came back; true means the
// answer started and then broke off (its status and the part of the body read so far are
// in `partial`).
class HttpError : public std::runtime_error {
 public:
  HttpError(const std::string& description, bool answered, HttpResponse partial)
      : std::runtime_error(description), answered_(answered), partial_(std::move(partial)) {}
  bool answered() const { return answered_; }
  const HttpResponse& partial() const { return partial_; }

 private:
  bool answered_;
  HttpResponse partial_;
};

// Performs one request on a connection of its own. Any status is a response; only transport
// failures throw HttpError.
HttpResponse send(const HttpRequest& request);

// Requests that keep their connections open between calls, so a series of requests to one
// service pays the connection set-up (and the TLS handshake) once. Calls from several threads
// run at once, each on a connection of its own.
class HttpClient {
 public:
  HttpClient() = default;
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // As the free send().
  HttpResponse send(const HttpRequest& request);

 private:
  std::mutex mutex_;
  std::vector<void*> idle_;  // handles not in use, with their open connections
};

}  // namespace pluro::net
