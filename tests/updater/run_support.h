// Helpers for whole runs of the updater in child processes: starting a program with its own
// environment and current directory, and a package server inside the test process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
// The resolver's headers name a DNS update operation so; the Win32 access right takes the name.
#undef DELETE

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/updater/temp_tree.h"
#include "updater/util/md5.h"

extern char** environ;

namespace updater_test {

inline std::string Md5Of(const std::string& bytes) {
  Md5Digest digest;
  digest.Update(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return digest.HexDigest();
}

inline std::string JsonEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

struct Child {
  int exitCode = -1000;
  std::string stderrText;
};

// Runs `program` with `args` in `cwd` with extra environment, and waits for it to end.
inline Child RunProgram(const fs::path& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, const fs::path& cwd,
                        const fs::path& stderrFile) {
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (env.count(name) == 0) envText.push_back(entry);
  }
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText{program.string()};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  Child child;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0);
  if (error != 0) return child;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  child.stderrText = ReadFile(stderrFile);
  return child;
}

// The package server: GET and HEAD of /pkg/update.zip, or 404, or a stalled transfer.
class PackageServer {
 public:
  PackageServer() {
    server_.Get("/pkg/update.zip", [this](const httplib::Request&, httplib::Response& response) {
      if (missing) {
        response.status = 404;
        return;
      }
      const std::string body = package;
      if (!stall) {
        response.set_content(body, "application/zip");
        return;
      }
      // Sends the first bytes and then nothing until the test ends.
      response.set_content_provider(body.size(), "application/zip",
                                    [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0)
                                        return sink.write(body.data(), body.size() / 2);
                                      while (!released)
                                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                      return false;
                                    });
    });
    port = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PackageServer() {
    released = true;
    server_.stop();
    thread_.join();
  }

  std::string package;
  std::atomic<bool> missing{false}, stall{false}, released{false};
  int port = 0;

 private:
  httplib::Server server_;
  std::thread thread_;
};

}  // namespace updater_test
