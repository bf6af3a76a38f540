// Cloud attachments between two computers of one account, against the real service on
// 127.0.0.1: the file goes up from one, comes down on the other when opened (once), stops
// syncing, and a failure part-way leaves the row on the first computer only, to sync again.
#include <gtest/gtest.h>

#include <openssl/sha.h>
#include <atomic>
#include <fstream>

#include "bridge/command_set.h"
#include "net/http.h"
#include "store/database.h"
#include "sync_world.h"

namespace pluro::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as stored. A file that can't be opened reads as an empty string,
// not as an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The raw 32-byte digest, built with its explicit length because it may contain zero bytes.
// Comparing digests keeps a mismatch from printing 250,000 bytes.
std::string sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// The host's file commands, played by the test: real transfers over HTTP, files in the
// computer's own attachments folder, and a record of what was opened and downloaded.
struct FakeHost {
  fs::path folder;
  std::vector<std::string> opened;
  std::vector<std::string> deleted;
  // Counts attempts, not successes.
  int downloads = 0;

  // Registers the commands on the core's registry. The handlers that record something capture
  // this, so the host must stay at the same address for as long as they can be called.
  void install(Core& core) {
    bridge::CommandSet set(core.registry(), core.clock());
    using bridge::Access;
    using bridge::ArgType;
    using bridge::Lane;
    namespace shape = bridge::shape;
    // Throws when the file is missing, since this form of file_size reports errors by exception.
    set.platform(
        "attachments_size", {bridge::required("path", ArgType::Text)}, shape::integer(), Lane::Immediate, Access::Read,
        [](const json& a) -> json { return static_cast<std::int64_t>(fs::file_size(a["path"].get<std::string>())); });
    set.platform("attachments_upload",
                 {bridge::required("path", ArgType::Text), bridge::required("url", ArgType::Text),
                  bridge::required("mimeType", ArgType::Text)},
                 shape::null(), Lane::Blocking, Access::Write, [](const json& a) -> json {
                   net::HttpRequest request;
                   request.method = "PUT";
                   request.url = a["url"];
                   request.headers.emplace_back("content-type", a["mimeType"].get<std::string>());
                   request.body = readFile(a["path"].get<std::string>());
                   const auto response = net::send(request);
                   // Only 200 counts as stored. Any other status becomes a command error, which is
                   // how a failed transfer stops the upload that asked for it.
                   if (response.status != 200)
                     throw base::CommandError("El bucket rechazó la subida (" + std::to_string(response.status) + ").");
                   return nullptr;
                 });
    set.platform("attachments_download",
                 {bridge::required("attachmentId", ArgType::Text), bridge::required("extension", ArgType::Text),
                  bridge::required("url", ArgType::Text)},
                 shape::text(), Lane::Blocking, Access::Write, [this](const json& a) -> json {
                   // Raised before the request goes out, so a count of 0 in a test proves that no
                   // transfer was even tried.
                   ++downloads;
                   net::HttpRequest request;
                   request.url = a["url"];
                   const auto response = net::send(request);
                   if (response.status != 200)
                     throw base::CommandError("No se pudo bajar el archivo (" + std::to_string(response.status) + ").");
                   const std::string ext = a["extension"];
                   // Named by attachment id, not by the user's file name: id plus "pdf" gives
                   // id.pdf, and an empty extension leaves no trailing dot.
                   const fs::path path =
                       folder / (a["attachmentId"].get<std::string>() + (ext.empty() ? "" : "." + ext));
                   // The temporary stream closes at the end of this statement, so the bytes are
                   // written out before the path is returned.
                   std::ofstream(path, std::ios::binary) << response.body;
                   return path.string();
                 });
    set.platform("attachments_delete", {bridge::required("path", ArgType::Text)}, shape::null(), Lane::Immediate,
                 Access::Write, [this](const json& a) -> json {
                   // Recorded before the removal, so the request shows even if the file was
                   // already gone, which fs::remove does not treat as an error.
                   deleted.push_back(a["path"]);
                   fs::remove(a["path"].get<std::string>());
                   return nullptr;
                 });
    set.platform("attachments_open", {bridge::required("path", ArgType::Text)}, shape::null(), Lane::Immediate,
                 Access::Write, [this](const json& a) -> json {
                   // Nothing is launched; the path is only noted for the test to compare.
                   opened.push_back(a["path"]);
                   return nullptr;
                 });
  }
};

struct Computer {
  // The folder is created here because the download handler's output stream would not create it.
  // The handlers point into host, so a Computer must not be moved once built; the fixture holds
  // its two through unique_ptr.
  Computer(const fs::path& folder, const std::string& address, std::shared_ptr<const base::Clock> clock)
      : replica(folder, address, std::move(clock)) {
    host.folder = folder / "attachments";
    fs::create_directories(host.folder);
    host.install(replica.core());
  }
  // Declared before host, so the replica is already complete when the constructor's body installs
  // the handlers on its core.
  Replica replica;
  FakeHost host;

  // Reads the task's first attachment; at(0) throws on an empty list, so a missing row fails the
  // test at once.
  json attachment(const std::string& taskId) { return replica.call("listAttachments", {{"taskId", taskId}}).at(0); }
  // Looks at the stored flag through its own connection to the database file, since the tests need
  // the row's pending state and not a command's answer. A row that does not exist also gives
  // false.
  bool dirty(const std::string& id) {
    store::Database db(replica.databasePath());
    return db.queryOne("SELECT 1 FROM attachments WHERE id = ? AND sync_dirty = 1", {id}).has_value();
  }
};

class CloudFilesTest : public ::testing::Test {
 protected:
  // Computer A must sign up before B can sign in to the same account. Both share one manual clock,
  // so time moves for them together and only when a test advances it.
  void SetUp() override {
    clock_ = std::make_shared<base::ManualClock>(1773489600000);
    a_ = std::make_unique<Computer>(folder_.path() / "a", service_.address(), clock_);
    b_ = std::make_unique<Computer>(folder_.path() / "b", service_.address(), clock_);
    const json credentials = {{"email", "ana@example.com"}, {"password", "correct horse battery"}};
    a_->replica.call("signUp", credentials);
    b_->replica.call("signIn", credentials);
    const json space = a_->replica.call("createSpace", {{"name", "Trabajo"}});
    taskId_ = a_->replica.call("addTask", {{"ownerId", ""}, {"spaceId", space["id"]}, {"text", "Informe"}})["id"];

    // A file "picked" on computer A: a copy in its attachments folder, recorded as the host's pick would.
    for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<char>((i * 7919) % 256);
    const fs::path copy = a_->host.folder / (fileId_ + ".pdf");
    // The pattern steps by 7919, which is 239 modulo 256: 0, 239, 222 and so on. As 7919 is odd,
    // each full run of 256 bytes holds every value once, including zeros and line breaks that a
    // text-mode copy could damage.
    std::ofstream(copy, std::ios::binary) << bytes_;
    // The file name has two dots on purpose: the extension has to come out as pdf, not Final.pdf.
    a_->replica.call("insertAttachment", {{"id", fileId_},
                                          {"ownerId", ""},
                                          {"taskId", taskId_},
                                          {"fileName", "Informe.Final.pdf"},
                                          {"mimeType", "application/pdf"},
                                          {"localPath", copy.string()}});
  }

  // Members are destroyed in reverse order, so both computers go before the service they talk to,
  // and the folder holding their databases goes last.
  ScratchFolder folder_{"pluro-cloud-files-"};
  LocalService service_;
  std::shared_ptr<base::ManualClock> clock_;
  std::unique_ptr<Computer> a_;
  std::unique_ptr<Computer> b_;
  std::string taskId_;
  const std::string fileId_ = "0a7c7b5e-1d2f-4c3b-9a8e-6f5d4c3b2a10";
  // Only the length is settled here; SetUp fills in the content. The tests expect this same
  // 250,000 as sizeBytes and as the cloud usage.
  std::string bytes_ = std::string(250'000, '\0');
};

TEST_F(CloudFilesTest, AFileSentFromOneComputerOpensOnTheOtherDownloadedOnceThenStopsSyncing) {
  const json uploaded = a_->replica.call("uploadAttachment", {{"id", fileId_}});
  EXPECT_EQ(uploaded["storage"], "cloud");
  EXPECT_TRUE(uploaded["objectKey"].is_string()) << "the pull after the upload brought the copy's key";
  EXPECT_EQ(uploaded["sizeBytes"], 250'000);

  b_->replica.call("syncNow");
  json seen = b_->attachment(taskId_);
  // The sync brings the row with its size but not the file: B has no path until it opens the
  // attachment.
  EXPECT_TRUE(seen["localPath"].is_null());
  EXPECT_EQ(seen["sizeBytes"], 250'000);

  const json opened = b_->replica.call("openAttachment", {{"id", fileId_}});
  // An assertion that stops the test, because the lines below read the path as a string and would
  // throw on null.
  ASSERT_TRUE(opened["localPath"].is_string());
  EXPECT_EQ(opened["localPath"], (b_->host.folder / (fileId_ + ".pdf")).string()) << "the extension after the last dot";
  EXPECT_EQ(sha256(readFile(opened["localPath"].get<std::string>())), sha256(bytes_));
  EXPECT_FALSE(b_->dirty(fileId_)) << "where the copy is stays on this computer";
  b_->replica.call("openAttachment", {{"id", fileId_}});
  EXPECT_EQ(b_->host.downloads, 1) << "the second open uses the stored copy";
  // Two entries with the same path: both opens reached the host, and the second used the file the
  // first one had stored.
  EXPECT_EQ(b_->host.opened, std::vector<std::string>(2, opened["localPath"].get<std::string>()));

  // Everything so far happened at one instant of the shared clock; moving it on makes the next
  // change a later one.
  clock_->advance(1000);
  a_->replica.call("stopSyncingAttachment", {{"id", fileId_}});
  // The usage below is checked only after this sync has carried the change to the service.
  a_->replica.call("syncNow");
  EXPECT_EQ(a_->replica.call("storageUsage")["cloud_used_bytes"], 0) << "the cloud copy was let go";
  // A third computer, without a copy, now finds the file only where it was attached.
  Computer c(folder_.path() / "c", service_.address(), clock_);
  // No syncNow follows, so the row read next must have arrived with the sign-in itself.
  c.replica.call("signIn", {{"email", "ana@example.com"}, {"password", "correct horse battery"}});
  seen = c.attachment(taskId_);
  EXPECT_EQ(seen["storage"], "local");
  EXPECT_TRUE(seen["localPath"].is_null());
  const auto refused = c.replica.answer("openAttachment", {{"id", fileId_}});
  EXPECT_EQ(refused.error, "Ese archivo solo está en el equipo donde se adjuntó.");
  EXPECT_EQ(c.host.downloads, 0);
}

TEST_F(CloudFilesTest, AnUploadThatFailsPartWayLeavesTheFileOnlyHereAndTheRowToSyncAgain) {
  // The service fails one step of the sequence: the transfer itself, or its completion.
  for (const std::string step : {"/files/", "/desktop/storage/attachments/complete"}) {
    SCOPED_TRACE(step);
    // The step is captured by value and compared as a prefix: "/files/" stops any path that begins
    // so, while the other requests go through.
    service_.onRequest([step](const std::string& path) {
      if (path.rfind(step, 0) == 0) throw std::runtime_error("the service fails here");
    });
    clock_->advance(1000);
    const auto failed = a_->replica.answer("uploadAttachment", {{"id", fileId_}});
    // The hook is lifted before the checks, so the failure covers just the one upload and the next
    // round starts with a working service.
    service_.onRequest(nullptr);
    EXPECT_FALSE(failed.ok);
    const json row = a_->attachment(taskId_);
    // Back to local with no key, which is also the state the next round and the final successful
    // upload start from.
    EXPECT_EQ(row["storage"], "local");
    EXPECT_TRUE(row["objectKey"].is_null());
    EXPECT_TRUE(a_->dirty(fileId_)) << "the row goes back to the service at the next sync";
  }
  // It goes up at the next try, and nothing of the failed ones is counted.
  EXPECT_EQ(a_->replica.call("uploadAttachment", {{"id", fileId_}})["sizeBytes"], 250'000);
  // Three uploads were tried in all, yet the usage is 250,000 and not 500,000 or 750,000.
  EXPECT_EQ(a_->replica.call("storageUsage")["cloud_used_bytes"], 250'000);

  // Removed here: the copy here is deleted, and once the removal syncs, the cloud's too.
  const std::string copy = a_->attachment(taskId_)["localPath"];
  a_->replica.call("deleteAttachment", {{"id", fileId_}});
  // The path was read before the deletion, while the row could still be listed, so it can be
  // compared with what the host was told to delete.
  EXPECT_EQ(a_->host.deleted, std::vector<std::string>{copy});
  a_->replica.call("syncNow");
  EXPECT_EQ(a_->replica.call("storageUsage")["cloud_used_bytes"], 0);
}

TEST_F(CloudFilesTest, AFileOnlyOnAnotherComputerCannotBeSentOrOpenedFromHereAndNoRequestIsMade) {
  // The order matters: A sends the row first, then B receives it. B now knows the attachment but
  // has no file for it.
  a_->replica.call("syncNow");
  b_->replica.call("syncNow");
  std::atomic<int> storageCalls{0};
  // Set after the two syncs, so it sees only what the refused actions cause. Each path adds 1 if
  // it begins with the storage prefix and 0 otherwise; the counter is atomic because the hook may
  // run on the service's own thread.
  service_.onRequest([&](const std::string& path) { storageCalls += path.rfind("/desktop/storage", 0) == 0; });
  EXPECT_EQ(b_->replica.answer("uploadAttachment", {{"id", fileId_}}).error, "Ese archivo no está en este equipo.");
  EXPECT_EQ(b_->replica.answer("openAttachment", {{"id", fileId_}}).error,
            "Ese archivo solo está en el equipo donde se adjuntó.");
  EXPECT_EQ(storageCalls, 0);
  EXPECT_EQ(b_->host.downloads, 0);
  EXPECT_TRUE(b_->host.opened.empty());
  EXPECT_FALSE(b_->dirty(fileId_)) << "a refused action changed nothing";

  // Removing it here deletes no file: there is none here.
  b_->replica.call("deleteAttachment", {{"id", fileId_}});
  // The row had no local path on B, so the host was never asked to delete anything.
  EXPECT_TRUE(b_->host.deleted.empty());
  EXPECT_TRUE(b_->replica.call("listAttachments", {{"taskId", taskId_}}).empty());

  b_->replica.call("signOut");
  // Without a session the answer is zeros for both usage and quota, not an error.
  EXPECT_EQ(b_->replica.call("storageUsage"), (json{{"cloud_used_bytes", 0}, {"cloud_quota_bytes", 0}}));
  // The hook refers to a counter local to this test, while the service belongs to the fixture and
  // outlives it, so the hook is taken off before the test ends.
  service_.onRequest(nullptr);
  EXPECT_EQ(storageCalls, 0) << "no session, no request";
}

}  // namespace
}  // namespace pluro::testing
