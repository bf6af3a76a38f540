// pluro-server: the self-hostable sync service.
//   pluro-server --db FILE|postgresql://… [--db-connections N] [--port N] [--host ADDRESS]
//                [--tls-cert FILE --tls-key FILE] [--access-ttl SECONDS] [--page-size ROWS] [--trust-proxy]
//                [--max-connections N] [--connections-per-address N] [--workers N] [--quiet]
//                [--mail-poll-ms N] [--mail-allow-internal-hosts] [--mail-ca-file FILE]
// `--db` takes a SQLite file, or a PostgreSQL database by its address (`postgresql://` or
// `postgres://`, as libpq reads it); the service creates or updates the schema either way.
// `--db-connections` bounds the connections to PostgreSQL of this process (default 8).
// When it is listening it prints one line `PLURO_SERVER_URL=<address>` on standard output (with
// `--port 0` the address carries the port the system chose), then one line per answered request
// on standard error unless `--quiet`. The signing secret of access tokens is taken from the
// environment variable PLURO_SERVER_SECRET, or generated on first start and kept in the database.
// `--trust-proxy` takes a request's address from the X-Forwarded-For header its reverse proxy
// adds, for the per-address rate limits.
// Mail: the operator's relay ("Pluro's sending") is read from PLURO_MAIL_RELAY_HOST, _PORT
// (default 587), _SECURITY (ssl, starttls or none; default starttls), _USERNAME, _PASSWORD,
// _FROM_EMAIL (required with a host) and _FROM_NAME (default "Pluro"). `--mail-poll-ms` sets how
// often the outbox is looked at (default 15000); `--mail-allow-internal-hosts` lets accounts'
// own mail servers be on loopback or private addresses (a private deployment); `--mail-ca-file`
// adds trusted certificates for mail servers. SIGTERM or SIGINT: it stops accepting, answers the
// requests under way (10 seconds at most), then exits 0.
//
// Google sign-in (POST /desktop/auth/google) is offered once the service has an OAuth client:
// PLURO_GOOGLE_CLIENT_ID and PLURO_GOOGLE_CLIENT_SECRET in the environment (the secret is never
// taken from the command line, where other users could read it), or `--google-client-id`.
// `--google-token-url`, `--google-keys-url` and `--google-issuer` (repeatable) replace Google's
// token endpoint, published keys and accepted issuers, for another OpenID provider.
//
//   pluro-server feedback --db FILE|postgresql://… [--limit N] [--json]
// lists the newest feedback messages (50 unless --limit), newest first: time, kind, version,
// the sender's e-mail, then the text; with --json one JSON object per line.
//
// Attachments' files: kept on the local disk under `--files-dir` (default: the SQLite file's
// name with `.files` appended, or `pluro-files` in the working folder with PostgreSQL), or in
// an S3-compatible bucket with `--s3-bucket NAME --s3-endpoint URL [--s3-region R]
// [--s3-virtual-host]`, whose keys come from PLURO_S3_ACCESS_KEY and PLURO_S3_SECRET_KEY in
// the environment (never the command line, which other users can read). `--quota-mb N` sets
// each account's cloud space (default 1000 MB), `--max-file-mb N` the largest file (default
// 1000 MB). `--public-url URL` is the address clients reach the service by (behind a proxy);
// without it the local store's transfer addresses use the Host of the request that asked.
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "feedback/store.h"
#include "http_server.h"
#include "pg_storage.h"
#include "service.h"
#include "storage.h"

namespace {

void usage() {
  std::cerr << "usage: pluro-server --db FILE|postgresql://... [--db-connections N] [--port N] [--host ADDRESS]\n"
               "                    [--tls-cert FILE --tls-key FILE] [--access-ttl SECONDS] [--page-size ROWS]\n"
               "                    [--trust-proxy] [--max-connections N] [--connections-per-address N] [--workers N]\n"
               "                    [--quiet] [--google-client-id ID] [--google-token-url URL]\n"
               "                    [--google-keys-url URL] [--google-issuer ISSUER]...\n"
               "                    [--mail-poll-ms N] [--mail-allow-internal-hosts] [--mail-ca-file FILE]\n"
               "                    [--files-dir DIR] [--public-url URL] [--quota-mb N] [--max-file-mb N]\n"
               "                    [--s3-bucket NAME --s3-endpoint URL [--s3-region REGION] [--s3-virtual-host]]\n"
               "       pluro-server feedback --db FILE|postgresql://... [--limit N] [--json]\n";
}

std::string isoTime(std::int64_t ms) {
  const auto t = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// `pluro-server feedback …`: the operator's reading of what users sent.
int listFeedback(int argc, char** argv) {
  std::string db;
  int limit = 50;
  bool asJson = false;
  try {
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "--db") {
        db = value();
      } else if (arg == "--limit") {
        limit = std::stoi(value());
      } else if (arg == "--json") {
        asJson = true;
      } else {
        throw std::invalid_argument("unknown option " + arg);
      }
    }
    if (db.empty()) throw std::invalid_argument("--db is required");
    if (limit < 1 || limit > 100000) throw std::invalid_argument("--limit must be from 1 to 100000");
  } catch (const std::exception& error) {
    std::cerr << "pluro-server: " << error.what() << "\n";
    usage();
    return 2;
  }
  try {
    const auto store = pluro::server::openFeedbackStore(db);
    for (const auto& m : store->recent(limit)) {
      if (asJson) {
        std::cout << nlohmann::json{{"id", m.id},
                                    {"at", isoTime(m.createdAt)},
                                    {"kind", m.kind},
                                    {"appVersion", m.appVersion ? nlohmann::json(*m.appVersion) : nlohmann::json()},
                                    {"userId", m.userId},
                                    {"email", m.email},
                                    {"body", m.body}}
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << "\n";
      } else {
        std::cout << isoTime(m.createdAt) << "  " << m.kind << "  " << m.appVersion.value_or("-") << "  "
                  << (m.email.empty() ? "(cuenta eliminada)" : m.email) << "\n";
        std::string::size_type start = 0;
        while (start <= m.body.size()) {
          const auto end = m.body.find('\n', start);
          std::cout << "    " << m.body.substr(start, end == std::string::npos ? std::string::npos : end - start)
                    << "\n";
          if (end == std::string::npos) break;
          start = end + 1;
        }
        std::cout << "\n";
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "pluro-server: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The operator's relay, when PLURO_MAIL_RELAY_HOST names one.
std::optional<pluro::server::mail::Relay> relayFromEnvironment() {
  const std::string host = env("PLURO_MAIL_RELAY_HOST");
  if (host.empty()) return std::nullopt;
  pluro::server::mail::Relay relay;
  relay.server.host = host;
  relay.server.security = env("PLURO_MAIL_RELAY_SECURITY").empty() ? "starttls" : env("PLURO_MAIL_RELAY_SECURITY");
  if (relay.server.security != "ssl" && relay.server.security != "starttls" && relay.server.security != "none")
    throw std::invalid_argument("PLURO_MAIL_RELAY_SECURITY must be ssl, starttls or none");
  relay.server.port = env("PLURO_MAIL_RELAY_PORT").empty() ? (relay.server.security == "ssl" ? 465 : 587)
                                                           : std::stoi(env("PLURO_MAIL_RELAY_PORT"));
  if (relay.server.port < 1 || relay.server.port > 65535)
    throw std::invalid_argument("PLURO_MAIL_RELAY_PORT must be from 1 to 65535");
  relay.server.username = env("PLURO_MAIL_RELAY_USERNAME");
  relay.server.password = env("PLURO_MAIL_RELAY_PASSWORD");
  relay.server.internalAllowed = true;  // the operator's own server may well be next door
  relay.fromEmail = env("PLURO_MAIL_RELAY_FROM_EMAIL");
  if (!pluro::server::mail::plausibleAddress(relay.fromEmail))
    throw std::invalid_argument("PLURO_MAIL_RELAY_FROM_EMAIL must be an e-mail address");
  if (!env("PLURO_MAIL_RELAY_FROM_NAME").empty()) relay.fromName = env("PLURO_MAIL_RELAY_FROM_NAME");
  return relay;
}

bool isLoopback(const std::string& host) { return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "feedback") return listFeedback(argc, argv);
  std::string host = "127.0.0.1";
  std::string db;
  std::string tlsCert;
  std::string tlsKey;
  int port = 8787;
  int dbConnections = 8;
  pluro::server::ServiceOptions options;
  pluro::server::HttpLimits limits;
  bool quiet = false;
  bool customIssuers = false;
  if (const char* id = std::getenv("PLURO_GOOGLE_CLIENT_ID"); id && *id) options.google.clientId = id;
  if (const char* secret = std::getenv("PLURO_GOOGLE_CLIENT_SECRET"); secret && *secret)
    options.google.clientSecret = secret;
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
      } else if (arg == "--db-connections") {
        dbConnections = std::stoi(value());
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
      } else if (arg == "--max-connections") {
        limits.maxConnections = std::stoi(value());
      } else if (arg == "--connections-per-address") {
        limits.maxConnectionsPerAddress = std::stoi(value());
      } else if (arg == "--workers") {
        limits.workers = std::stoi(value());
      } else if (arg == "--google-client-id") {
        options.google.clientId = value();
      } else if (arg == "--google-token-url") {
        options.google.tokenEndpoint = value();
      } else if (arg == "--google-keys-url") {
        options.google.keysEndpoint = value();
      } else if (arg == "--google-issuer") {
        if (!customIssuers) options.google.issuers.clear();
        customIssuers = true;
        options.google.issuers.push_back(value());
      } else if (arg == "--mail-poll-ms") {
        options.mail.pollMs = std::stoll(value());
      } else if (arg == "--mail-allow-internal-hosts") {
        options.mail.allowInternalHosts = true;
      } else if (arg == "--mail-ca-file") {
        options.mail.caFile = value();
      } else if (arg == "--files-dir") {
        options.files.folder = value();
      } else if (arg == "--public-url") {
        options.files.publicUrl = value();
        while (!options.files.publicUrl.empty() && options.files.publicUrl.back() == '/')
          options.files.publicUrl.pop_back();
      } else if (arg == "--quota-mb") {
        options.files.quotaBytes = std::stoll(value()) * 1'000'000;
      } else if (arg == "--max-file-mb") {
        options.files.maxFileBytes = std::stoll(value()) * 1'000'000;
      } else if (arg == "--s3-bucket") {
        options.files.s3.bucket = value();
      } else if (arg == "--s3-endpoint") {
        options.files.s3.endpoint = value();
      } else if (arg == "--s3-region") {
        options.files.s3.region = value();
      } else if (arg == "--s3-virtual-host") {
        options.files.s3.pathStyle = false;
      } else if (arg == "--quiet") {
        quiet = true;
      } else if (arg == "--help" || arg == "-h") {
        usage();
        return 0;
      } else {
        throw std::invalid_argument("unknown option " + arg);
      }
    }
    if (db.empty()) throw std::invalid_argument("--db is required");
    if (dbConnections < 1 || dbConnections > 1000)
      throw std::invalid_argument("--db-connections must be from 1 to 1000");
    if (port < 0 || port > 65535) throw std::invalid_argument("--port must be between 0 and 65535");
    if (options.pageSize < 1) throw std::invalid_argument("--page-size must be at least 1");
    if (options.accessTtlMs < 1000) throw std::invalid_argument("--access-ttl must be at least 1 second");
    if (options.mail.pollMs < 10 || options.mail.pollMs > 3'600'000)
      throw std::invalid_argument("--mail-poll-ms must be from 10 to 3600000");
    if (tlsCert.empty() != tlsKey.empty()) throw std::invalid_argument("--tls-cert and --tls-key go together");
    if (limits.maxConnections < 1) throw std::invalid_argument("--max-connections must be at least 1");
    if (limits.maxConnectionsPerAddress < 0) throw std::invalid_argument("--connections-per-address must be 0 or more");
    if (options.files.quotaBytes < 0) throw std::invalid_argument("--quota-mb must be 0 or more");
    if (options.files.maxFileBytes < 1) throw std::invalid_argument("--max-file-mb must be at least 1");
    if (!options.files.s3.bucket.empty() && options.files.s3.endpoint.empty())
      throw std::invalid_argument("--s3-bucket needs --s3-endpoint");
    if (limits.workers < 0 || limits.workers > 256)
      throw std::invalid_argument("--workers must be from 0 (one per processor) to 256");
  } catch (const std::exception& error) {
    std::cerr << "pluro-server: " << error.what() << "\n";
    usage();
    return 2;
  }
  if (const char* secret = std::getenv("PLURO_SERVER_SECRET"); secret && *secret) options.secret = secret;
  try {
    options.mail.relay = relayFromEnvironment();
  } catch (const std::exception& error) {
    std::cerr << "pluro-server: " << error.what() << "\n";
    return 2;
  }
  if (const char* key = std::getenv("PLURO_S3_ACCESS_KEY")) options.files.s3.accessKey = key;
  if (const char* key = std::getenv("PLURO_S3_SECRET_KEY")) options.files.s3.secretKey = key;
  if (options.files.folder.empty()) {
    options.files.folder = pluro::server::isPostgresAddress(db) ? std::string("pluro-files") : db + ".files";
  }
  options.files.tls = !tlsCert.empty();

  // SIGINT and SIGTERM are waited for by the main thread; every other thread inherits the
  // blocked mask, so none of them is interrupted by one.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  pluro::server::raiseOpenFileLimit();

  try {
    if (!tlsCert.empty()) {
      // The certificate is checked before anything is created on disk.
      pluro::server::Metrics unused;
      pluro::server::HttpServer(unused).useTls(tlsCert, tlsKey);
    }
    auto storage = pluro::server::isPostgresAddress(db) ? pluro::server::openPostgresStorage(db, dbConnections)
                                                        : pluro::server::openSqliteStorage(db);
    const auto feedback = pluro::server::openFeedbackStore(db);
    options.feedback = feedback.get();
    options.mailStore = pluro::server::mail::openMailStore(db);
    options.fileLedger = pluro::server::files::openFileLedger(db);
    pluro::server::Service service(*storage, options);
    pluro::server::HttpServer server(service.metrics(), limits);
    if (!tlsCert.empty()) {
      server.useTls(tlsCert, tlsKey);
    } else if (!isLoopback(host)) {
      std::cerr << "pluro-server: serving plain HTTP on " << host
                << "; the desktop app only accepts https away from loopback: put a TLS reverse proxy in front "
                   "or pass --tls-cert and --tls-key\n";
    }
    if (!quiet) {
      server.setRequestLog([](const std::string& line) { std::fputs((line + "\n").c_str(), stderr); });
    }
    service.mount(server);
    const int bound = server.listen(host, port);
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::cout << "PLURO_SERVER_URL=" << (tlsCert.empty() ? "http://" : "https://") << shownHost << ":" << bound
              << std::endl;
    server.start();

    int received = 0;
    sigwait(&signals, &received);
    if (!quiet) std::cerr << "pluro-server: stopping\n";
    server.stop();
  } catch (const std::exception& error) {
    std::cerr << "pluro-server: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
