// A running sync service on 127.0.0.1 with a fresh database, and a small JSON client for it.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "service.h"
#include "storage.h"

namespace pluro::server::testing {

using json = nlohmann::json;

struct Reply {
  int status = 0;  // 0 = no answer at all
  json body;       // null for an empty body, the text itself when it is not JSON
};

struct Account {
  std::string userId;
  std::string email;
  std::string accessToken;
  std::string refreshToken;
  std::string deviceId;
};

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override;

  // Starts the service; `pageSize` sets the rows per pulled page.
  void start(int pageSize = 1000);

  Reply call(const std::string& method, const std::string& path, const json& body = nullptr,
             const std::string& token = "");
  Reply callRaw(const std::string& method, const std::string& path, const std::string& body,
                const std::string& token = "");

  // Registers a new account and answers its tokens.
  Account signUp(const std::string& email, const std::string& password = "correct horse");

  // Moves the service's clock forward.
  void advanceClock(std::int64_t ms) { clockOffset_ += ms; }

  std::filesystem::path dir_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<std::int64_t> clockOffset_{0};
};

}  // namespace pluro::server::testing
