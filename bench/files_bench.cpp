// One large attachment through the service's local file store on loopback
// (`pluro_files_bench [MB]`, 100 by default): it starts the real `pluro-server` as a child
// process on a fresh database, uploads a file of that size to the transfer address the service
// hands out, completes it, downloads it back and checks its hash, and prints each transfer's
// time and rate with the service's resident memory when idle and at its peak during each
// transfer (VmHWM, reset before each), so that a body held whole instead of streamed shows.
#include <httplib.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A status line of /proc/PID/status in kB (VmRSS, VmHWM).
long statusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Starts the peak (VmHWM) afresh at the current size, so that what came before (the password
// hash of the sign-up takes 64 MiB by itself) is not counted in the transfers' peak.
void resetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

struct Server {
  pid_t pid = -1;
  int port = 0;
};

Server startServer(const std::string& binary, const fs::path& folder) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    const std::string db = (folder / "service.db").string();
    execl(binary.c_str(), binary.c_str(), "--port", "0", "--db", db.c_str(), "--quiet", "--quota-mb", "100000",
          "--max-file-mb", "100000", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char buffer[256];
  while (fgets(buffer, sizeof buffer, lines)) {
    const std::string line(buffer);
    const auto at = line.rfind(':');
    if (line.rfind("PLURO_SERVER_URL=", 0) == 0 && at != std::string::npos)
      return {pid, std::stoi(line.substr(at + 1))};
  }
  throw std::runtime_error("pluro-server did not start");
}

// SHA-256 of a stream of pieces.
class Hash {
 public:
  Hash() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Hash() { EVP_MD_CTX_free(ctx_); }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  void add(const char* data, std::size_t n) { EVP_DigestUpdate(ctx_, data, n); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, digest, &length);
    std::string out;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
      std::snprintf(two, sizeof two, "%02x", digest[i]);
      out += two;
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

json post(httplib::Client& client, const std::string& path, const json& body, const std::string& token = "") {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  const auto result = client.Post(path, headers, body.dump(), "application/json");
  if (!result || result->status >= 300) {
    throw std::runtime_error(path + " failed: " + (result ? result->body : std::string("no answer")));
  }
  return json::parse(result->body);
}

std::string pathOf(const std::string& url) { return url.substr(url.find("/files/")); }

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::stol(argv[1]) : 100;
  const std::size_t size = static_cast<std::size_t>(megabytes) * 1000 * 1000;
  const std::string binary = PLURO_SERVER_BIN;
  const fs::path folder = fs::temp_directory_path() / ("pluro-files-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const Server server = startServer(binary, folder);
  int code = 0;
  try {
    httplib::Client client("127.0.0.1", server.port);
    client.set_read_timeout(600);
    client.set_write_timeout(600);
    const json auth =
        post(client, "/desktop/auth/register",
             {{"email", "bench@example.com"}, {"password", "correct horse battery"}, {"deviceName", "bench"}});
    const std::string token = auth["accessToken"];
    const std::string space = "00000000-0000-4000-8000-000000000001";
    const std::string task = "00000000-0000-4000-8000-000000000002";
    const std::string file = "00000000-0000-4000-8000-000000000003";
    post(client, "/desktop/sync/push",
         {{"changes",
           {{"spaces",
             {{{"id", space},
               {"owner_id", ""},
               {"name", "Bench"},
               {"position", 0},
               {"icon", nullptr},
               {"color", nullptr},
               {"created_at", 1},
               {"updated_at", 1},
               {"deleted_at", nullptr}}}},
            {"tasks",
             {{{"id", task},
               {"space_id", space},
               {"block_id", nullptr},
               {"status_id", nullptr},
               {"parent_id", nullptr},
               {"text", "Bench"},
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
               {"created_at", 1},
               {"updated_at", 1},
               {"deleted_at", nullptr}}}},
            {"attachments",
             {{{"id", file},
               {"task_id", task},
               {"file_name", "big.bin"},
               {"mime_type", "application/octet-stream"},
               {"storage", "cloud"},
               {"created_at", 1},
               {"updated_at", 1},
               {"deleted_at", nullptr}}}}}}},
         token);
    const long idleKb = statusKb(server.pid, "VmRSS");
    resetPeak(server.pid);

    // The file is produced piece by piece as it is sent: this program holds one piece only.
    std::string piece(1 << 20, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>((i * 2654435761u) >> 24);
    Hash sent;
    const json upload = post(
        client, "/desktop/storage/attachments/upload-url",
        {{"attachment_id", file}, {"task_id", task}, {"size_bytes", size}, {"mime_type", "application/octet-stream"}},
        token);
    auto started = Clock::now();
    const auto put = client.Put(
        pathOf(upload["url"]), size,
        [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          const std::size_t n = std::min({length, piece.size() - offset % piece.size(), size - offset});
          const char* data = piece.data() + offset % piece.size();
          sent.add(data, n);
          return sink.write(data, n);
        },
        "application/octet-stream");
    const double upSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!put || put->status != 200) throw std::runtime_error("upload failed: " + (put ? put->body : "no answer"));
    const long afterUploadKb = statusKb(server.pid, "VmHWM");
    resetPeak(server.pid);
    post(client, "/desktop/storage/attachments/complete", {{"attachment_id", file}, {"task_id", task}}, token);

    const json download =
        post(client, "/desktop/storage/attachments/download-url", {{"attachment_id", file}, {"task_id", task}}, token);
    Hash received;
    std::size_t got = 0;
    started = Clock::now();
    const auto get = client.Get(pathOf(download["url"]), [&](const char* data, std::size_t n) {
      received.add(data, n);
      got += n;
      return true;
    });
    const double downSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!get || get->status != 200) throw std::runtime_error("download failed");
    const long peakKb = statusKb(server.pid, "VmHWM");
    const double mb = static_cast<double>(size) / 1e6;
    std::printf("file                  %ld MB\n", megabytes);
    std::printf("upload                %.2f s  (%.0f MB/s)\n", upSeconds, mb / upSeconds);
    std::printf("download              %.2f s  (%.0f MB/s)\n", downSeconds, mb / downSeconds);
    std::printf("same bytes back       %s\n", got == size && sent.hex() == received.hex() ? "yes" : "NO");
    std::printf("service RSS idle      %.1f MB\n", idleKb / 1024.0);
    std::printf("service peak, upload   %.1f MB  (+%.1f MB over idle)\n", afterUploadKb / 1024.0,
                (afterUploadKb - idleKb) / 1024.0);
    std::printf("service peak, download %.1f MB  (+%.1f MB over idle)\n", peakKb / 1024.0, (peakKb - idleKb) / 1024.0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pluro_files_bench: %s\n", error.what());
    code = 1;
  }
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
  fs::remove_all(folder);
  return code;
}
