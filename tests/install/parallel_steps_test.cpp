// The installation steps on the work pool against the same steps on one worker, on the same
// trees: the same files, results and log lines for 1, 2 and 16 workers.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/install/install_fixture.h"
#include "updater/install/archive_extraction.h"
#include "updater/install/backup.h"
#include "updater/install/opened_archive.h"
#include "updater/install/verification.h"
#include "updater/log/daily_log.h"
#include "updater/util/md5.h"

namespace install_test {
namespace {

constexpr unsigned kWorkerCounts[] = {1, 2, 16};

// The name of listed file i, spread over directories as a package's files are.
std::string ListedName(size_t i) {
  return "dir" + std::to_string(i % 7) + "\\file" + std::to_string(i) + ".dll";
}

fs::path HostName(const std::string& listed) {
  std::string s = listed;
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return fs::path(s);
}

class ParallelSteps : public InstallFixture {
 protected:
  // Lays out `count` installed files, each listed with its own digest.
  std::map<std::string, std::string> LayListedFiles(size_t count) {
    std::map<std::string, std::string> list;
    for (size_t i = 0; i < count; ++i) {
      std::string content = "content of file " + std::to_string(i) + std::string(i % 300, 'x');
      WriteFile(install_ / HostName(ListedName(i)), content);
      Md5Digest digest;
      digest.Update(content.data(), static_cast<uint32_t>(content.size()));
      list[ListedName(i)] = digest.HexDigest();
    }
    return list;
  }

  // The update log's lines, which the next run starts without.
  std::vector<std::string> TakeLogLines() {
    std::vector<std::string> lines;
    if (!fs::exists(cwd_ / "log")) return lines;
    for (const auto& file : fs::directory_iterator(cwd_ / "log")) {
      std::istringstream in(ReadFile(file.path()));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    fs::remove_all(cwd_ / "log");
    fs::create_directories(cwd_ / "log");
    return lines;
  }
};

struct VerifyOutcome {
  bool ok;
  std::vector<std::string> log;
  bool operator==(const VerifyOutcome& o) const { return ok == o.ok && log == o.log; }
};

TEST_F(ParallelSteps, VerificationLogsTheFirstMismatchInListOrderWhateverTheWorkers) {
  std::map<std::string, std::string> list = LayListedFiles(2000);
  fs::create_directories(cwd_ / "log");
  const std::string installDirectory = WindowsForm(install_);
  auto verify = [&](unsigned workers) {
    bool ok = false;
    {  // the log is closed before it is read and removed
      DailyLog log([] { return SYSTEMTIME{2026, 12, 3, 30, 21, 5, 0, 0}; });
      log.Open();
      ok = VerifyListedFiles(list, installDirectory, log, WorkPool(workers));
    }
    return VerifyOutcome{ok, TakeLogLines()};
  };
  const std::string prefix = "2026-12-30 21:05:00 ";
  // All match; then a missing file before two mismatches in the middle of the list (the map
  // orders names byte-wise, so "dir3\file1000.dll" is not the 1000th).
  for (unsigned workers : kWorkerCounts) EXPECT_EQ(verify(workers), (VerifyOutcome{true, {}}));
  fs::remove(install_ / HostName(ListedName(11)));
  list[ListedName(11)] = "0123456789abcdef0123456789abcdef";
  auto first = list.begin();
  std::advance(first, 1000);
  auto second = std::next(first, 400);
  first->second = "00000000000000000000000000000000";
  second->second = "ffffffffffffffffffffffffffffffff";
  const VerifyOutcome expected{false, {prefix + installDirectory + "\\" + first->first + "\r"}};
  for (unsigned workers : kWorkerCounts) {
    EXPECT_EQ(verify(workers), expected) << workers << " workers";
  }
}

// Every file and directory below the root: a directory as "dir", a file as its bytes, whether
// it is read-only and its last write time.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(item.path(), root).generic_string();
    if (item.is_directory()) {
      tree[name] = "dir";
      continue;
    }
    bool readOnly = (item.status().permissions() & fs::perms::owner_write) == fs::perms::none;
    tree[name] = ReadFile(item.path()) + (readOnly ? "|read-only|" : "|writable|") +
                 std::to_string(fs::last_write_time(item.path()).time_since_epoch().count());
  }
  return tree;
}

struct ExtractOutcome {
  std::vector<DWORD> gets;
  std::vector<DWORD> codes;
  std::map<std::string, std::string> tree;
};

TEST_F(ParallelSteps, ExtractionGivesTheSequentialTreeAndCodesWhateverTheWorkers) {
  const std::string package = WindowsForm(DataDir() / "many.zip");
  const std::string installDirectory = WindowsForm(install_);
  const fs::path readOnly = install_ / "dir5" / "sub0" / "file0005.txt";
  const auto laidTime = fs::file_time_type::clock::now() - std::chrono::hours(24);
  auto extract = [&](unsigned workers) {
    EXPECT_TRUE(test_support::RemoveTree(installDirectory));
    WriteFile(readOnly, "installed, read-only");
    fs::last_write_time(readOnly, laidTime);
    SetFileAttributesA(WindowsForm(readOnly).c_str(), FILE_ATTRIBUTE_READONLY);
    ExtractOutcome outcome;
    {
      OpenedArchive archive(package.c_str(), nullptr);
      EXPECT_NE(archive.get(), nullptr);
      SetArchiveBaseDir(archive.get(), installDirectory.c_str());
      outcome.codes = ExtractEveryEntry(
          archive.get(), {package.c_str(), nullptr, installDirectory.c_str()}, WorkPool(workers),
          [&](const ArchiveEntry&, DWORD get) { outcome.gets.push_back(get); });
    }
    outcome.tree = Tree(install_);
    return outcome;
  };
  // Seven directory entries come first, so file i of the package is entry 7 + i.
  const ExtractOutcome sequential = extract(1);
  ASSERT_EQ(sequential.codes.size(), 2007u);
  EXPECT_EQ(FirstFailure(sequential.codes), kArchiveCreateFailed);
  EXPECT_EQ(sequential.codes[7 + 5], kArchiveCreateFailed);      // the read-only installed file
  EXPECT_EQ(sequential.codes[7 + 1000], kArchiveDataFailed);     // damaged data
  EXPECT_EQ(sequential.gets[7 + 1001], kArchiveBadLocalHeader);  // method 12
  EXPECT_EQ(sequential.codes[7 + 1001], kArchiveBadLocalHeader);
  EXPECT_EQ(sequential.codes[7 + 21], kArchiveCreateFailed);  // below the file "clash"
  EXPECT_EQ(sequential.tree.at("dup.txt").substr(0, 24), "the second dup.txt wins|");
  EXPECT_EQ(sequential.tree.at("dir5/sub0/file0005.txt").substr(0, 20), "installed, read-only");
  EXPECT_EQ(sequential.tree.at("dir3/readonly.txt").substr(0, 34),
            "read-only in the archive|read-only");
  EXPECT_EQ(sequential.tree.count("damaged.txt"), 0u);
  // 7 directories with 5 below each; 1,993 plain files, dup.txt, clash and dir3/readonly.txt.
  EXPECT_EQ(sequential.tree.size(), 7u + 35 + 1996);
  for (unsigned workers : {2u, 16u}) {
    const ExtractOutcome parallel = extract(workers);
    EXPECT_EQ(parallel.gets, sequential.gets) << workers << " workers";
    EXPECT_EQ(parallel.codes, sequential.codes) << workers << " workers";
    for (const auto& [name, item] : sequential.tree) {
      auto found = parallel.tree.find(name);
      EXPECT_TRUE(found != parallel.tree.end() && found->second == item)
          << name << " after " << workers << " workers: " << item << " / "
          << (found == parallel.tree.end() ? "none" : found->second);
    }
    EXPECT_EQ(parallel.tree.size(), sequential.tree.size()) << workers << " workers";
  }
}

struct BackupOutcome {
  std::string failure;
  std::string progress;
  std::map<std::string, std::string> backup;
};

TEST_F(ParallelSteps, BackupCopiesAndItsProgressLinesAreTheSequentialOnesWhateverTheWorkers) {
  std::map<std::string, std::string> list = LayListedFiles(2000);
  // Two large files side by side: the second one's lines wait for the first one's; one listed
  // file is missing, one installed file is read-only, one earlier copy is read-only, and two
  // listed names cannot be copied (directories), the first of them to be reported.
  for (const char* big : {"big\\one.bin", "big\\two.bin"}) {
    WriteFile(install_ / HostName(big), std::string(20 << 20, big[4]));
    list[big] = "";
  }
  list["missing.dll"] = "";
  list["dir0"] = "";
  list["dir6\\sub0"] = "";
  SetFileAttributesA(WindowsForm(install_ / HostName(ListedName(5))).c_str(),
                     FILE_ATTRIBUTE_READONLY);
  const std::string installDirectory = WindowsForm(install_);
  const fs::path bak = root_ / "bak";
  const fs::path progressFile = root_ / "progress.txt";
  auto backup = [&](unsigned workers, bool withStream = true) {
    EXPECT_TRUE(test_support::RemoveTree(WindowsForm(bak)));
    WriteFile(bak / HostName(ListedName(7)), "an earlier, read-only copy");
    SetFileAttributesA(WindowsForm(bak / HostName(ListedName(7))).c_str(), FILE_ATTRIBUTE_READONLY);
    FILE* progress = std::fopen(progressFile.string().c_str(), "wb");
    EXPECT_NE(progress, nullptr);
    std::string failure = CopyListedFiles(list, installDirectory, WindowsForm(bak), false,
                                          WorkPool(workers), withStream ? progress : nullptr);
    std::fclose(progress);
    BackupOutcome outcome{failure, ReadFile(progressFile), {}};
    for (const auto& item : fs::recursive_directory_iterator(bak)) {
      if (item.is_regular_file())
        outcome.backup[fs::relative(item.path(), bak).generic_string()] = ReadFile(item.path());
    }
    return outcome;
  };
  const BackupOutcome sequential = backup(1);
  EXPECT_EQ(sequential.failure, installDirectory + "\\dir0");
  EXPECT_EQ(sequential.backup.size(), 2000u + 2);  // no copy of missing.dll
  EXPECT_EQ(sequential.backup.at(HostName(ListedName(7)).generic_string()).substr(0, 17),
            "content of file 7");
  EXPECT_EQ(sequential.backup.at(HostName(ListedName(5)).generic_string()).substr(0, 17),
            "content of file 5");
  const std::string lastLine = "copying file .... " + std::to_string(20 << 20) + " bytes copy\n";
  EXPECT_NE(sequential.progress.find(lastLine + "copying file .... 256 bytes copy\n"),
            std::string::npos);
  for (unsigned workers : {2u, 16u}) {
    const BackupOutcome parallel = backup(workers);
    EXPECT_EQ(parallel.failure, sequential.failure) << workers << " workers";
    EXPECT_TRUE(parallel.progress == sequential.progress) << workers << " workers";
    EXPECT_TRUE(parallel.backup == sequential.backup) << workers << " workers";
    // Without a stream (standard output not attached) no lines are made; the copies are the
    // same.
    const BackupOutcome silent = backup(workers, false);
    EXPECT_EQ(silent.failure, sequential.failure) << workers << " workers";
    EXPECT_EQ(silent.progress, "") << workers << " workers";
    EXPECT_TRUE(silent.backup == sequential.backup) << workers << " workers";
  }
}

}  // namespace
}  // namespace install_test
