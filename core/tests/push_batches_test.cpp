// A computer with more to upload than one push may carry, against the reference service: the
// sync goes up in several pushes, each below the service's body cap, and every row ends clean
// here and stored there.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "protocol/limits.h"
#include "store/database.h"
#include "sync_world.h"

namespace pluro::testing {
namespace {

constexpr const char* kSeedSpace = "00000000-0000-4000-8000-000000000001";

TEST(PushBatchesTest, NotesOfTenMegabytesGoUpInSeveralPushesAndEveryRowEndsCleanAndOnTheService) {
  LocalService service;
  ScratchFolder folder("pluro-push-batches-");
  Replica replica(folder.path() / "ana", service.address(), std::make_shared<base::ManualClock>(1773489600000));
  const std::string userId =
      replica.call("signUp", {{"email", "ana@example.com"}, {"password", "correct horse battery"}})["userId"];
  replica.call("syncNow");

  // Ten activities with the longest notes an activity may have: more than one batch holds.
  const std::string notes(protocol::limits::kMaxLongTextLength, 'n');
  for (int i = 0; i < 10; ++i) {
    const json task = replica.call(
        "addTask",
        {{"ownerId", ""}, {"spaceId", kSeedSpace}, {"text", "Larga " + std::to_string(i)}, {"tagIds", json::array()}});
    replica.call("updateTaskDetails", {{"id", task.at("id")}, {"notes", notes}});
  }
  std::atomic<int> pushes{0};
  service.onRequest([&](const std::string& path) {
    if (path == "/desktop/sync/push") ++pushes;
  });

  replica.call("syncNow");
  service.onRequest(nullptr);

  EXPECT_EQ(pushes.load(), 2);  // eight rows of 1 MB, then the other two
  store::Database db(replica.databasePath());
  EXPECT_EQ(store::asInt(db.queryOne("SELECT count(*) AS n FROM tasks WHERE sync_dirty = 1")->get("n")), 0);
  EXPECT_EQ(firstDifference(withoutReceived(syncedRows(replica.databasePath())), serviceRows(service.storage(), userId),
                            "computer", "service"),
            "");
}

}  // namespace
}  // namespace pluro::testing
