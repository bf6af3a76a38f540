// The SQLite storage reads beside its one writer: a pull is answered while a push's transaction is
// still open, and sees only what was committed; inside the transaction the rows it wrote are
// seen; a transaction that fails leaves neither its rows nor the stream positions it took.
#include <chrono>
#include <future>
#include <stdexcept>

#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

using namespace std::chrono_literals;

// Far beyond any answer on a loaded machine, yet a test that would hang ends.
constexpr auto kDeadline = 30s;

json space(const std::string& id, const std::string& name) {
  return {{"id", id},         {"owner_id", ""},     {"name", name},       {"position", 0},        {"icon", nullptr},
          {"color", nullptr}, {"created_at", 1000}, {"updated_at", 2000}, {"deleted_at", nullptr}};
}

class ParallelReadsTest : public ServerFixture {
 protected:
  // The spaces of the caller's own stream after `since`, by name, with their positions.
  std::vector<std::pair<std::string, std::int64_t>> pulledSpaces(const Account& who, std::int64_t since = 0) {
    const Reply page = call("GET", "/desktop/sync/pull?since=" + std::to_string(since), nullptr, who.accessToken);
    EXPECT_EQ(page.status, 200) << page.body.dump();
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& row : page.body["changes"].value("spaces", json::array())) {
      out.emplace_back(row["name"], row["server_seq"]);
    }
    return out;
  }

  // Stores a space in the owner's stream the way a push does, inside the current transaction.
  void storeSpace(const Account& who, const std::string& label, const std::string& name) {
    StoredRow row;
    row.ownerId = who.userId;
    row.table = "spaces";
    row.rowKey = uid(label);
    row.seq = storage_->nextSeq(who.userId);
    row.spaceId = uid(label);
    row.updatedAt = 2000;
    row.data = space(uid(label), name).dump();
    storage_->upsertRow(row);
  }
};

TEST_F(ParallelReadsTest, APullIsAnsweredWhileAPushTransactionIsOpenAndSeesOnlyWhatWasCommitted) {
  const Account ana = signUp("ana@example.com");
  ASSERT_EQ(
      call("POST", "/desktop/sync/push", {{"changes", {{"spaces", {space(uid("home"), "Casa")}}}}}, ana.accessToken)
          .status,
      200);

  std::promise<void> opened;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::optional<StoredRow> seenInside;
  auto writer = std::async(std::launch::async, [&] {
    storage_->transaction([&] {
      storeSpace(ana, "work", "Trabajo");
      seenInside = storage_->row(ana.userId, "spaces", uid("work"));
      opened.set_value();
      released.wait_for(kDeadline);
    });
  });
  opened.get_future().wait();

  // Pulls of two accounts and a sign-in's lookup, all while the transaction holds the writer.
  auto pull = std::async(std::launch::async, [&] { return pulledSpaces(ana); });
  auto lookup = std::async(std::launch::async, [&] { return storage_->userByEmail("ana@example.com"); });
  const bool answered =
      pull.wait_for(kDeadline) == std::future_status::ready && lookup.wait_for(kDeadline) == std::future_status::ready;
  release.set_value();
  writer.get();
  ASSERT_TRUE(answered) << "a read waited for the open transaction";

  EXPECT_EQ(pull.get(), (std::vector<std::pair<std::string, std::int64_t>>{{"Casa", 1}}));
  ASSERT_TRUE(lookup.get().has_value());
  // The transaction saw its own row, and once committed everyone does.
  ASSERT_TRUE(seenInside.has_value());
  EXPECT_EQ(seenInside->seq, 2);
  EXPECT_EQ(pulledSpaces(ana), (std::vector<std::pair<std::string, std::int64_t>>{{"Casa", 1}, {"Trabajo", 2}}));
}

TEST_F(ParallelReadsTest, ATransactionThatFailsLeavesNeitherItsRowsNorTheStreamPositionsItTook) {
  const Account ana = signUp("ana@example.com");
  EXPECT_THROW(storage_->transaction([&] {
    storeSpace(ana, "lost1", "Perdido");
    storeSpace(ana, "lost2", "Perdido");
    throw std::runtime_error("the push failed half-way");
  }),
               std::runtime_error);
  EXPECT_TRUE(pulledSpaces(ana).empty());
  EXPECT_FALSE(storage_->row(ana.userId, "spaces", uid("lost1")).has_value());

  const Reply pushed =
      call("POST", "/desktop/sync/push", {{"changes", {{"spaces", {space(uid("home"), "Casa")}}}}}, ana.accessToken);
  ASSERT_EQ(pushed.status, 200);
  EXPECT_EQ(pushed.body["results"]["spaces"][0]["server_seq"], 1);
  EXPECT_EQ(pulledSpaces(ana), (std::vector<std::pair<std::string, std::int64_t>>{{"Casa", 1}}));
}

}  // namespace
}  // namespace pluro::server::testing
