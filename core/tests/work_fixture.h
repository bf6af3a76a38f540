#pragma once
// A core on a temporary database with a manual clock, driven through its registry the way
// the interface drives it, recording the events it publishes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core.h"
#include "test_support.h"

namespace pluro::testing {

class WorkFixture : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  WorkFixture()
      : clock_(std::make_shared<base::ManualClock>(kTestNow)),
        zone_(std::make_shared<TestTimeZone>("UTC")),
        core_(CoreOptions{dir_.file("mirel.db"), clock_, [](const std::string&) {}, zone_}) {
    core_.events().subscribe([this](const std::string& name, const json& payload) {
      events_.push_back({{"name", name}, {"payload", payload}});
    });
  }

  // Calls a command and expects success; the answer's value.
  json call(const std::string& name, json args = json::object()) {
    auto answer = core_.dispatcher().call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    return answer.valueJson();
  }
  // Calls a command and expects a failure; its text.
  std::string refused(const std::string& name, json args) {
    auto answer = core_.dispatcher().call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << name << " was accepted: " << answer.value.dump();
    return answer.error;
  }

  store::Database& db() { return core_.store().db(); }
  std::int64_t now() const { return clock_->nowMs(); }
  void advance(std::int64_t ms) { clock_->advance(ms); }
  // The core's calendar follows this zone from now on (UTC until a test says otherwise).
  void useTimeZone(const std::string& name) { zone_->use(name); }

  // A row of a table as JSON-ish text values, for compact checks.
  std::optional<store::Row> row(const std::string& table, const std::string& id) {
    return db().queryOne("SELECT * FROM " + table + " WHERE id = ?", {id});
  }
  std::int64_t integer(const store::Row& r, const char* column) { return store::asInt(r.get(column)).value_or(-1); }
  bool isNull(const store::Row& r, const char* column) { return store::isNull(r.get(column)); }

  // All rows of a table as "id:deleted_at" for quick comparisons, in the order of their ids;
  // an id made by `uid()` shows as its label.
  std::vector<std::string> deletedAt(const std::string& table) {
    std::vector<std::string> out;
    for (const auto& r : db().query("SELECT id, deleted_at FROM " + table + " ORDER BY id")) {
      out.push_back(label(store::asText(r.get("id")).value_or("")) + ":" +
                    (store::isNull(r.get("deleted_at")) ? "live" : std::to_string(integer(r, "deleted_at"))));
    }
    return out;
  }

  static constexpr const char* kSeed = "00000000-0000-4000-8000-000000000001";
  static constexpr const char* kInicio = "00000000-0000-4000-8000-000000000010";
  static constexpr const char* kEnProceso = "00000000-0000-4000-8000-000000000011";
  static constexpr const char* kFinalizada = "00000000-0000-4000-8000-000000000012";

  TempDir dir_;
  std::shared_ptr<base::ManualClock> clock_;
  std::shared_ptr<TestTimeZone> zone_;
  Core core_;
  std::vector<json> events_;
};

}  // namespace pluro::testing
