// The service's HTTP/1.1 server, plain or TLS. One event loop does every connection's reading and
// writing; the handlers run on a bounded pool of workers once a request has fully arrived, so a
// slow or idle client holds a socket and a few kilobytes, never a worker. Every client is bounded:
//   - a request's line and headers must arrive within `headDeadline` (for a connection's first
//     request counted from its start, TLS handshake included; for a kept-alive one from the
//     request's first byte), and at most `maxHeadBytes` of them;
//   - its body within `bodyGrace` plus its length at `bodyMinBytesPerSecond`, and at most
//     `maxBodyBytes` of it (413 at once when the announced length is over), but for streamed
//     routes (routeStreamed), whose sink judges the announced length;
//   - an answer must be taken within `writeGrace` plus its length at the same rate;
//   - a kept-alive connection waiting for its next request is closed after `idleTimeout`;
//   - at most `maxConnectionsPerAddress` connections from one IPv4 address or IPv6 /64, and at
//     most `maxConnections` in all: a connection beyond either is closed as soon as it is accepted;
//   - at most `maxQueued` requests wait for a worker; the next is answered 503 at once.
// A connection cut by a deadline is closed without an answer. Every answer the server makes
// itself (unknown route, method, body too large, malformed request, busy) is a JSON object with
// a Spanish `message`, like the service's own refusals.
#pragma once

#include <httplib.h>
#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metrics.h"
#include "protocol/limits.h"

namespace pluro::server {

struct HttpLimits {
  std::chrono::milliseconds headDeadline{10'000};
  std::chrono::milliseconds idleTimeout{30'000};
  std::chrono::milliseconds bodyGrace{10'000};
  std::chrono::milliseconds writeGrace{10'000};
  std::size_t bodyMinBytesPerSecond = 32 * std::size_t{1024};
  std::size_t maxHeadBytes = 16 * std::size_t{1024};
  // The largest body any call may carry: a push, the largest of them (each call checks its own).
  std::size_t maxBodyBytes = protocol::limits::kMaxPushBytes;
  int maxConnections = 10'000;        // further capped by the process's limit of open files
  int maxConnectionsPerAddress = 64;  // 0: no cap (behind a reverse proxy every client is one address)
  int workers = 0;                    // 0: one per processor, from 2 to 16
  int maxQueued = 1024;
  // At shutdown, how long the requests already under way get to be answered.
  std::chrono::milliseconds drainTimeout{10'000};
};

// A request body taken piece by piece as it arrives instead of held whole (file uploads): the
// server never holds more of it than one read's worth. Its pieces are handed over on the event
// loop, so a sink does quick work only (appending to a file).
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Takes the next piece of the body; false ends the transfer, answered 507 (no room to keep it).
  virtual bool write(const char* data, std::size_t size) = 0;
};

class HttpServer {
 public:
  // Runs on a worker with the request fully read. Request and Response are plain data here:
  // method, path (percent-decoded), params (the query's), headers, body, remote_addr and
  // remote_port, and `matches` (the route pattern's groups) are filled; a Response left at
  // status -1 answers 200.
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // `metrics` receives the requests by route and status, their latency and the connections'
  // fates; it must outlive the server.
  explicit HttpServer(Metrics& metrics, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Answers `method` on paths that `pattern` (a regular expression) matches whole, tried in the
  // order routes were added. `name` stands for the route in logs and metrics (e.g. the path
  // with `{space}`), so that they never carry a path's values.
  void route(const std::string& method, const std::string& pattern, const std::string& name, Handler handler);
  // A route whose body is streamed. `open` runs on the event loop as soon as the head has
  // arrived (path, params, headers, matches filled; no body): it answers the sink that takes
  // the body, or nothing with its refusal in the response, which is then sent without reading
  // the body. The body must announce its length (411 otherwise) and is due within the same
  // deadlines as any; `maxBodyBytes` does not apply, the sink judges the length. `handler`
  // runs on a worker once the whole body went into the sink.
  using SinkOpener = std::function<std::unique_ptr<BodySink>(const httplib::Request& head, httplib::Response& refusal)>;
  using StreamedHandler = std::function<void(const httplib::Request&, BodySink&, httplib::Response&)>;
  void routeStreamed(const std::string& method, const std::string& pattern, const std::string& name, SinkOpener open,
                     StreamedHandler handler);
  // A route that may answer with a file, sent as it is read from disk rather than loaded: a
  // handler that sets `file` to a path (and leaves the status at 200) has that file sent as
  // the body with the response's headers; a file that cannot be opened answers 404.
  using FileHandler = std::function<void(const httplib::Request&, httplib::Response&, std::string& file)>;
  void routeFile(const std::string& method, const std::string& pattern, const std::string& name, FileHandler handler);
  // HTTPS with a PEM certificate chain and key; throws std::runtime_error when they cannot be
  // loaded. Before listen().
  void useTls(const std::string& certFile, const std::string& keyFile);
  // One line per answered request, on the event loop's thread: UTC time, address, method, route
  // name, status and milliseconds from the request's arrival to its answer. Never the path's
  // values, the query, a header or the body. Empty: no log.
  void setRequestLog(std::function<void(const std::string& line)> log);
  // Called on the worker with every routed request just before its handler (tests).
  void setObserver(std::function<void(const httplib::Request&)> observer);

  // Listens on host:port (0: a port the system chooses) and answers the port; throws
  // std::runtime_error when it cannot.
  int listen(const std::string& host, int port);
  // Serves on threads of its own until stop().
  void start();
  // Stops accepting and closes the connections that wait for a request; the requests under way
  // are answered (with `Connection: close`) within the drain timeout, then every connection is
  // closed and the threads are joined. Idempotent; not from a handler.
  void stop();
  // The event loop's thread and the workers, while the server runs (to measure its processor time).
  std::vector<pthread_t> threads() const;

  struct Impl;  // the server's state, known only to its source (its connections reach it too)

 private:
  std::unique_ptr<Impl> impl_;
};

// Raises this process's soft limit of open files to its hard limit, so that the server can hold
// as many connections as the system lets it; answers the limit now in force.
long raiseOpenFileLimit();

}  // namespace pluro::server
