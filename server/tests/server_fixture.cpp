/*
 * Runs the service inside the test's own process and talks to it over real HTTP. start builds a
 * chain in which later objects use earlier ones: database, storage, options, service, server;
 * TearDown takes it apart from the server back. signUp goes through call and call through callRaw,
 * which needs the port that start stored.
 */
#include "server_fixture.h"

#include <chrono>

#include "crypto.h"

namespace pluro::server::testing {

void ServerFixture::start(int pageSize, HttpLimits limits) {
  // dir_ keeps its path after TearDown, so a test that calls TearDown and start again gets the
  // same folder, emptied.
  if (dir_.empty()) dir_ = std::filesystem::temp_directory_path() / ("pluro-server-test-" + randomToken());
  std::filesystem::create_directories(dir_);
  if (!database_) database_ = std::make_unique<TestDatabase>(dir_);
  storage_ = database_->open();
  ServiceOptions options;
  options.pageSize = pageSize;
  options.lightPasswordHashing = true;
  // Reads the offset at each call, so advanceClock acts on a running service; the offset is atomic
  // because server threads may read it meanwhile.
  options.clock = [this] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() +
           clockOffset_.load();
  };
  feedback_ = openFeedbackStore(database_->address());
  options.feedback = feedback_.get();
  options.files.folder = (dir_ / "files").string();
  options.fileLedger = files::openFileLedger(database_->address());
  // Runs after the fixture's own settings, so a suite can replace them, and before the service is
  // built from them.
  configure(options);
  service_ = std::make_unique<Service>(*storage_, options);
  server_ = std::make_unique<HttpServer>(service_->metrics(), limits);
  service_->mount(*server_);
  // Port 0 lets the system pick a free port.
  port_ = server_->listen("127.0.0.1", 0);
  server_->start();
}

void ServerFixture::TearDown() {
  // The server stops before the service its routes call is destroyed.
  if (server_) server_->stop();
  server_.reset();
  service_.reset();
  feedback_.reset();
  storage_.reset();
  database_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

Reply ServerFixture::callRaw(const std::string& method, const std::string& path, const std::string& body,
                             const std::string& token, const httplib::Headers& extraHeaders) {
  httplib::Client client("127.0.0.1", port_);
  httplib::Headers headers = extraHeaders;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  const httplib::Result result = [&] {
    if (method == "GET") return client.Get(path, headers);
    if (method == "POST") return client.Post(path, headers, body, "application/json");
    if (method == "DELETE") return client.Delete(path, headers, body, "application/json");
    return client.Put(path, headers, body, "application/json");
  }();
  Reply reply;
  // No answer leaves status at 0.
  if (!result) return reply;
  reply.status = result->status;
  reply.headers = result->headers;
  if (!result->body.empty()) {
    // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
    reply.body = json::parse(result->body, nullptr, false);
    if (reply.body.is_discarded()) reply.body = result->body;
  }
  return reply;
}

Reply ServerFixture::call(const std::string& method, const std::string& path, const json& body,
                          const std::string& token) {
  return callRaw(method, path, body.is_null() ? std::string() : body.dump(), token);
}

Account ServerFixture::signUp(const std::string& email, const std::string& password) {
  const Reply reply = call("POST", "/desktop/auth/register",
                           {{"email", email}, {"password", password}, {"deviceName", "Pluro (Test)"}});
  // A fatal assertion needs a void function, so a failure is recorded here and an empty account
  // returned.
  EXPECT_EQ(reply.status, 201) << reply.body.dump();
  if (reply.status != 201) return {};
  return Account{reply.body["user"]["id"], reply.body["user"]["email"], reply.body["accessToken"],
                 reply.body["refreshToken"], reply.body["device"]["id"]};
}

}  // namespace pluro::server::testing
