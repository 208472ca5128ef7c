// Helpers of the archive reader tests: fixture paths, a scratch directory per test, the
// package application's calling sequence, and file comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/calendar.h"
#include "updater/zip/archive_reader.h"

namespace zip_test {

namespace fs = std::filesystem;

inline std::string Fixture(const std::string& name) {
  const char* dir = std::getenv("UPDATER_ZIP_FIXTURES");
  EXPECT_NE(dir, nullptr) << "UPDATER_ZIP_FIXTURES is not set";
  return std::string(dir ? dir : ".") + "/" + name;
}

// A fresh directory removed with everything in it at the end, read-only files included.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("zip-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                         std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_);
  }
  ~ScratchDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink())
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(root_, ec);
  }
  const fs::path& Path() const { return root_; }
  std::string Str() const { return root_.string(); }

 private:
  fs::path root_;
};

struct Extraction {
  bool opened = false;
  LONG count = 0;
  std::vector<ArchiveEntry> entries;
  std::vector<DWORD> get;
  std::vector<DWORD> extract;
  DWORD close = 0;
};

// Open, base directory, count from index -1, record and extraction of every entry, close;
// with `inPlace`, existing files are overwritten where they lie.
inline Extraction ExtractAll(const std::string& archive, const std::string& base,
                             const char* password = nullptr, bool inPlace = false) {
  Extraction x;
  ArchiveHandle* h = OpenArchive(archive.c_str(), password);
  x.opened = h != nullptr;
  SetArchiveBaseDir(h, base.c_str());
  ArchiveEntry count{};
  GetArchiveEntry(h, -1, &count);
  x.count = count.index;
  for (LONG i = 0; i < x.count; ++i) {
    ArchiveEntry e{};
    x.get.push_back(GetArchiveEntry(h, i, &e));
    x.extract.push_back(inPlace ? ExtractArchiveEntryInPlace(h, i, e.name)
                                : ExtractArchiveEntry(h, i, e.name));
    x.entries.push_back(e);
  }
  x.close = CloseArchive(h);
  return x;
}

inline uint64_t Ticks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

inline uint64_t UnixTicks(int64_t seconds) {
  return static_cast<uint64_t>(seconds * 10000000 + 116444736000000000LL);
}

// A local calendar time as UTC ticks, the way DOS times are taken.
inline uint64_t LocalTicks(int y, int mo, int d, int h, int mi, int s) {
  const SYSTEMTIME st = test_support::CalendarTime(y, mo, d, h, mi, s);
  FILETIME local{}, utc{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &local));
  EXPECT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  return Ticks(utc);
}

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Every file and directory under root by relative path ("/"-separated); files map to their
// bytes, directories to "<dir>".
inline std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).generic_string();
    tree[rel] = e.is_directory() ? "<dir>" : ReadAll(e.path());
  }
  return tree;
}

// The write time of a file as the system reports it.
inline uint64_t WriteTicks(const fs::path& p) {
  HANDLE h = CreateFileA(p.string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << p;
  FILETIME c{}, a{}, w{};
  GetFileTime(h, &c, &a, &w);
  CloseHandle(h);
  return Ticks(w);
}

}  // namespace zip_test
