// The HTTP side of the sync service: accounts and tokens, the per-owner change streams, and the
// sharing reads and invitations. Every answer is JSON; every failure is a JSON object with a
// Spanish `message`, the shape the desktop client reads.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypto.h"
#include "http_server.h"
#include "metrics.h"
#include "protocol/endpoints.h"
#include "storage.h"
#include "tables.h"

namespace pluro::server {

struct ServiceOptions {
  std::int64_t accessTtlMs = 15LL * 60 * 1000;                // access tokens are short-lived
  std::int64_t refreshTtlMs = 60LL * 24 * 60 * 60 * 1000;     // a refresh token unused for 60 days expires
  std::int64_t deletionGraceMs = 30LL * 24 * 60 * 60 * 1000;  // a deleted account stays restorable this long
  std::int64_t restoreTtlMs = 15LL * 60 * 1000;               // a restore token offered at sign-in lasts this long
  int pageSize = 1000;                                        // rows per pulled page
  std::string secret;  // signing secret; empty = the one kept in the database (generated on first start)
  std::function<std::int64_t()> clock;  // epoch ms; empty = the system clock
  bool lightPasswordHashing = false;    // tests only: the cheapest Argon2id cost
};

class Service {
 public:
  Service(Storage& storage, ServiceOptions options);
  // Registers every route of the protocol this service answers on `server`, and the operator's
  // two: `GET /healthz` (200 while the database answers, 503 otherwise) and `GET /metrics` (the
  // registry below, Prometheus text format).
  void mount(HttpServer& server);
  // The endpoints of the protocol this service answers; the others answer 404.
  static std::vector<protocol::Endpoint> servedEndpoints();
  // What `GET /metrics` shows; the HTTP server and any handler record into it.
  Metrics& metrics() { return metrics_; }

 private:
  using Handler = void (Service::*)(const httplib::Request&, httplib::Response&);
  static const std::vector<std::pair<protocol::Endpoint, Handler>>& routes();

  struct Caller {
    std::string userId;
    std::string deviceId;
  };

  std::int64_t now() const;
  // The caller of a request with a valid access token. An account pending deletion is refused the
  // way its refresh is, so other computers learn of the deletion at their next call, unless
  // `allowPending` (the deletion itself, to answer that it already happened).
  std::optional<Caller> authenticate(const httplib::Request& req, httplib::Response& res, bool allowPending = false);
  // Erases every account whose restore period is over. Runs at start and before each sign-in,
  // registration, renewal and restore, so an erased account is never seen again.
  void purgeDueAccounts();
  nlohmann::json issueSession(const User& user, const std::string& deviceId, const std::string& family);
  nlohmann::json authAnswer(const User& user, const std::string& deviceId);
  nlohmann::json person(const std::string& userId);

  void registerAccount(const httplib::Request& req, httplib::Response& res);
  void login(const httplib::Request& req, httplib::Response& res);
  void refresh(const httplib::Request& req, httplib::Response& res);
  void logout(const httplib::Request& req, httplib::Response& res);
  void passwordStatus(const httplib::Request& req, httplib::Response& res);
  void changePassword(const httplib::Request& req, httplib::Response& res);
  void restore(const httplib::Request& req, httplib::Response& res);
  void deleteAccount(const httplib::Request& req, httplib::Response& res);

  void health(const httplib::Request& req, httplib::Response& res);
  // Counts a push answered 200: the push, and its rows by the status each got.
  void countPush(const httplib::Response& res);

  void push(const httplib::Request& req, httplib::Response& res);
  void pull(const httplib::Request& req, httplib::Response& res);
  void shared(const httplib::Request& req, httplib::Response& res);

  void sharedByMe(const httplib::Request& req, httplib::Response& res);
  void members(const httplib::Request& req, httplib::Response& res);
  void invite(const httplib::Request& req, httplib::Response& res);
  void receivedInvites(const httplib::Request& req, httplib::Response& res);
  void acceptInvite(const httplib::Request& req, httplib::Response& res);
  void rejectInvite(const httplib::Request& req, httplib::Response& res);
  void answerInvite(const httplib::Request& req, httplib::Response& res, bool accept);
  void withdrawInvite(const httplib::Request& req, httplib::Response& res);
  void removeMember(const httplib::Request& req, httplib::Response& res);

  nlohmann::json pushRow(const Caller& caller, const Table& table, const nlohmann::json& row);
  void resequence(const std::string& ownerId, const std::vector<std::pair<std::string, std::string>>& keys);

  Storage& storage_;
  ServiceOptions options_;
  Metrics metrics_;
  std::unique_ptr<TokenSigner> signer_;
  std::string dummyHash_;  // checked for unknown e-mails, so a login takes as long either way
};

}  // namespace pluro::server
