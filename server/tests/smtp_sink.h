// A real SMTP server for the mail tests (smtp_sink.py, aiosmtpd) on 127.0.0.1, with one login,
// and the messages it received, read from its folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; it passes the test's environment on to the server.
extern char** environ;

namespace pluro::server::testing {

struct ReceivedMail {
  std::string raw;
  std::string header(const std::string& name) const {
    // The line break in front ties the match to the start of a line, so "To" does not find
    // "Reply-To". The text gets one too, so that the first header matches. The name is compared
    // with its case, and a folded value gives only its first line.
    const std::string key = "\r\n" + name + ": ";
    const std::string text = "\r\n" + raw;
    const auto at = text.find(key);
    if (at == std::string::npos) return {};
    const auto start = at + key.size();
    return text.substr(start, text.find("\r\n", start) - start);
  }
  // The body, base64 decoded.
  std::string body() const {
    const auto start = raw.find("\r\n\r\n");
    if (start == std::string::npos) return {};
    std::string encoded;
    for (const char c : raw.substr(start + 4)) {
      // The decoder below is given no characters to ignore, so a line break left in would make it
      // fail.
      if (c != '\r' && c != '\n') encoded += c;
    }
    // Decoded data is never longer than its base64 form; the real length is set afterwards.
    std::string out(encoded.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), encoded.data(), encoded.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
      return {};
    }
    out.resize(length);
    return out;
  }
};

// Owns a child process and its folder: the destructor ends the one and deletes the other, hence no
// copies. If the server does not start, port() stays 0.
class SmtpSink {
 public:
  // With `cert` and `key` (PEM files), the server requires STARTTLS with that certificate.
  SmtpSink(const std::filesystem::path& folder, const std::string& user, const std::string& password,
           const std::string& cert = {}, const std::string& key = {})
      : folder_(folder) {
    std::filesystem::create_directories(folder_);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string script = PLURO_SMTP_SINK;
    const std::string dir = folder_.string();
    // These are bare pointers, so the strings behind them must live until the spawn; that is why
    // the script and folder paths have named locals.
    std::vector<const char*> argv = {"/usr/bin/python3", script.c_str(), dir.c_str(), user.c_str(), password.c_str()};
    if (!cert.empty()) {
      argv.push_back(cert.c_str());
      argv.push_back(key.c_str());
    }
    argv.push_back(nullptr);
    posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a child that dies without printing gives end of file
    // below instead of an endless wait.
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[64] = {};
    // Blocks until the server prints its first line. "PORT=2525" gives 2525, and stoi stops at the
    // line break.
    if (stream && fgets(line, sizeof line, stream) && std::string(line).rfind("PORT=", 0) == 0) {
      port_ = std::stoi(std::string(line).substr(5));
    }
    if (stream) fclose(stream);
  }
  ~SmtpSink() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waiting reaps the child and makes sure it writes nothing more while the folder is deleted.
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int port() const { return port_; }

  std::vector<ReceivedMail> messages() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      if (entry.path().extension() == ".eml") files.push_back(entry.path());
    }
    // A directory is listed in no fixed order; sorting makes the result follow the file names.
    std::sort(files.begin(), files.end());
    std::vector<ReceivedMail> mails;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      mails.push_back({text.str()});
    }
    return mails;
  }

  // Waits up to `timeout` for at least `count` messages; answers what arrived.
  std::vector<ReceivedMail> waitFor(std::size_t count, std::chrono::milliseconds timeout) const {
    // The steady clock keeps the timeout right even if the system time is changed.
    const auto until = std::chrono::steady_clock::now() + timeout;
    auto mails = messages();
    while (mails.size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      mails = messages();
    }
    return mails;
  }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace pluro::server::testing
