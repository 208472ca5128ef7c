// Each test gets its own temporary tree (tests/support) with an installation directory, a
// sysroot, a documents folder and a current directory, here as host paths. The installation steps
// work on the directory of the running program, so they run in a helper program (the step runner)
// placed into the installation directory, as the updater lies in the client's installation
// directory.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/win32/path_map.h"
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace install_test {

namespace fs = std::filesystem;

inline std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

inline void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Gives the name a new file with `content`, as the extraction does to an installed file that the
// backup holds under a second name: the file it named keeps its bytes.
inline void ReplaceFile(const fs::path& path, const std::string& content) {
  std::error_code ec;
  fs::remove(path, ec);
  WriteFile(path, content);
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file's bytes, or "<missing>" when there is no such file.
inline std::string Content(const fs::path& path) {
  return fs::is_regular_file(path) ? ReadFile(path) : "<missing>";
}

// The host path of a Windows path that the program uses.
inline fs::path HostOf(const std::string& windowsPath) {
#ifdef _WIN32
  return fs::path(windowsPath);
#else
  return fs::path(win32_standin::HostPath(windowsPath.c_str()));
#endif
}

// Where the build put the fixtures and helper programs (see CMakeLists.txt).
inline fs::path DataDir() {
  return fs::path(Env("INSTALL_TEST_DATA"));
}

// The results a step runner wrote: one "key=value" line each, in order.
struct RunnerResult {
  int exitCode = -1;
  std::vector<std::pair<std::string, std::string>> lines;

  std::string Get(const std::string& key) const {
    for (const auto& [k, v] : lines) {
      if (k == key) return v;
    }
    return "<none>";
  }
  std::vector<std::string> All(const std::string& key) const {
    std::vector<std::string> values;
    for (const auto& [k, v] : lines) {
      if (k == key) values.push_back(v);
    }
    return values;
  }
};

class InstallFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = HostOf(temp_.Root());
    install_ = HostOf(temp_.InstallDir());
    sysroot_ = HostOf(temp_.SysrootDir());
    // Not the documents folder itself: under Wine that is the real one. The steps are handed
    // their download directory explicitly.
    documents_ = HostOf(temp_.Path("documents"));
    cwd_ = HostOf(temp_.CurrentDir());
  }

  static int Pid() {
#ifdef _WIN32
    return static_cast<int>(GetCurrentProcessId());
#else
    return static_cast<int>(getpid());
#endif
  }

  // The Windows form of a host path inside the temporary root, as the program sees it.
  static std::string WindowsForm(const fs::path& path) {
    std::string s = fs::absolute(path).string();
#ifndef _WIN32
    for (char& c : s) {
      if (c == '/') c = '\\';
    }
#endif
    return s;
  }

  // Places a copy of the step runner into the installation directory under the given name. A
  // copy, not a second name: what one test's runner holds open of its own program (share modes
  // belong to the file) must not keep another test from deleting its installation.
  fs::path PlaceRunner(const std::string& name = "step_runner.exe") {
    return PlaceRunnerAt(install_ / name);
  }
  static fs::path PlaceRunnerAt(const fs::path& target) {
    fs::path source = DataDir() / "install_step_runner.exe";
    if (!fs::exists(source)) source = DataDir() / "install_step_runner";
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return target;
  }

  // Writes the manifest's file list for the runner: one "name<TAB>digest" line each.
  fs::path WriteFileList(const std::map<std::string, std::string>& fileList) {
    fs::path path = root_ / "file_list.txt";
    std::string text;
    for (const auto& [name, digest] : fileList) text += name + "\t" + digest + "\n";
    WriteFile(path, text);
    return path;
  }

  // Runs the runner with the arguments (after --out), optionally through a wrapper (such as a
  // command that drops the rights), and reads its results.
  RunnerResult Run(const fs::path& runner, const std::vector<std::string>& args,
                   const std::vector<std::string>& wrapper = {}) {
    fs::path out = root_ / "runner_out.txt";
    std::error_code ec;
    fs::remove(out, ec);
    std::vector<std::string> command = wrapper;
    command.push_back(runner.string());
    command.push_back("--out");
    command.push_back(out.string());
    for (const std::string& a : args) command.push_back(a);
    RunnerResult result;
    result.exitCode = Spawn(command);
    std::istringstream in(ReadFile(out));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t eq = line.find('=');
      if (eq != std::string::npos)
        result.lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return result;
  }

  static int Spawn(const std::vector<std::string>& command) {
#ifdef _WIN32
    std::string line;
    for (const std::string& a : command) {
      if (!line.empty()) line += ' ';
      line += '"' + a + '"';
    }
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
      return -1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
#else
    std::vector<char*> argv;
    std::vector<std::string> copy = command;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
  }

  test_support::TempRoot temp_;
  fs::path root_, install_, sysroot_, documents_, cwd_;
};

}  // namespace install_test
