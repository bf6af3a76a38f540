/*
 * Runs a real HTTP server on its own thread and lets the test steer it from outside. The handler
 * turns each request into a Recorded, stores it and sends back what the current script returns.
 * Test and server threads share script_ and requests_ under mutex_, which is why the readers
 * return copies.
 */
#include "scripted_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace pluro::testing {

// Finds the first part that starts with name= and returns its value as sent, without
// percent-decoding. A missing name and an empty value both give an empty string.
std::string Recorded::param(const std::string& name) const {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string part = query.substr(start, end - start);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    start = end + 1;
  }
  return {};
}

ScriptedServer::ScriptedServer() {
  auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    Recorded recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    const auto at = request.target.find('?');
    if (at != std::string::npos) recorded.query = request.target.substr(at + 1);
    for (const auto& [name, value] : request.headers) {
      std::string lowered = name;
      std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
      recorded.headers[lowered] = value;
    }
    recorded.body = request.body;
    recorded.remotePort = request.remote_port;
    Script script;
    {
      // The lock ends before the script runs, so a script may block while another request is
      // recorded and answered.
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
      script = script_;
    }
    Reply reply = script ? script(recorded) : Reply{404, "{}"};
    response.status = reply.status;
    if (reply.status != 204) response.set_content(reply.body, "application/json");
  };
  server_.Get(".*", handle);
  server_.Post(".*", handle);
  server_.Put(".*", handle);
  server_.Delete(".*", handle);
  port_ = server_.bind_to_any_port("127.0.0.1");
  // The port is already bound, but the constructor waits for the loop to run, so that stop() has
  // something to end.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedServer::~ScriptedServer() {
  server_.stop();
  // Joined before the members go, since a handler still uses the mutex and the list.
  if (thread_.joinable()) thread_.join();
}

void ScriptedServer::script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<Recorded> ScriptedServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<Recorded> ScriptedServer::requestsTo(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::vector<Recorded> out;
  for (const auto& r : requests_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void ScriptedServer::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

std::optional<std::string> MemoryCredentialStore::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(key);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::set(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  items_[key] = value;
}

void MemoryCredentialStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  items_.erase(key);
}

}  // namespace pluro::testing
