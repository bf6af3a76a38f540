/*
 * Checks that declaring a command as a read or a write decides how it uses the database. The
 * fixture declares three probe commands on a core that is already built, and the tests call them
 * by name through the fixture. A write must run as one transaction that holds the write lock and
 * lets its events out only after the commit, while a read leaves the lock free. The last test
 * builds its own core and inspects the registered declarations without calling any.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/command_set.h"
#include "store/database.h"
#include "work_fixture.h"

using namespace pluro;
using json = nlohmann::json;

namespace {

// Commands declared the way the host or a later domain would: after the core was built.
class StoreLane : public pluro::testing::WorkFixture {
 protected:
  StoreLane() {
    bridge::CommandSet commands(core_.registry(), core_.clock());
    // Inserts a space, announces it, then fails when asked to.
    commands.write("lateWrite", {bridge::required("fail", bridge::ArgType::Boolean)}, bridge::shape::boolean(),
                   [this](const bridge::Call& call) {
                     // The row goes in before the possible throw, so only a rollback can make it
                     // disappear. Its fixed id is the one lateSpaceStored looks for.
                     db().execute(
                         "INSERT INTO spaces (id, owner_id, name, position, created_at) VALUES "
                         "('00000000-0000-4000-8000-00006c617465', '', 'Late', 9, 1)");
                     core_.events().publish("activity-change", {{"tipo", "varias"}});
                     if (call.args.at("fail").get<bool>()) throw base::CommandError("Falló a medias");
                     return json(true);
                   });
    // Whether another connection can take the write lock while the command runs.
    auto otherWriterCanStart = [this](const bridge::Call&) {
      // A deferred SQLite transaction takes no lock until a statement runs, so the command's
      // connection uses the database before the other one tries.
      db().query("SELECT count(*) FROM spaces");
      store::Database other(dir_.file("mirel.db"));
      try {
        // BEGIN IMMEDIATE asks for the write lock at once; a plain BEGIN would succeed even while
        // another connection held it.
        other.exec("BEGIN IMMEDIATE");
        other.exec("ROLLBACK");
        return json(true);
      } catch (const store::DatabaseError&) {
        return json(false);
      }
    };
    commands.read("probeRead", {}, bridge::shape::boolean(), otherWriterCanStart);
    commands.write("probeWrite", {}, bridge::shape::boolean(), otherWriterCanStart);
  }

  bool lateSpaceStored() {
    return db().queryOne("SELECT 1 FROM spaces WHERE id = '00000000-0000-4000-8000-00006c617465'").has_value();
  }
};

}  // namespace

TEST_F(StoreLane, ACommandDeclaredAfterStartUpIsOneTransactionWhoseEventsFollowTheCommit) {
  EXPECT_EQ(refused("lateWrite", {{"fail", true}}), "Falló a medias");
  EXPECT_FALSE(lateSpaceStored());
  EXPECT_TRUE(events_.empty());

  EXPECT_EQ(call("lateWrite", {{"fail", false}}), true);
  EXPECT_TRUE(lateSpaceStored());
  // Exactly one event: the failed call's event was dropped, not kept back and delivered with this
  // commit.
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0]["name"], "activity-change");
}

TEST_F(StoreLane, ReadsLeaveTheWriteLockFreeForAnotherConnectionAndWritesHoldIt) {
  call("listSpaces");  // the store is open and migrated before the probes
  // Both probes run the same function, so the different answers come from the declared access
  // alone.
  EXPECT_EQ(call("probeRead"), true);
  EXPECT_EQ(call("probeWrite"), false);
}

TEST(CommandContract, EveryCoreCommandSaysWhetherItReadsOrWritesAndTakesNow) {
  pluro::testing::TempDir dir;
  Core core({dir.file("mirel.db"), std::make_shared<base::ManualClock>(pluro::testing::kTestNow)});
  // Reads that must never take the write lock, and writes that must.
  const std::vector<std::pair<const char*, bridge::Access>> cases = {
      {"listSpaces", bridge::Access::Read},       {"listSpaceTasks", bridge::Access::Read},
      {"countPending", bridge::Access::Read},     {"listTrash", bridge::Access::Read},
      {"exportBackup", bridge::Access::Read},     {"sessionsByDay", bridge::Access::Read},
      {"addTask", bridge::Access::Write},         {"toggleTaskDone", bridge::Access::Write},
      {"importBackup", bridge::Access::Write},    {"purgeExpired", bridge::Access::Write},
      {"rescheduleTasks", bridge::Access::Write}, {"createSpace", bridge::Access::Write},
  };
  for (const auto& [name, access] : cases) {
    const bridge::Command* command = core.registry().find(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->access, access) << name;
  }
  for (const bridge::Command* command : core.registry().commands()) {
    if (command->lane != bridge::Lane::Store) continue;
    // An argument called "now" counts only when it is optional, so callers may leave it out.
    const bool takesNow = std::any_of(command->args.begin(), command->args.end(),
                                      [](const bridge::Arg& arg) { return arg.name == "now" && !arg.required; });
    EXPECT_TRUE(takesNow) << command->name;
  }
}
