// The HTTP layer under hostile or careless clients: slow and idle connections do not keep others
// waiting and are closed by their deadlines, one address cannot take more than its share, a body
// that trickles in is cut off, an oversized body is refused whole; and the operator's endpoints
// (/healthz, /metrics) report what happened.

#include <memory>
#include <vector>

#include "http_server.h"
#include "raw_client.h"
#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSpace = "00000000-0000-4000-8000-000000000001";

json space(const std::string& id) {
  return {{"id", id},         {"owner_id", ""},     {"name", "Personal"}, {"position", 0},        {"icon", nullptr},
          {"color", nullptr}, {"created_at", 1000}, {"updated_at", 2000}, {"deleted_at", nullptr}};
}

// The value of one series in a /metrics text (`name{labels}` exactly as written), -1 when absent.
double metric(const std::string& text, const std::string& series) {
  const std::string prefix = series + " ";
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return -1;
}

class HttpLimitsTest : public ServerFixture {
 protected:
  void SetUp() override {}  // each test starts the service with the limits it is about

  std::string metrics() { return callRaw("GET", "/metrics", "").body.get<std::string>(); }

  static std::string head(const std::string& method, const std::string& path, const std::string& extra = "") {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
  }
};

TEST_F(HttpLimitsTest, APullIsAnsweredAtOnceWhileAThousandSlowAndIdleConnectionsAreOpenAndTheSlowOnesAreClosed) {
  if (raiseOpenFileLimit() < 2600) GTEST_SKIP() << "the test needs some 2,600 open files";
  HttpLimits limits;
  limits.headDeadline = 2s;
  limits.maxConnectionsPerAddress = 16;
  start(1000, limits);
  const Account ana = signUp("ana@example.com");

  // 500 connections each sending a request head a byte at a time, 10 from each of 50 addresses;
  // 500 kept-alive connections that were answered once and now wait, from 50 other addresses.
  const std::string trickle = head("GET", "/desktop/sync/pull?since=0", "X-Padding: " + std::string(64, 'a') + "\r\n");
  std::vector<std::unique_ptr<RawClient>> slow;
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 500; ++i) {
    slow.push_back(std::make_unique<RawClient>(port_, "127.0.1." + std::to_string(1 + i / 10)));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->send(trickle.substr(0, 1)));
  }
  for (int i = 0; i < 500; ++i) {
    idle.push_back(std::make_unique<RawClient>(port_, "127.0.2." + std::to_string(1 + i / 10)));
    ASSERT_TRUE(idle.back()->send(head("GET", "/healthz")));
    ASSERT_EQ(RawClient::statusOf(idle.back()->readAnswer()), 200);
  }
  for (auto& client : slow) client->send(trickle.substr(1, 1));

  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(1s);
  client.set_read_timeout(1s);  // a generous bound: the pull itself takes a few milliseconds
  const auto pull = client.Get("/desktop/sync/pull?since=0", {{"Authorization", "Bearer " + ana.accessToken}});
  ASSERT_TRUE(pull) << "no answer within a second";
  EXPECT_EQ(pull->status, 200);

  // The slow ones keep sending a byte now and then, and are closed by their head deadline all the same.
  std::size_t sent = 2;
  const auto giveUp = std::chrono::steady_clock::now() + limits.headDeadline + 5s;
  std::vector<bool> closed(slow.size(), false);
  std::size_t closedCount = 0;
  while (closedCount < slow.size() && std::chrono::steady_clock::now() < giveUp) {
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (closed[i]) continue;
      if (slow[i]->closedWithin(0ms) || !slow[i]->send(trickle.substr(sent % trickle.size(), 1))) {
        closed[i] = true;
        ++closedCount;
      }
    }
    ++sent;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(closedCount, slow.size()) << "slow connections outlived their head deadline";

  // The idle ones are still served on the connection they kept.
  for (std::size_t i = 0; i < idle.size(); i += 50) {
    ASSERT_TRUE(idle[i]->send(head("GET", "/healthz")));
    EXPECT_EQ(RawClient::statusOf(idle[i]->readAnswer()), 200) << "idle connection " << i;
  }
  const std::string text = metrics();
  EXPECT_EQ(metric(text, R"(pluro_http_connections_timed_out_total{reason="head_deadline"})"), 500);
  EXPECT_EQ(metric(text, R"(pluro_http_connections_timed_out_total{reason="idle"})"), 0);
}

TEST_F(HttpLimitsTest, ConnectionsBeyondTheCapOfAnAddressAreClosedAtOnceWhileItsOpenOnesAndOtherAddressesWork) {
  HttpLimits limits;
  limits.maxConnectionsPerAddress = 3;
  start(1000, limits);
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawClient>(port_, "127.0.0.5"));

  RawClient fourth(port_, "127.0.0.5");
  EXPECT_TRUE(fourth.closedWithin(2s)) << "the fourth connection of one address was kept";
  RawClient neighbour(port_, "127.0.0.6");
  ASSERT_TRUE(neighbour.send(head("GET", "/healthz")));
  EXPECT_EQ(RawClient::statusOf(neighbour.readAnswer()), 200);
  for (auto& client : held) {
    ASSERT_TRUE(client->send(head("GET", "/healthz")));
    EXPECT_EQ(RawClient::statusOf(client->readAnswer()), 200);
  }

  // A connection that ends gives its place back.
  held.pop_back();
  std::this_thread::sleep_for(200ms);
  RawClient again(port_, "127.0.0.5");
  ASSERT_TRUE(again.send(head("GET", "/healthz")));
  EXPECT_EQ(RawClient::statusOf(again.readAnswer()), 200);
  EXPECT_EQ(metric(metrics(), R"(pluro_http_connections_refused_total{reason="per_address"})"), 1);
}

TEST_F(HttpLimitsTest, ABodySentTooSlowlyIsCutOffAndNeverHandled) {
  HttpLimits limits;
  limits.bodyGrace = 500ms;
  limits.bodyMinBytesPerSecond = 64 * 1024;  // 64 KiB are due 1.5 s after the head
  start(1000, limits);
  const Account ana = signUp("ana@example.com");

  RawClient client(port_);
  ASSERT_TRUE(client.send(head(
      "POST", "/desktop/sync/push",
      "Authorization: Bearer " + ana.accessToken + "\r\nContent-Type: application/json\r\nContent-Length: 65536\r\n")));
  const std::string body = R"({"changes":{"spaces":[)" + space(kSpace).dump() + "]}}" + std::string(65536, ' ');
  bool cut = false;
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  for (std::size_t i = 0; !cut && i < body.size() && std::chrono::steady_clock::now() < giveUp; i += 100) {
    cut = !client.send(body.substr(i, 100)) || client.closedWithin(100ms);
  }
  EXPECT_TRUE(cut) << "a body at 1 KiB/s was read to its end";

  EXPECT_EQ(metric(metrics(), R"(pluro_http_connections_timed_out_total{reason="body_deadline"})"), 1);
  EXPECT_EQ(metric(metrics(), "pluro_sync_pushes_total"), 0);
  const Reply pull = call("GET", "/desktop/sync/pull?since=0", nullptr, ana.accessToken);
  EXPECT_EQ(pull.body["changes"], json::object()) << "the cut push was stored";
}

TEST_F(HttpLimitsTest, ABodyOverTheLimitIsRefusedWith413WhetherAnnouncedOrChunkedAndNothingIsStored) {
  HttpLimits limits;
  limits.maxBodyBytes = 64 * 1024;
  start(1000, limits);
  const Account ana = signUp("ana@example.com");
  // A valid push of one space, padded with white space to the size wanted.
  const auto padded = [](std::size_t size) {
    std::string text = json{{"changes", {{"spaces", json::array({space(kSpace)})}}}}.dump();
    text.append(size - text.size(), ' ');
    return text;
  };

  struct Case {
    const char* what;
    std::size_t size;
    bool chunked;
  };
  for (const Case& c : {Case{"announced, over", 64 * 1024 + 1, false}, Case{"chunked, over", 200 * 1024, true}}) {
    SCOPED_TRACE(c.what);
    httplib::Client client("127.0.0.1", port_);
    const httplib::Headers auth = {{"Authorization", "Bearer " + ana.accessToken}};
    const std::string body = padded(c.size);
    const auto reply =
        c.chunked ? client.Post(
                        "/desktop/sync/push", auth,
                        [&](std::size_t offset, httplib::DataSink& sink) {
                          if (offset < body.size()) {
                            sink.write(body.data() + offset, std::min<std::size_t>(8192, body.size() - offset));
                          } else {
                            sink.done();
                          }
                          return true;
                        },
                        "application/json")
                  : client.Post("/desktop/sync/push", auth, body, "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
    EXPECT_EQ(json::parse(reply->body, nullptr, false).value("message", ""),
              "El cuerpo de la petición es demasiado grande.");
  }
  EXPECT_EQ(call("GET", "/desktop/sync/pull?since=0", nullptr, ana.accessToken).body["changes"], json::object());

  // At the limit exactly, the same push is taken.
  EXPECT_EQ(callRaw("POST", "/desktop/sync/push", padded(64 * 1024), ana.accessToken).status, 200);
  EXPECT_EQ(call("GET", "/desktop/sync/pull?since=0", nullptr, ana.accessToken).body["changes"]["spaces"].size(), 1U);
}

class OperationsTest : public ServerFixture {
 protected:
  std::string metrics() {
    const Reply reply = callRaw("GET", "/metrics", "");
    EXPECT_EQ(reply.status, 200);
    return reply.body.is_string() ? reply.body.get<std::string>() : std::string();
  }
};

TEST_F(OperationsTest, MetricsCountThePushesTheirRowsAndEveryRequestByRouteAndStatus) {
  const Account ana = signUp("ana@example.com");
  for (int i = 0; i < 3; ++i) {
    json row = space(uid("space-" + std::to_string(i)));
    const Reply reply = call("POST", "/desktop/sync/push", {{"changes", {{"spaces", {row}}}}}, ana.accessToken);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
  }
  EXPECT_EQ(call("POST", "/desktop/sync/push", {{"changes", json::object()}}).status, 401);  // no token
  const std::string member = uid("not-a-space");
  EXPECT_EQ(call("GET", "/desktop/spaces/" + member + "/members", nullptr, ana.accessToken).status, 200);
  EXPECT_EQ(call("GET", "/desktop/nowhere/" + member).status, 404);

  const std::string text = metrics();
  EXPECT_EQ(metric(text, "pluro_sync_pushes_total"), 3);
  EXPECT_EQ(metric(text, R"(pluro_sync_rows_pushed_total{status="ok"})"), 3);
  EXPECT_EQ(metric(text, R"(pluro_http_requests_total{method="POST",route="/desktop/sync/push",status="200"})"), 3);
  EXPECT_EQ(metric(text, R"(pluro_http_requests_total{method="POST",route="/desktop/sync/push",status="401"})"), 1);
  EXPECT_EQ(metric(text, R"(pluro_http_requests_total{method="POST",route="/desktop/auth/register",status="201"})"), 1);
  EXPECT_EQ(metric(text, R"(pluro_http_request_duration_seconds_count{method="POST",route="/desktop/sync/push"})"), 4);
  EXPECT_EQ(
      metric(text, R"(pluro_http_request_duration_seconds_bucket{method="POST",route="/desktop/sync/push",le="+Inf"})"),
      4);
  EXPECT_EQ(metric(text, R"(pluro_http_requests_total{method="GET",route="unknown",status="404"})"), 1);
  // Routes are named by their pattern: no id of a path reaches the metrics.
  EXPECT_EQ(
      metric(text, R"(pluro_http_requests_total{method="GET",route="/desktop/spaces/{space}/members",status="200"})"),
      1);
  EXPECT_EQ(text.find(member), std::string::npos);
  EXPECT_NE(text.find("# TYPE pluro_http_request_duration_seconds histogram\n"), std::string::npos);
}

TEST_F(OperationsTest, HealthAnswers200WhileTheDatabaseAnswersAnd503WhenItFails) {
  const Reply healthy = call("GET", "/healthz");
  EXPECT_EQ(healthy.status, 200);
  EXPECT_EQ(healthy.body["status"], "ok");

  // Another connection takes the service's settings away: the database no longer answers it.
  database_->execute("DROP TABLE settings");
  const Reply failing = call("GET", "/healthz");
  EXPECT_EQ(failing.status, 503);
  EXPECT_EQ(failing.body["status"], "unavailable");
}

}  // namespace
}  // namespace pluro::server::testing
