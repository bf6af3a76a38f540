// A running sync service on 127.0.0.1 with a fresh database, and a small JSON client for it.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "http_server.h"
#include "service.h"
#include "storage.h"
#include "test_storage.h"

namespace pluro::server::testing {

using json = nlohmann::json;

// A fixed UUID named by a short label (1 to 16 bytes), so that a test writes `uid("t1")` where
// the service takes only ids in UUID form. The label's bytes are the leading hexadecimal digits.
inline std::string uid(std::string_view label) {
  if (label.empty() || label.size() > 16) {
    throw std::invalid_argument("uid label of 1 to 16 bytes: " + std::string(label));
  }
  static constexpr const char* kHex = "0123456789abcdef";
  std::string digits;
  for (const char c : label) {
    digits += kHex[static_cast<unsigned char>(c) >> 4];
    digits += kHex[static_cast<unsigned char>(c) & 0xF];
  }
  digits.resize(32, '0');
  return digits.substr(0, 8) + '-' + digits.substr(8, 4) + '-' + digits.substr(12, 4) + '-' + digits.substr(16, 4) +
         '-' + digits.substr(20);
}

struct Reply {
  int status = 0;  // 0 = no answer at all
  json body;       // null for an empty body, the text itself when it is not JSON
  httplib::Headers headers;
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

  // Starts the service; `pageSize` sets the rows per pulled page, `limits` bound its clients.
  // The database is a fresh one of the run's back end (test_storage.h); a SQLite file goes in
  // `dir_`, a fresh folder unless the test chose one.
  void start(int pageSize = 1000, HttpLimits limits = {});
  // A suite's own settings of the service, applied over the fixture's.
  virtual void configure(ServiceOptions&) {}

  Reply call(const std::string& method, const std::string& path, const json& body = nullptr,
             const std::string& token = "");
  Reply callRaw(const std::string& method, const std::string& path, const std::string& body,
                const std::string& token = "", const httplib::Headers& extraHeaders = {});

  // Registers a new account and answers its tokens.
  Account signUp(const std::string& email, const std::string& password = "correct horse");

  // Moves the service's clock forward.
  void advanceClock(std::int64_t ms) { clockOffset_ += ms; }

  std::filesystem::path dir_;
  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<FeedbackStore> feedback_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
  std::atomic<std::int64_t> clockOffset_{0};
};

}  // namespace pluro::server::testing
