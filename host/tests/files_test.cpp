// Attachment files against a real HTTP server on 127.0.0.1, the activities workbook read
// back from the written file, and the JSON text export. Dialogs and the opener are scripted;
// everything else (files, folders, transfers) is real.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/attachments.h"
#include "commands/workbook.h"
#include "services.h"

using namespace pluro::host;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Answers the dialogs with a fixed choice (nothing = the user cancels) and records what
// they were asked to offer.
class ScriptedDialogs final : public FileDialogs {
 public:
  // The same answer is given on every call, so one instance stands for one user choice. An empty
  // optional plays the cancel button.
  explicit ScriptedDialogs(std::optional<QString> answer) : answer_(std::move(answer)) {}
  std::optional<QString> openFile(const QList<FileFilter>& filters) override {
    // The filter count is what matters here: an unfiltered open dialog is recorded as "open 0".
    asked = "open " + QString::number(filters.size());
    return answer_;
  }
  std::optional<QString> saveFile(const QString& suggestedName, const QList<FileFilter>& filters) override {
    // QList::value(0) gives a default filter when the list is empty, so a save without filters is
    // recorded rather than crashing. A save offering Excel files reads "actividades.xlsx
    // Excel:xlsx"; filters after the first are not recorded.
    asked = suggestedName + " " + filters.value(0).name + ":" + filters.value(0).extensions.join(",");
    return answer_;
  }
  // Stays empty until a dialog is requested, so an empty value proves the user was never asked.
  // Each request overwrites the previous one.
  QString asked;

 private:
  std::optional<QString> answer_;
};

// Stands in for the system's opener: it reports success without launching anything and leaves the
// error string untouched.
class RecordingOpener final : public Opener {
 public:
  bool openUrl(const QUrl& url, QString*) override {
    opened.push_back(url);
    return true;
  }
  // The URLs in the order they were requested; the size tells whether a refused command still
  // reached the system.
  std::vector<QUrl> opened;
};

// The temporary stream closes at the end of the statement, so the bytes are on disk when this
// returns. An existing file is truncated. The parent folder must already exist, because a failed
// open is not reported.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Binary mode keeps NUL bytes and line endings for exact comparisons. A file that cannot be opened
// reads as an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A host with its own temporary data folder, a recording opener and replaceable dialogs. The
// member order matters: dir is built first because services takes its path, and is destroyed last,
// so the folder outlives the services using it.
struct Fixture {
  QTemporaryDir dir;
  HostServices services{{DataLocations::resolve(dir.path()), {}, nullptr}};
  // Borrowed: services owns the object, and this pointer is kept only to inspect what was
  // recorded.
  RecordingOpener* opener;
  // Null until answerDialogsWith is called, then the most recently installed dialogs. Also
  // borrowed from services.
  ScriptedDialogs* dialogs = nullptr;

  Fixture() {
    auto recording = std::make_unique<RecordingOpener>();
    // The raw pointer has to be taken before the move, which leaves the unique_ptr empty.
    opener = recording.get();
    services.setOpener(std::move(recording));
  }
  fs::path root() const { return fs::path(dir.path().toStdString()); }
  // The fixture does not create this folder. Tests that plant files in it create it themselves,
  // and others check that a command leaves it absent.
  fs::path folder() const { return root() / "attachments"; }
  // Installs fresh dialogs on each call, so dialogs->asked starts empty again and cannot show a
  // request from an earlier step.
  void answerDialogsWith(std::optional<QString> choice) {
    auto scripted = std::make_unique<ScriptedDialogs>(std::move(choice));
    dialogs = scripted.get();
    services.setFileDialogs(std::move(scripted));
  }
  // Runs a command by name through the core's registry, as opposed to calling its function, and
  // hands back the whole Answer so that success, error text and value can be checked separately.
  pluro::bridge::Answer call(const std::string& name, const json& args = json::object()) {
    return services.core().registry().run(name, args);
  }
};

// A storage bucket on 127.0.0.1: PUT keeps the body and its type, GET serves what was put.
// Paths starting with /deny answer 403 "expired"; /missing answers 404.
class Bucket {
 public:
  // Handlers are registered before the server starts. They capture this, so the object must stay
  // in place until the destructor has joined the thread.
  Bucket() {
    server_.Put(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
      ++requests;
      // rfind with position 0 is a prefix test. A denied upload returns before the store is
      // touched, so its body is never kept, though it has already been counted.
      if (request.path.rfind("/deny", 0) == 0) {
        response.status = 403;
        response.set_content("expired", "text/plain");
        return;
      }
      // Handlers run on the server's threads while the test thread calls put and object, so access
      // to the map is locked.
      std::lock_guard lock(mutex_);
      objects_[request.path] = {request.body, request.get_header_value("content-type")};
      response.status = 200;
    });
    server_.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
      ++requests;
      std::lock_guard lock(mutex_);
      // find rather than operator[], which would insert an empty object and turn the 404 into an
      // empty 200.
      auto found = objects_.find(request.path);
      if (found == objects_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(found->second.first, found->second.second.c_str());
    });
    // Binding happens here, before the thread starts, so the port is known and url() is usable as
    // soon as the constructor ends.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The loop after this waits until the server is running; without it, a short test could reach
    // stop() before listening had begun and then wait on the join.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return, which lets the join finish. Joining in the body also
  // means the map and the mutex are destroyed only after the handlers' server thread has ended.
  ~Bucket() {
    server_.stop();
    thread_.join();
  }
  // The path has to start with a slash, since it is appended straight after the port.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Returns the body and content type. A path never stored gives two empty strings, which is how a
  // test sees that nothing was uploaded there.
  std::pair<std::string, std::string> object(const std::string& path) {
    std::lock_guard lock(mutex_);
    return objects_[path];
  }
  // Seeds an object directly, without HTTP, so the request count still reflects what the commands
  // sent.
  void put(const std::string& path, std::string body, std::string type) {
    std::lock_guard lock(mutex_);
    objects_[path] = {std::move(body), std::move(type)};
  }
  // Incremented on server threads and read by the test, hence atomic. Refused and not-found
  // requests count too, so 0 means that no PUT or GET arrived.
  std::atomic<int> requests{0};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> objects_;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
  // The kernel picks a free port, its number is read back, and the socket is closed without ever
  // listening. A connection to that number is then refused, which gives the unreachable-server
  // cases a quick failure.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero initialisation leaves sin_port at 0, which asks bind for any free port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname reads this as the buffer size and writes back the length used, so it has to be set
  // beforehand.
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace

// Besides case, this pins the fallback: an empty, unknown or space-padded extension gives
// application/octet-stream. "pdf " is not trimmed into "pdf".
TEST(Attachments, TypesFollowTheExtensionInAnyCase) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"pdf", "application/pdf"},
      {"PDF", "application/pdf"},
      {"JpEg", "image/jpeg"},
      {"md", "text/plain"},
      {"svg", "image/svg+xml"},
      {"mov", "video/quicktime"},
      {"", "application/octet-stream"},
      {"exe", "application/octet-stream"},
      {"pdf ", "application/octet-stream"},
  };
  for (const auto& [extension, type] : cases) EXPECT_EQ(mimeOf(extension), type) << extension;
}

// The stored name is the id plus the extension after the last dot, with its case kept:
// "Informe.Final.PDF" picked for X1 becomes X1.PDF, and "notas", having no dot, becomes plain X2.
TEST(Attachments, PickCopiesTheFileUnderTheAttachmentId) {
  struct Case {
    std::string picked;  // a file name inside a source folder
    std::string local;   // expected name in the attachments folder
    std::string type;
  };
  const std::vector<Case> cases{
      {"Informe.Final.PDF", "X1.PDF", "application/pdf"},
      {"notas", "X2", "application/octet-stream"},
      {"foto.jpeg", "X3.jpeg", "image/jpeg"},
      {"año ✓.txt", "X4.txt", "text/plain"},
  };
  Fixture f;
  const fs::path sources = f.root() / "origen";
  fs::create_directories(sources);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picked);
    // Ids run X1, X2 and so on in table order, so the rows and their expected local names must
    // stay aligned.
    const std::string id = "X" + std::to_string(++n);
    const std::string bytes = "contenido\0de " + c.picked;
    writeFile(sources / c.picked, bytes);
    f.answerDialogsWith(QString::fromStdString((sources / c.picked).string()));
    auto answer = f.call("attachments_pick", {{"attachmentId", id}});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(f.dialogs->asked, "open 0");  // no file-type filter
    // This answer is delivered as JSON text, which has to be present before it is dereferenced
    // below.
    ASSERT_TRUE(answer.text);
    // The members keep their documented order.
    const auto value = nlohmann::ordered_json::parse(*answer.text);
    // ordered_json keeps the order of the text. Plain json would sort the keys as file_name,
    // local_path, mime_type, size_bytes and lose the order under test.
    std::vector<std::string> keys;
    for (const auto& item : value.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"file_name", "mime_type", "size_bytes", "local_path"}));
    EXPECT_EQ(value["file_name"], c.picked);
    EXPECT_EQ(value["mime_type"], c.type);
    EXPECT_EQ(value["size_bytes"], bytes.size());
    EXPECT_EQ(value["local_path"], (f.folder() / c.local).string());
    EXPECT_EQ(readFile(f.folder() / c.local), bytes);
    EXPECT_EQ(readFile(sources / c.picked), bytes);  // the picked file is left as it was
  }

  // Cancelling is a success whose value is null, so a caller can tell it from a failed copy.
  f.answerDialogsWith(std::nullopt);
  auto cancelled = f.call("attachments_pick", {{"attachmentId", "X9"}});
  ASSERT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.valueJson().is_null());

  // The dialog returns a path where no file exists. The copy then fails, and just the start of the
  // message is pinned.
  f.answerDialogsWith(QString::fromStdString((sources / "gone.pdf").string()));
  auto missing = f.call("attachments_pick", {{"attachmentId", "X10"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error.rfind("Fallo al copiar el archivo: ", 0), 0u) << missing.error;
}

// The testing aid of serve mode: a prepared list answers the dialogs in order, relative
// paths from the list's folder, an empty line as a cancel, and cancels once it is used up.
TEST(ScriptedDialogs, AnswerFromThePreparedListInOrderThenCancel) {
  Fixture f;
  const fs::path folder = f.root() / "preparado";
  fs::create_directories(folder);
  writeFile(folder / "plano.pdf", "%PDF plano");
  // Three entries: a path relative to the list's folder, an empty line for a cancel, and an
  // absolute path with a space in it.
  writeFile(folder / "answers.txt", "plano.pdf\n\n/tmp/otro sitio/b.md\n");

  QString error;
  auto dialogs = ScriptedFileDialogs::fromFile(QString::fromStdString((folder / "answers.txt").string()), &error);
  ASSERT_TRUE(dialogs) << error.toStdString();
  EXPECT_EQ(dialogs->openFile({}), QString::fromStdString((folder / "plano.pdf").string()));
  // Open and save draw from the same queue, so this save consumes the empty second line and the
  // next open gets the third.
  EXPECT_EQ(dialogs->saveFile("x.json", {}), std::nullopt);
  EXPECT_EQ(dialogs->openFile({}), QStringLiteral("/tmp/otro sitio/b.md"));
  EXPECT_EQ(dialogs->openFile({}), std::nullopt);
  EXPECT_EQ(dialogs->saveFile("x.json", {}), std::nullopt);

  // An unreadable list gives a null pointer and fills in the error, instead of dialogs that cancel
  // everything.
  EXPECT_FALSE(ScriptedFileDialogs::fromFile(QString::fromStdString((folder / "missing.txt").string()), &error));
  EXPECT_FALSE(error.isEmpty());

  // Through the pick command, a scripted answer is copied like a picked file.
  writeFile(folder / "answers.txt", "plano.pdf\n");
  f.services.setFileDialogs(
      ScriptedFileDialogs::fromFile(QString::fromStdString((folder / "answers.txt").string()), &error));
  auto picked = f.call("attachments_pick", {{"attachmentId", "S1"}});
  ASSERT_TRUE(picked.ok) << picked.error;
  EXPECT_EQ(readFile(f.folder() / "S1.pdf"), "%PDF plano");
  // The one-line list was used up by the first pick, so the second sees a cancel: success with a
  // null value.
  auto second = f.call("attachments_pick", {{"attachmentId", "S2"}});
  ASSERT_TRUE(second.ok);
  EXPECT_TRUE(second.valueJson().is_null());
}

TEST(Attachments, OpenSizeAndDeleteActOnStoredFiles) {
  Fixture f;
  fs::create_directories(f.folder());
  const fs::path stored = f.folder() / "A.pdf";
  writeFile(stored, "12345");

  auto size = f.call("attachments_size", {{"path", stored.string()}});
  ASSERT_TRUE(size.ok) << size.error;
  EXPECT_EQ(size.value, 5);

  auto opened = f.call("attachments_open", {{"path", stored.string()}});
  ASSERT_TRUE(opened.ok) << opened.error;
  ASSERT_EQ(f.opener->opened.size(), 1u);
  // The opener must receive a file URL built from the local path, not the bare path text.
  EXPECT_EQ(f.opener->opened[0], QUrl::fromLocalFile(QString::fromStdString(stored.string())));

  for (int time = 0; time < 2; ++time) {  // the second delete finds nothing and still succeeds
    auto deleted = f.call("attachments_delete", {{"path", stored.string()}});
    EXPECT_TRUE(deleted.ok) << deleted.error;
  }
  EXPECT_FALSE(fs::exists(stored));

  // Opening a missing file has its own fixed message, while measuring one, below, reports a read
  // failure with a variable ending.
  auto gone = f.call("attachments_open", {{"path", stored.string()}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.error, "El archivo ya no está en este equipo.");
  EXPECT_EQ(f.opener->opened.size(), 1u);  // the system was not asked

  auto unreadable = f.call("attachments_size", {{"path", stored.string()}});
  EXPECT_FALSE(unreadable.ok);
  EXPECT_EQ(unreadable.error.rfind("No se pudo leer el adjunto: ", 0), 0u) << unreadable.error;
}

TEST(Attachments, PathsOutsideTheAttachmentsFolderAreRefusedAndLeftAlone) {
  Fixture f;
  // Gives the upload a URL that would accept the file, so a path that slipped through would show
  // up in the request count.
  Bucket bucket;
  fs::create_directories(f.folder() / "sub");
  const fs::path outside = f.root() / "mirel-copy.db";
  writeFile(outside, "private");
  writeFile(f.folder() / "sub" / "deep.txt", "deep");

  // Just direct children of the folder, given by absolute path, are accepted. The list covers a
  // file outside, climbs through "..", a relative path and an empty one. "sub/deep.txt" is refused
  // too, although it lies inside, because it is one level down.
  const std::vector<std::string> paths{
      outside.string(),
      (f.folder() / ".." / "mirel-copy.db").string(),
      (f.folder() / "sub" / "deep.txt").string(),
      (f.folder() / "sub" / ".." / ".." / "mirel-copy.db").string(),
      "attachments/A.pdf",
      "",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    // Each path goes to the four commands that take one. The extra members fill in the upload's
    // other required arguments, so that the path is the reason for the refusal.
    for (const auto& [command, extra] : std::vector<std::pair<std::string, json>>{
             {"attachments_open", json::object()},
             {"attachments_size", json::object()},
             {"attachments_delete", json::object()},
             {"attachments_upload", {{"url", bucket.url("/up")}, {"mimeType", ""}}}}) {
      json args = extra;
      args["path"] = path;
      auto answer = f.call(command, args);
      EXPECT_FALSE(answer.ok) << command;
      // The message repeats the path exactly as it was given, without resolving "..".
      EXPECT_EQ(answer.error, "La ruta no pertenece a la carpeta de adjuntos: " + path) << command;
    }
  }
  EXPECT_EQ(readFile(outside), "private");
  EXPECT_EQ(readFile(f.folder() / "sub" / "deep.txt"), "deep");
  EXPECT_TRUE(f.opener->opened.empty());
  // Zero requests shows the upload was refused before contacting the server.
  EXPECT_EQ(bucket.requests, 0);
}

// Links planted in the folder (by another program, or a synchronised name that collides
// with one) are never followed: no command reads, measures, opens or writes the file
// elsewhere, and deleting one removes the link itself.
TEST(Attachments, LinksPlantedInTheFolderAreNeverFollowed) {
  Fixture f;
  Bucket bucket;
  bucket.put("/o/x", "downloaded", "text/plain");
  fs::create_directories(f.folder());
  // Three kinds of link are planted: a symlink to an existing file, a dangling one whose target a
  // careless write would create, and a hard link, which looks like a regular file except for its
  // link count.
  const fs::path outside = f.root() / "private.txt";
  const fs::path hardOutside = f.root() / "secret.txt";
  writeFile(outside, "private");
  writeFile(hardOutside, "secret");
  fs::create_symlink(outside, f.folder() / "evil.txt");
  fs::create_symlink(f.root() / "created.txt", f.folder() / "ghost.txt");  // dangling
  fs::create_hard_link(hardOutside, f.folder() / "hard.txt");
  const fs::path source = f.root() / "picked.txt";
  writeFile(source, "picked");

  // The writing commands come first. With extension "txt", the ids "evil" and "ghost" make the
  // destination coincide with the planted links.
  for (const std::string id : {"evil", "ghost"}) {
    SCOPED_TRACE(id);
    auto download =
        f.call("attachments_download", {{"attachmentId", id}, {"extension", "txt"}, {"url", bucket.url("/o/x")}});
    EXPECT_FALSE(download.ok);
    EXPECT_EQ(download.error.rfind("No se pudo guardar el adjunto: ", 0), 0u) << download.error;
    f.answerDialogsWith(QString::fromStdString(source.string()));
    auto pick = f.call("attachments_pick", {{"attachmentId", id}});
    EXPECT_FALSE(pick.ok);
    // symlink_status looks at the entry itself, so this checks that the link was neither followed
    // nor replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.folder() / (id + ".txt"))));
  }
  EXPECT_EQ(readFile(outside), "private");
  // Had the dangling link been followed, its target would exist now.
  EXPECT_FALSE(fs::exists(f.root() / "created.txt"));

  // The reading commands are tried on the links that lead to real content, where following one
  // would expose the other file.
  for (const std::string name : {"evil.txt", "hard.txt"}) {
    SCOPED_TRACE(name);
    const std::string path = (f.folder() / name).string();
    auto upload = f.call("attachments_upload", {{"path", path}, {"url", bucket.url("/up")}, {"mimeType", ""}});
    EXPECT_FALSE(upload.ok);
    EXPECT_EQ(upload.error.rfind("No se pudo leer el adjunto: ", 0), 0u) << upload.error;
    EXPECT_FALSE(f.call("attachments_size", {{"path", path}}).ok);
    EXPECT_FALSE(f.call("attachments_open", {{"path", path}}).ok);
  }
  EXPECT_EQ(bucket.object("/up").first, "");  // nothing was sent
  EXPECT_TRUE(f.opener->opened.empty());

  for (const std::string name : {"evil.txt", "ghost.txt", "hard.txt"}) {
    SCOPED_TRACE(name);
    auto removed = f.call("attachments_delete", {{"path", (f.folder() / name).string()}});
    EXPECT_TRUE(removed.ok) << removed.error;
    // Checking through symlink_status matters for ghost.txt: fs::exists on the path would follow
    // the dangling link and say false even if the link were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.folder() / name)));
  }
  // Deleting a hard link removes one name of the file, so the contents stay reachable under the
  // other.
  EXPECT_EQ(readFile(outside), "private");
  EXPECT_EQ(readFile(hardOutside), "secret");
  // No temporary file is left behind by the refused writes.
  EXPECT_TRUE(fs::is_empty(f.folder()));
}

TEST(Attachments, DiskUsageCountsFilesButNotLinks) {
  Fixture f;
  // A folder that does not exist yet measures 0 and is not an error.
  auto none = f.call("attachments_disk_usage");
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.value, 0);
  EXPECT_FALSE(fs::exists(f.folder()));  // measuring does not create the folder

  fs::create_directories(f.folder() / "nested" / "deeper");
  writeFile(f.folder() / "a.pdf", std::string(1000, 'a'));
  writeFile(f.folder() / "nested" / "b", std::string(200, 'b'));
  writeFile(f.folder() / "nested" / "deeper" / "c.txt", std::string(30, 'c'));
  const fs::path big = f.root() / "big.bin";
  writeFile(big, std::string(1 << 20, 'x'));
  // Following this link would add 1048576 bytes to the total.
  fs::create_symlink(big, f.folder() / "big-link");
  // Points at an ancestor of the folder, so a walk that followed directory links would come back
  // into attachments again and again.
  fs::create_directory_symlink(f.root(), f.folder() / "loop");

  auto used = f.call("attachments_disk_usage");
  ASSERT_TRUE(used.ok) << used.error;
  // 1000 + 200 + 30 bytes from the regular files at the three depths.
  EXPECT_EQ(used.value, 1230);
  EXPECT_EQ(sumDirectory(f.root() / "no-such-folder"), 0u);
}

TEST(Attachments, UploadPutsTheWholeFileWithItsType) {
  Fixture f;
  Bucket bucket;
  fs::create_directories(f.folder());
  // The explicit length keeps the bytes after the embedded NUL, where a plain literal would stop.
  // Together with the 0xff byte, it shows the upload treats the body as binary.
  const std::string bytes("%PDF\0\x01\xff binary", 15);
  writeFile(f.folder() / "A.pdf", bytes);
  const std::string path = (f.folder() / "A.pdf").string();

  auto typed =
      f.call("attachments_upload", {{"path", path}, {"url", bucket.url("/o/a")}, {"mimeType", "application/pdf"}});
  ASSERT_TRUE(typed.ok) << typed.error;
  EXPECT_EQ(bucket.object("/o/a"), std::make_pair(bytes, std::string("application/pdf")));

  // An empty type falls back to application/octet-stream; it is not worked out from the .pdf
  // extension.
  auto untyped = f.call("attachments_upload", {{"path", path}, {"url", bucket.url("/o/b")}, {"mimeType", ""}});
  ASSERT_TRUE(untyped.ok) << untyped.error;
  EXPECT_EQ(bucket.object("/o/b").second, "application/octet-stream");

  auto refused =
      f.call("attachments_upload", {{"path", path}, {"url", bucket.url("/deny/a")}, {"mimeType", "application/pdf"}});
  EXPECT_FALSE(refused.ok);
  // The message joins the status code and the body the server answered with, here "expired".
  EXPECT_EQ(refused.error, "El bucket rechazó la subida (403). expired");

  auto unreachable =
      f.call("attachments_upload",
             {{"path", path}, {"url", "http://127.0.0.1:" + std::to_string(closedPort()) + "/a"}, {"mimeType", ""}});
  EXPECT_FALSE(unreachable.ok);
  EXPECT_EQ(unreachable.error.rfind("No se pudo llegar al bucket: ", 0), 0u) << unreachable.error;

  // This path is a direct child of the folder, so it passes the location check and fails at
  // reading, with a different message.
  auto missing = f.call("attachments_upload",
                        {{"path", (f.folder() / "gone").string()}, {"url", bucket.url("/o/c")}, {"mimeType", ""}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error.rfind("No se pudo leer el adjunto: ", 0), 0u) << missing.error;
}

TEST(Attachments, DownloadSavesUnderTheIdInsideTheFolder) {
  Fixture f;
  Bucket bucket;
  // The length covers all 9 bytes, including the NUL in the middle.
  const std::string bytes("\x89PNG\0data", 9);
  bucket.put("/o/img", bytes, "image/png");

  struct Case {
    std::string id, extension, local;
  };
  // An empty extension adds no trailing dot, and one that contains a dot is kept as given: B3 with
  // "Tar.GZ" is saved as B3.Tar.GZ. The folder does not exist before the first download.
  for (const auto& c : std::vector<Case>{{"B1", "png", "B1.png"}, {"B2", "", "B2"}, {"B3", "Tar.GZ", "B3.Tar.GZ"}}) {
    SCOPED_TRACE(c.local);
    auto saved = f.call("attachments_download",
                        {{"attachmentId", c.id}, {"extension", c.extension}, {"url", bucket.url("/o/img")}});
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.value, (f.folder() / c.local).string());
    EXPECT_EQ(readFile(f.folder() / c.local), bytes);
  }

  // An older file under the same name shows whether the error answer overwrites or empties it.
  writeFile(f.folder() / "B4.png", "old");
  auto notFound =
      f.call("attachments_download", {{"attachmentId", "B4"}, {"extension", "png"}, {"url", bucket.url("/o/none")}});
  EXPECT_FALSE(notFound.ok);
  EXPECT_EQ(notFound.error, "No se pudo bajar el archivo (404).");
  EXPECT_EQ(readFile(f.folder() / "B4.png"), "old");  // a refused download leaves the file as it was

  auto unreachable =
      f.call("attachments_download", {{"attachmentId", "B5"},
                                      {"extension", "png"},
                                      {"url", "http://127.0.0.1:" + std::to_string(closedPort()) + "/o"}});
  EXPECT_FALSE(unreachable.ok);
  EXPECT_EQ(unreachable.error.rfind("No se pudo llegar al bucket: ", 0), 0u) << unreachable.error;
}

TEST(Attachments, DownloadRefusesIdsAndExtensionsThatLeaveTheFolder) {
  Fixture f;
  Bucket bucket;
  bucket.put("/o/x", "payload", "text/plain");
  // The id and extension together form a file name, so both are checked. The rows cover an empty
  // id, the dot names, both kinds of slash, separators in the extension, and a NUL, which would
  // cut the name short in system calls.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "txt"},          {".", "txt"},   {"..", ""},
      {"../escape", "txt"}, {"a/b", "txt"}, {"a\\b", "txt"},
      {"ok", "/etc/x"},     {"ok", "../x"}, {std::string("nul\0l", 5), "txt"},
  };
  for (const auto& [id, extension] : cases) {
    SCOPED_TRACE(id + " / " + extension);
    auto answer =
        f.call("attachments_download", {{"attachmentId", id}, {"extension", extension}, {"url", bucket.url("/o/x")}});
    EXPECT_FALSE(answer.ok);
    EXPECT_FALSE(answer.error.empty());
  }
  // The names are refused before anything else happens: no request is sent and the folder is not
  // even created.
  EXPECT_EQ(bucket.requests, 0);
  EXPECT_FALSE(fs::exists(f.folder()));
  EXPECT_FALSE(fs::exists(f.root() / "escape.txt"));
}

namespace {
// One member of the written workbook, through the system's unzip.
std::string workbookPart(const QString& path, const QString& member) {
  QProcess unzip;
  // With -p, unzip writes the member's contents to standard output and nothing else. The unzip
  // program must be on the PATH.
  unzip.start("unzip", {"-p", path, member});
  // Waits up to ten seconds. If unzip is missing or fails, the result is empty and the searches
  // for expected text fail.
  unzip.waitForFinished(10000);
  return unzip.readAllStandardOutput().toStdString();
}
}  // namespace

TEST(ExportWorkbook, WritesOneTextSheetWithTheStyledHeader) {
  Fixture f;
  const QString target = f.dir.path() + "/actividades.xlsx";
  // The export has to replace a file that is already at the chosen place.
  writeFile(target.toStdString(), "an older file");
  f.answerDialogsWith(target);
  const json rows = json::array({
      {{"actividad", "Informe <trimestral> & más"},
       {"status", "En revisión"},
       {"progreso", "Pausada"},
       {"tags", "trabajo, urgente"},
       {"inicio", "09:05"},
       {"fin", ""},
       {"tiempo", "01:02:03"}},
      {{"actividad", "Llamar"}, {"progreso", "Sin iniciar"}},  // missing members are empty cells
  });
  auto answer = f.call("export_tasks_xlsx", {{"tasks", rows}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, target.toStdString());
  EXPECT_EQ(f.dialogs->asked, "actividades.xlsx Excel:xlsx");

  const std::string workbook = workbookPart(target, "xl/workbook.xml");
  EXPECT_NE(workbook.find("<sheet name=\"Actividades\""), std::string::npos) << workbook;
  EXPECT_EQ(workbook.find("sheetId=\"2\""), std::string::npos);  // one sheet only

  // Cell texts are stored once in this shared table and cells refer to them by index. Searching
  // for ">text<" matches a whole entry, with the markup characters of the first row escaped.
  const std::string strings = workbookPart(target, "xl/sharedStrings.xml");
  for (const char* text : {"Actividad", "Status", "Progreso", "Tags", "Inicio", "Fin", "Tiempo",
                           "Informe &lt;trimestral&gt; &amp; más", "En revisión", "01:02:03", "09:05", "Llamar"}) {
    EXPECT_NE(strings.find(std::string(">") + text + "<"), std::string::npos) << text;
  }

  const std::string sheet = workbookPart(target, "xl/worksheets/sheet1.xml");
  // One width per column, from 1 to 7, in the same order as the headers.
  for (const char* width : {R"(min="1" max="1" width="44.7109375")", R"(min="2" max="2" width="16.7109375")",
                            R"(min="3" max="3" width="14.7109375")", R"(min="4" max="4" width="24.7109375")",
                            R"(min="5" max="5" width="12.7109375")", R"(min="6" max="6" width="12.7109375")",
                            R"(min="7" max="7" width="12.7109375")"}) {
    EXPECT_NE(sheet.find(width), std::string::npos) << width << "\n" << sheet;
  }
  // Every written cell is a shared text; the header row carries the one extra style.
  EXPECT_NE(sheet.find(R"(<c r="A1" s="1" t="s">)"), std::string::npos) << sheet;
  // G2 is the first row's "01:02:03", which must stay text and not become a time value. C3 is the
  // second row's "Sin iniciar", which lands in its own column although the members before it are
  // missing.
  EXPECT_NE(sheet.find(R"(<c r="G2" t="s">)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="C3" t="s">)"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find(R"(<c r="F2")"), std::string::npos) << sheet;  // an empty text leaves the cell empty
  EXPECT_EQ(sheet.find("<v>1.0"), std::string::npos);

  // The header's look: bold white text on a solid fill. Colours are written as alpha, red, green,
  // blue.
  const std::string styles = workbookPart(target, "xl/styles.xml");
  EXPECT_NE(styles.find(R"(<b/>)"), std::string::npos) << styles;
  EXPECT_NE(styles.find(R"(<color rgb="FFFFFFFF"/>)"), std::string::npos) << styles;
  EXPECT_NE(styles.find(R"(<patternFill patternType="solid"><fgColor rgb="FF2563EB"/>)"), std::string::npos) << styles;
}

TEST(ExportWorkbook, CancelledBadRowsAndUnwritablePlaces) {
  Fixture f;
  f.answerDialogsWith(std::nullopt);
  auto cancelled = f.call("export_tasks_xlsx", {{"tasks", json::array({{{"actividad", "a"}}})}});
  ASSERT_TRUE(cancelled.ok) << cancelled.error;
  EXPECT_TRUE(cancelled.value.is_null());

  f.answerDialogsWith(f.dir.path() + "/x.xlsx");
  // One row is not an object, and the other has a number where text is expected.
  for (const json& rows : {json::array({"texto"}), json::array({{{"actividad", 3}}})}) {
    auto refused = f.call("export_tasks_xlsx", {{"tasks", rows}});
    EXPECT_FALSE(refused.ok);
    // Rows are numbered from 1 in the message, so the element at index 0 is "fila 1".
    EXPECT_NE(refused.error.find("La fila 1 de la exportación"), std::string::npos) << refused.error;
    // The rows are checked before the dialog is shown, so bad data never costs the user a choice
    // of file.
    EXPECT_TRUE(f.dialogs->asked.isEmpty());  // the user was never asked
  }

  // The rows are good and a place was chosen, but its folder does not exist, so the failure comes
  // from writing.
  f.answerDialogsWith(f.dir.path() + "/no-such-folder/x.xlsx");
  auto unwritable = f.call("export_tasks_xlsx", {{"tasks", json::array({{{"actividad", "a"}}})}});
  EXPECT_FALSE(unwritable.ok);
  EXPECT_FALSE(unwritable.error.empty());
}

TEST(ExportWorkbook, ARefusedExportLeavesTheChosenFileAsItWas) {
  Fixture f;
  const QString target = f.dir.path() + "/actividades.xlsx";
  writeFile(target.toStdString(), "an older file");
  f.answerDialogsWith(target);
  // One character over the longest text a cell may hold.
  const json rows = json::array({{{"actividad", "Primera"}}, {{"actividad", std::string(32768, 'x')}}});
  auto refused = f.call("export_tasks_xlsx", {{"tasks", rows}});
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(refused.error.empty());

  QFile kept(target);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_TRUE(kept.readAll() == "an older file") << "the chosen file was overwritten";
  // Nothing half written is left beside it either.
  EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"actividades.xlsx"});
}

TEST(ExportWorkbook, CharactersAWorkbookCannotHoldAreLeftOut) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString target = dir.path() + "/actividades.xlsx";
  // Each cell holds characters XML forbids between letters: controls, the two
  // non-characters, the bytes of a lone surrogate, a byte that starts no character. Tab, line
  // feed and carriage return are allowed and stay.
  const ExportRow row{
      "a\x01"
      "b\x1f"
      "c",
      "d\xEF\xBF\xBE"
      "e",
      "f\xEF\xBF\xBF"
      "g",
      "h\xED\xA0\x80"
      "i",
      "j\xFF"
      "k",
      "l\tm\nn\ro",
      "\xC3\xB1\x7F"
      "p"};
  ASSERT_NO_THROW(writeTasksXlsx(target.toStdString(), {row}));

  // The texts as an XML reader sees them: the file must read at all. (A carriage return is
  // written in the format's own escape, which spreadsheet programs read back as one.)
  QXmlStreamReader reader(QByteArray::fromStdString(workbookPart(target, "xl/sharedStrings.xml")));
  QStringList texts;
  while (!reader.atEnd()) {
    if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("t")) {
      texts << reader.readElementText();
    }
  }
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  const QStringList expected = {"Actividad",
                                "Status",
                                "Progreso",
                                "Tags",
                                "Inicio",
                                "Fin",
                                "Tiempo",
                                "abc",
                                "de",
                                "fg",
                                "hi",
                                "jk",
                                "l\tm\nn_x000D_o",
                                QString::fromUtf8("\xC3\xB1\x7Fp")};
  EXPECT_EQ(texts, expected);
}

TEST(ExportText, WritesTheTextWhereTheUserChoseOrNothingWhenCancelled) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  HostServices services({DataLocations::resolve(dir.path()), {}, nullptr});
  const QString target = dir.path() + "/copia.json";
  struct Case {
    std::optional<QString> chosen;
    bool ok;
    nlohmann::json answer;  // when ok
  };
  // The three outcomes: written, with the path as the answer; cancelled, a success with null; and
  // a place that cannot be written, a failure.
  const std::vector<Case> cases = {
      {target, true, target.toStdString()},
      {std::nullopt, true, nullptr},
      {dir.path() + "/missing-folder/copia.json", false, nullptr},
  };
  for (const auto& c : cases) {
    auto dialogs = std::make_unique<ScriptedDialogs>(c.chosen);
    // Kept before the move so that the request can still be read after services takes ownership.
    auto* script = dialogs.get();
    services.setFileDialogs(std::move(dialogs));
    auto answer =
        services.core().registry().run("export_text", {{"contents", "{\"año\": 1}"}, {"name", "pluro-datos.json"}});
    // Checked in every case, since the suggested name and filter are offered before the outcome is
    // known.
    EXPECT_EQ(script->asked, "pluro-datos.json JSON:json");
    EXPECT_EQ(answer.ok, c.ok) << answer.error;
    if (c.ok) {
      EXPECT_EQ(answer.value, c.answer);
    } else {
      EXPECT_FALSE(answer.error.empty());
    }
  }
  // Read after all three cases, so it also shows that the cancelled and failed exports left the
  // first one's file alone. The ñ checks that the text is written as UTF-8.
  QFile written(target);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(written.readAll()), QString::fromUtf8("{\"año\": 1}"));
}

int main(int argc, char** argv) {
  // Qt's application object is created before any test runs and lives until they have finished, as
  // Qt classes such as QProcess rely on it. That is why the file has its own main.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
