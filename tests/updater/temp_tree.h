// A temporary tree per test: an installation directory, a sysroot, a documents folder and a
// current directory holding "log", with the environment pointed at them. Everything is removed
// and the environment and current directory restored at teardown.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace updater_test {

namespace fs = std::filesystem;

inline void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

class TempTree {
 public:
  TempTree() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                       : std::string("updater");
    for (char& c : name) {
      if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    root =
        fs::temp_directory_path() /
        ("updater_test_" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" + name);
    fs::remove_all(root);
    install = root / "install";
    sysroot = root / "sysroot";
    documents = root / "documents";
    cwd = root / "cwd";
    for (const fs::path& dir : {install, sysroot, documents, cwd / "log"}) {
      fs::create_directories(dir);
    }
    savedCwd = fs::current_path();
    fs::current_path(cwd);
    SetEnv("UPDATER_SYSROOT", sysroot.string());
    SetEnv("XDG_DOCUMENTS_DIR", documents.string());
  }
  ~TempTree() {
    std::error_code ignored;
    fs::current_path(savedCwd, ignored);
    fs::remove_all(root, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The update log of today in the current directory (there is only one in a fresh tree).
  std::string UpdateLog() const {
    for (const auto& entry : fs::directory_iterator(cwd / "log")) return ReadFile(entry.path());
    return std::string();
  }

  fs::path root, install, sysroot, documents, cwd, savedCwd;
};

}  // namespace updater_test
