// The service's routes against the protocol's endpoint table: each endpoint is either answered
// or known to be left to a later version of this service, and nothing is answered outside it
// but the operator's endpoints (/healthz, /metrics), which the app never calls, and the local
// file store's transfer routes (/files/{key}), reached only through the signed addresses the
// storage calls hand out; all of them stay out of the protocol.
#include <set>

#include "protocol/endpoints.h"
#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

using protocol::Endpoint;

class RoutesTest : public ServerFixture {};

TEST_F(RoutesTest, EveryEndpointOfTheProtocolIsAnsweredOrListedAsNotYetServed) {
  // The calls of features this service does not offer yet: the application copes with their
  // refusal. Serving one of them means taking it off this list.
  const std::set<Endpoint> notYetServed = {};
  const auto served = Service::servedEndpoints();
  const std::set<Endpoint> servedSet(served.begin(), served.end());
  EXPECT_EQ(servedSet.size(), served.size()) << "an endpoint is routed twice";
  const std::string id = "00000000-0000-4000-8000-000000000001";
  for (const auto& entry : protocol::endpoints()) {
    std::string path(entry.path);
    for (auto at = path.find('{'); at != std::string::npos; at = path.find('{')) {
      path.replace(at, path.find('}', at) - at + 1, id);
    }
    const std::string method(protocol::methodName(entry.method));
    SCOPED_TRACE(method + " " + path);
    const Reply reply = call(method, path, json::object());
    const bool routed = !(reply.status == 404 && reply.body.value("message", "") == "Ruta desconocida.");
    EXPECT_EQ(routed, servedSet.count(entry.id) == 1);
    EXPECT_NE(servedSet.count(entry.id) == 1, notYetServed.count(entry.id) == 1) << "served and listed, or neither";
  }
  EXPECT_EQ(call("GET", "/desktop/not-an-endpoint").status, 404);
}

TEST_F(RoutesTest, TheOperatorsEndpointsAreAnsweredAndAreNotPartOfTheProtocol) {
  for (const std::string path : {"/healthz", "/metrics"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(call("GET", path).status, 200);
    for (const auto& entry : protocol::endpoints()) EXPECT_NE(std::string(entry.path), path);
  }
}

}  // namespace
}  // namespace pluro::server::testing
