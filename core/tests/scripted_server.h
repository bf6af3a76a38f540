#pragma once
// A scripted HTTP service on 127.0.0.1 for the client and sync tests: every request is
// recorded and answered by the test's own handler. Also an in-memory credential store.

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/credential_store.h"

namespace pluro::testing {

struct Recorded {
  std::string method;
  std::string path;                            // without the query
  std::string query;                           // "since=0&owner=…", as sent
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  int remotePort = 0;  // the client's side of the connection

  nlohmann::json json() const { return body.empty() ? nlohmann::json() : nlohmann::json::parse(body); }
  std::string param(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body = "{}";
  static Reply json(const nlohmann::json& value, int status = 200) { return {status, value.dump()}; }
};

class ScriptedServer {
 public:
  using Script = std::function<Reply(const Recorded&)>;

  ScriptedServer();
  ~ScriptedServer();

  void script(Script script);
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Recorded> requests();
  std::vector<Recorded> requestsTo(const std::string& path);
  void clear();

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  Script script_;
  std::vector<Recorded> requests_;
};

class MemoryCredentialStore : public CredentialStore {
 public:
  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> items_;
};

}  // namespace pluro::testing
