// The attachments' files over real HTTP: transfer addresses for an attachment row, the upload
// streamed to the local store and checked at `complete`, the copy's key and size reaching
// other computers through the pull, the quota, and the addresses that must not work.
#include <filesystem>

#include "files/sigv4.h"
#include "raw_client.h"
#include "server_fixture.h"

namespace pluro::server::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSpace = uid("space");
const std::string kTask = uid("task");
const std::string kFile = uid("file");

json spaceRow() {
  return {{"id", kSpace},     {"owner_id", ""},     {"name", "Personal"}, {"position", 0},        {"icon", nullptr},
          {"color", nullptr}, {"created_at", 1000}, {"updated_at", 1000}, {"deleted_at", nullptr}};
}

json taskRow() {
  return {{"id", kTask},
          {"space_id", kSpace},
          {"block_id", nullptr},
          {"status_id", nullptr},
          {"parent_id", nullptr},
          {"text", "Informe"},
          {"notes", ""},
          {"done", false},
          {"pinned", false},
          {"priority", "low"},
          {"position", 1},
          {"timer_ms", 0},
          {"elapsed_ms", 0},
          {"started_at", nullptr},
          {"finished_at", nullptr},
          {"running_since", nullptr},
          {"due_at", nullptr},
          {"repeat_rule", nullptr},
          {"created_at", 1000},
          {"updated_at", 1000},
          {"deleted_at", nullptr}};
}

json attachmentRow(const std::string& storage, std::int64_t updatedAt, bool deleted = false) {
  return {{"id", kFile},
          {"task_id", kTask},
          {"file_name", "informe.pdf"},
          {"mime_type", "application/pdf"},
          {"storage", storage},
          {"created_at", 1000},
          {"updated_at", updatedAt},
          {"deleted_at", deleted ? json(updatedAt) : json(nullptr)}};
}

// The path and query of an address the service handed out, to send to it directly.
std::string relative(const std::string& url) {
  const auto start = url.find("/files/");
  EXPECT_NE(start, std::string::npos) << url;
  return start == std::string::npos ? url : url.substr(start);
}

class FilesTest : public ServerFixture {
 protected:
  void configure(ServiceOptions& options) override { options.files.quotaBytes = quota_; }

  void SetUp() override {
    ServerFixture::SetUp();
    ana_ = signUp("ana@example.com");
    const Reply pushed =
        call("POST", "/desktop/sync/push",
             {{"changes",
               {{"spaces", {spaceRow()}}, {"tasks", {taskRow()}}, {"attachments", {attachmentRow("cloud", 2000)}}}}},
             ana_.accessToken);
    ASSERT_EQ(pushed.status, 200) << pushed.body.dump();
    ASSERT_EQ(pushed.body["results"]["attachments"][0]["status"], "ok") << pushed.body.dump();
  }

  Reply uploadUrl(std::int64_t size) {
    return call("POST", "/desktop/storage/attachments/upload-url",
                {{"attachment_id", kFile}, {"task_id", kTask}, {"size_bytes", size}, {"mime_type", "application/pdf"}},
                ana_.accessToken);
  }
  Reply complete() {
    return call("POST", "/desktop/storage/attachments/complete", {{"attachment_id", kFile}, {"task_id", kTask}},
                ana_.accessToken);
  }
  Reply downloadUrl() {
    return call("POST", "/desktop/storage/attachments/download-url", {{"attachment_id", kFile}, {"task_id", kTask}},
                ana_.accessToken);
  }
  Reply usage() { return call("GET", "/desktop/storage/usage", nullptr, ana_.accessToken); }

  httplib::Result put(const std::string& url, const std::string& bytes) {
    httplib::Client client("127.0.0.1", port_);
    return client.Put(relative(url), bytes, "application/pdf");
  }
  httplib::Result get(const std::string& url) {
    httplib::Client client("127.0.0.1", port_);
    return client.Get(relative(url));
  }

  // The attachment row as the pull brings it.
  json pulledAttachment() {
    const Reply reply = call("GET", "/desktop/sync/pull?since=0", nullptr, ana_.accessToken);
    EXPECT_EQ(reply.status, 200);
    for (const auto& row : reply.body["changes"].value("attachments", json::array())) {
      if (row["id"] == kFile) return row;
    }
    return nullptr;
  }

  // Uploads `bytes` the way the application does: address, transfer, completion.
  void upload(const std::string& bytes) {
    const Reply address = uploadUrl(static_cast<std::int64_t>(bytes.size()));
    ASSERT_EQ(address.status, 200) << address.body.dump();
    const auto sent = put(address.body["url"], bytes);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 200) << sent->body;
    const Reply done = complete();
    ASSERT_EQ(done.status, 200) << done.body.dump();
  }

  // Every entry of the store's folder, temporary files included.
  std::size_t filesKept() {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "files")) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }

  std::int64_t quota_ = 1'000'000;
  Account ana_;
};

TEST_F(FilesTest, AnUploadedFileReachesThePullWithItsKeyAndSizeAndDownloadsByteForByte) {
  std::string bytes(300'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) % 251);
  EXPECT_TRUE(pulledAttachment()["object_key"].is_null());

  upload(bytes);

  const json row = pulledAttachment();
  EXPECT_EQ(row["size_bytes"], 300'000);
  ASSERT_TRUE(row["object_key"].is_string());
  EXPECT_EQ(row["object_key"].get<std::string>().find(kFile), std::string::npos) << "the key says nothing of the row";
  const Reply address = downloadUrl();
  ASSERT_EQ(address.status, 200) << address.body.dump();
  const auto fetched = get(address.body["url"]);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(fetched->body == bytes, true);
  EXPECT_EQ(usage().body, (json{{"cloud_used_bytes", 300'000}, {"cloud_quota_bytes", 1'000'000}}));
}

TEST_F(FilesTest, TransferAddressesWorkOnlyForTheirObjectTheirMethodAndUntilTheyExpire) {
  const std::string bytes(1000, 'x');
  const Reply address = uploadUrl(1000);
  ASSERT_EQ(address.status, 200);
  const std::string putUrl = address.body["url"];

  // Another object: the same signature on another key.
  std::string otherKey = putUrl;
  const auto keyAt = otherKey.find("/files/") + 7;
  otherKey[keyAt] = otherKey[keyAt] == 'a' ? 'b' : 'a';
  // Another size than the one signed.
  std::string otherSize = putUrl;
  otherSize.replace(otherSize.find("size=1000"), 9, "size=999");
  {
    httplib::Client client("127.0.0.1", port_);
    EXPECT_EQ(client.Put(relative(otherKey), bytes, "application/pdf")->status, 403);
    EXPECT_EQ(client.Put(relative(otherSize), std::string(999, 'x'), "application/pdf")->status, 403);
    EXPECT_EQ(client.Get(relative(putUrl))->status, 403) << "an upload address is no download address";
    EXPECT_EQ(client.Put(relative(putUrl), std::string(999, 'x'), "application/pdf")->status, 400)
        << "a body of another length than the one announced";
  }
  EXPECT_EQ(complete().status, 404) << "nothing arrived";

  ASSERT_EQ(put(putUrl, bytes)->status, 200);
  EXPECT_EQ(put(putUrl, std::string(1000, 'y'))->status, 409) << "a used address cannot replace the file";
  ASSERT_EQ(complete().status, 200);
  const std::string getUrl = downloadUrl().body["url"];
  EXPECT_EQ(put(getUrl, bytes)->status, 403) << "a download address is no upload address";
  EXPECT_EQ(get(getUrl)->status, 200);

  advanceClock(11 * 60 * 1000);
  EXPECT_EQ(get(getUrl)->status, 403) << "expired";
  const std::string fresh = downloadUrl().body["url"];
  const auto again = get(fresh);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(again->body, bytes);
}

TEST_F(FilesTest, AnUploadOverTheQuotaOrEmptyIsRefusedAndChangesNothing) {
  upload(std::string(600'000, 'a'));
  const json before = usage().body;

  struct Case {
    std::int64_t size;
    int status;
    const char* message;
  };
  const Reply stranger =
      call("POST", "/desktop/storage/attachments/upload-url",
           {{"attachment_id", kFile}, {"task_id", kTask}, {"size_bytes", 10}, {"mime_type", "text/plain"}},
           signUp("otra@example.com").accessToken);
  EXPECT_EQ(stranger.status, 404) << "another account cannot upload for Ana's row";
  // A second attachment of Ana's, on the same activity.
  json second = attachmentRow("cloud", 3000);
  second["id"] = uid("file2");
  ASSERT_EQ(call("POST", "/desktop/sync/push", {{"changes", {{"attachments", {second}}}}}, ana_.accessToken).status,
            200);
  for (const Case& c : {Case{400'001, 413, "No te queda espacio en la nube para este archivo."},
                        Case{0, 400, "Un archivo vacío no se sube."}, Case{-5, 400, "Un archivo vacío no se sube."}}) {
    SCOPED_TRACE(c.size);
    const Reply refused =
        call("POST", "/desktop/storage/attachments/upload-url",
             {{"attachment_id", uid("file2")}, {"task_id", kTask}, {"size_bytes", c.size}, {"mime_type", "text/plain"}},
             ana_.accessToken);
    EXPECT_EQ(refused.status, c.status);
    EXPECT_EQ(refused.body["message"], c.message);
  }
  EXPECT_EQ(usage().body, before);
  EXPECT_EQ(filesKept(), 1u);
  // What fits still goes.
  EXPECT_EQ(call("POST", "/desktop/storage/attachments/upload-url",
                 {{"attachment_id", uid("file2")}, {"task_id", kTask}, {"size_bytes", 400'000}, {"mime_type", "x"}},
                 ana_.accessToken)
                .status,
            200);
}

TEST_F(FilesTest, StoppingTheSyncOrRemovingTheAttachmentDeletesTheCopyAndGivesTheQuotaBack) {
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "stopped syncing");
    const std::int64_t at = remove ? 20'000 : 10'000;
    ASSERT_EQ(call("POST", "/desktop/sync/push", {{"changes", {{"attachments", {attachmentRow("cloud", at)}}}}},
                   ana_.accessToken)
                  .status,
              200);
    upload(std::string(5000, 'z'));
    ASSERT_EQ(usage().body["cloud_used_bytes"], 5000);

    const json change = remove ? attachmentRow("cloud", at + 1, true) : attachmentRow("local", at + 1);
    ASSERT_EQ(call("POST", "/desktop/sync/push", {{"changes", {{"attachments", {change}}}}}, ana_.accessToken)
                  .body["results"]["attachments"][0]["status"],
              "ok");

    EXPECT_EQ(usage().body["cloud_used_bytes"], 0);
    EXPECT_EQ(filesKept(), 0u);
    EXPECT_EQ(downloadUrl().status, 404);
    if (!remove) {
      EXPECT_TRUE(pulledAttachment()["object_key"].is_null());
    }
  }
}

TEST_F(FilesTest, TheFilesOfAnErasedAccountGoWithIt) {
  upload(std::string(2000, 'e'));
  ASSERT_EQ(call("DELETE", "/desktop/account", nullptr, ana_.accessToken).status, 200);
  EXPECT_EQ(filesKept(), 1u) << "kept while the account can still be restored";
  advanceClock(31LL * 24 * 60 * 60 * 1000);
  signUp("otra@example.com");  // any sign-up erases the accounts whose time is up
  EXPECT_EQ(filesKept(), 0u);
}

TEST_F(FilesTest, AnUploadCutShortLeavesNoFileAndCompleteSaysItIsNotInTheCloud) {
  const Reply address = uploadUrl(100'000);
  const std::string path = relative(address.body["url"]);
  {
    RawClient raw(port_);
    raw.send("PUT " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n" +
             std::string(40'000, 'q'));
  }  // the client leaves half-way
  for (int i = 0; i < 50 && filesKept() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(filesKept(), 0u);
  const Reply done = complete();
  EXPECT_EQ(done.status, 404);
  EXPECT_EQ(done.body["message"], "Ese adjunto no está en la nube.");
}

// A streamed upload is not bound by the cap on other bodies: the address's size is its limit.
class StreamedFilesTest : public FilesTest {
 protected:
  void SetUp() override {
    HttpLimits limits;
    limits.maxBodyBytes = 64 * 1024;
    dir_ = fs::temp_directory_path() / ("pluro-files-test-" + randomToken());
    start(1000, limits);
    ana_ = signUp("ana@example.com");
    ASSERT_EQ(
        call("POST", "/desktop/sync/push",
             {{"changes",
               {{"spaces", {spaceRow()}}, {"tasks", {taskRow()}}, {"attachments", {attachmentRow("cloud", 2000)}}}}},
             ana_.accessToken)
            .status,
        200);
  }
};

TEST_F(StreamedFilesTest, AFileLargerThanTheBodyCapOfOtherCallsUploadsWhole) {
  const std::string bytes(900'000, 'm');
  upload(bytes);
  EXPECT_EQ(get(downloadUrl().body["url"])->body.size(), bytes.size());
  EXPECT_EQ(call("POST", "/desktop/sync/push", {{"changes", {{"pad", std::string(70 * 1024, 'p')}}}}, ana_.accessToken)
                .status,
            413)
      << "other calls keep their cap";
}

// The signer against the example of AWS's documentation for a presigned GET (examplebucket,
// test.txt, 24 May 2013, one day), whose canonical request, string to sign and signature the
// documentation prints.
TEST(SignatureV4, APresignedGetMatchesThePublishedExample) {
  namespace v4 = files::sigv4;
  const v4::Credentials credentials{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "us-east-1",
                                    "s3"};
  const std::map<std::string, std::string> query = {
      {"X-Amz-Algorithm", "AWS4-HMAC-SHA256"},
      {"X-Amz-Credential", "AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request"},
      {"X-Amz-Date", "20130524T000000Z"},
      {"X-Amz-Expires", "86400"},
      {"X-Amz-SignedHeaders", "host"},
  };
  const std::string canonical = v4::canonicalRequest("GET", "/test.txt", query, "examplebucket.s3.amazonaws.com");
  EXPECT_EQ(canonical,
            "GET\n/test.txt\nX-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-"
            "east-1%2Fs3%2Faws4_request&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host\n"
            "host:examplebucket.s3.amazonaws.com\n\nhost\nUNSIGNED-PAYLOAD");
  EXPECT_EQ(v4::stringToSign("20130524T000000Z", "20130524/us-east-1/s3/aws4_request", canonical),
            "AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n"
            "3bfa292879f6447bbcda7001decf97f4a54dc650c8942174ae0a9121cf58ad04");
  const std::string signed_ =
      v4::presignedQuery(credentials, "GET", "examplebucket.s3.amazonaws.com", "/test.txt", "20130524T000000Z", 86400);
  EXPECT_EQ(signed_.substr(signed_.find("X-Amz-Signature=")),
            "X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(SignatureV4, EncodingKeepsOnlyUnreservedCharacters) {
  struct Case {
    const char* text;
    bool keepSlash;
    const char* encoded;
  };
  for (const Case& c : {Case{"a b/c~d_e.f-g", false, "a%20b%2Fc~d_e.f-g"}, Case{"a b/c", true, "a%20b/c"},
                        Case{"ñ+=&", false, "%C3%B1%2B%3D%26"}}) {
    EXPECT_EQ(files::sigv4::uriEncode(c.text, c.keepSlash), c.encoded);
  }
  EXPECT_EQ(files::sigv4::amzDate(1369353600), "20130524T000000Z");
}

}  // namespace
}  // namespace pluro::server::testing
