// pluro-server: the self-hostable sync service.
//   pluro-server --db FILE [--port N] [--host ADDRESS] [--tls-cert FILE --tls-key FILE]
//                [--access-ttl SECONDS] [--page-size ROWS] [--trust-proxy]
// When it is listening it prints one line `PLURO_SERVER_URL=<address>` on standard output (with
// `--port 0` the address carries the port the system chose). The signing secret of access tokens
// is taken from the environment variable PLURO_SERVER_SECRET, or generated on first start and
// kept in the database. `--trust-proxy` takes a request's address from the X-Forwarded-For
// header its reverse proxy adds, for the per-address rate limits.
#include <httplib.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "service.h"
#include "storage.h"

namespace {

void usage() {
  std::cerr << "usage: pluro-server --db FILE [--port N] [--host ADDRESS] [--tls-cert FILE --tls-key FILE]\n"
               "                    [--access-ttl SECONDS] [--page-size ROWS] [--trust-proxy]\n";
}

bool isLoopback(const std::string& host) { return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  std::string db;
  std::string tlsCert;
  std::string tlsKey;
  int port = 8787;
  pluro::server::ServiceOptions options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "--port") {
        port = std::stoi(value());
      } else if (arg == "--host") {
        host = value();
      } else if (arg == "--db") {
        db = value();
      } else if (arg == "--tls-cert") {
        tlsCert = value();
      } else if (arg == "--tls-key") {
        tlsKey = value();
      } else if (arg == "--access-ttl") {
        options.accessTtlMs = std::stoll(value()) * 1000;
      } else if (arg == "--page-size") {
        options.pageSize = std::stoi(value());
      } else if (arg == "--trust-proxy") {
        options.trustProxy = true;
      } else if (arg == "--help" || arg == "-h") {
        usage();
        return 0;
      } else {
        throw std::invalid_argument("unknown option " + arg);
      }
    }
    if (db.empty()) throw std::invalid_argument("--db is required");
    if (port < 0 || port > 65535) throw std::invalid_argument("--port must be between 0 and 65535");
    if (options.pageSize < 1) throw std::invalid_argument("--page-size must be at least 1");
    if (options.accessTtlMs < 1000) throw std::invalid_argument("--access-ttl must be at least 1 second");
    if (tlsCert.empty() != tlsKey.empty()) throw std::invalid_argument("--tls-cert and --tls-key go together");
  } catch (const std::exception& error) {
    std::cerr << "pluro-server: " << error.what() << "\n";
    usage();
    return 2;
  }
  if (const char* secret = std::getenv("PLURO_SERVER_SECRET"); secret && *secret) options.secret = secret;

  // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread,
  // the server's pool included, inherits the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    // The certificate is checked before anything is created on disk.
    std::unique_ptr<httplib::Server> server;
    if (!tlsCert.empty()) {
      auto tls = std::make_unique<httplib::SSLServer>(tlsCert.c_str(), tlsKey.c_str());
      if (!tls->is_valid()) {
        std::cerr << "pluro-server: cannot load the TLS certificate or key\n";
        return 1;
      }
      server = std::move(tls);
    } else {
      server = std::make_unique<httplib::Server>();
      if (!isLoopback(host)) {
        std::cerr << "pluro-server: serving plain HTTP on " << host
                  << "; the desktop app only accepts https away from loopback: put a TLS reverse proxy in front "
                     "or pass --tls-cert and --tls-key\n";
      }
    }
    auto storage = pluro::server::openSqliteStorage(db);
    pluro::server::Service service(*storage, options);
    service.mount(*server);
    const int bound = port == 0 ? server->bind_to_any_port(host) : (server->bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
      std::cerr << "pluro-server: cannot listen on " << host << ":" << port << "\n";
      return 1;
    }
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::cout << "PLURO_SERVER_URL=" << (tlsCert.empty() ? "http://" : "https://") << shownHost << ":" << bound
              << std::endl;

    std::thread stopper([&] {
      int received = 0;
      sigwait(&signals, &received);
      server->stop();
    });
    server->listen_after_bind();
    // Wakes the stopper if the server ended on its own (the signal is blocked everywhere but there).
    kill(getpid(), SIGTERM);
    stopper.join();
  } catch (const std::exception& error) {
    std::cerr << "pluro-server: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
