// Package application over a real installation tree, with the runner lying there as
// "updater.exe", as the updater does.
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/install/install_fixture.h"

namespace install_test {
namespace {

constexpr const char* kNewA = "49746909ac6ede6a7a85f557a212a066";        // "new a"
constexpr const char* kNewB = "3e6ccdf94150d22dd4b2c94bfba165bf";        // "new b"
constexpr const char* kNewClient = "d13686a22ab9b3f58417e8b799f33630";   // "new client"
constexpr const char* kNewX = "01c4e299536bba454de8476f896eb1e6";        // "new x"
constexpr const char* kNewUpdater = "0e3348f07d015142f46e9df55a606bd6";  // "new updater"

// What a release of package.zip lists: every entry with its digest.
std::map<std::string, std::string> PackageList() {
  return {
      {"updater.exe", kNewUpdater}, {"plugins\\x.dll", kNewX}, {"a.dll", kNewA}, {"b.dll", kNewB}};
}

// The names in a directory that equal `name` but for ASCII case, as the file system holds them.
std::set<std::string> NamesLike(const fs::path& dir, const std::string& name) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string found = entry.path().filename().string();
    if (lower(found) == lower(name)) names.insert(found);
  }
  return names;
}

class PackageApplication : public InstallFixture {
 protected:
  // The number of names of a file, as the system reports it for the open file.
  static DWORD LinkCount(const fs::path& path) {
    HANDLE file = CreateFileA(WindowsForm(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool known = GetFileInformationByHandle(file, &info) != FALSE;
    CloseHandle(file);
    return known ? info.nNumberOfLinks : 0;
  }
  void SetUp() override {
    InstallFixture::SetUp();
    download_ = documents_ / "tbn" / "update";
    fs::create_directories(download_);
    runner_ = PlaceRunner("updater.exe");
    runnerBytes_ = ReadFile(runner_);
  }
  // Puts a test package into the download directory as pkg.zip.
  void Download(const char* fixture) {
    fs::copy_file(DataDir() / fixture, download_ / "pkg.zip", fs::copy_options::overwrite_existing);
  }
  RunnerResult Steps(const std::map<std::string, std::string>& fileList,
                     const std::vector<std::string>& steps, bool failExtraction = false) {
    std::vector<std::string> args = {"--list",         WriteFileList(fileList).string(),
                                     "--download-dir", WindowsForm(download_),
                                     "--zip",          "pkg.zip"};
    if (failExtraction) args.push_back("--fail-extraction");
    args.insert(args.end(), steps.begin(), steps.end());
    return Run(runner_, args);
  }

  fs::path download_, runner_;
  std::string runnerBytes_;
};

TEST_F(PackageApplication, MovesTheUpdaterAsideAndExtractsEveryEntry) {
  WriteFile(install_ / "a.dll", "old a");
  WriteFile(install_ / "kept.dll", "not in the package");
  Download("package.zip");
  RunnerResult r = Steps(PackageList(), {"apply"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFile(install_ / "updater.exe.bak"), runnerBytes_);
  EXPECT_EQ(Content(install_ / "updater.exe"), "new updater");
  EXPECT_EQ(Content(install_ / "plugins" / "x.dll"), "new x");
  EXPECT_EQ(Content(install_ / "a.dll"), "new a");
  EXPECT_EQ(Content(install_ / "kept.dll"), "not in the package");
  // The package is left for the clean-up; no failure states were entered.
  EXPECT_TRUE(fs::exists(download_ / "pkg.zip"));
  EXPECT_EQ(r.Get("state"), "-1");
}

TEST_F(PackageApplication, SecondRunDeletesTheOldUpdaterBackup) {
  WriteFile(install_ / "updater.exe.bak", "updater of the first run");
  Download("package.zip");
  ASSERT_EQ(Steps(PackageList(), {"apply"}).exitCode, 0);
  EXPECT_EQ(ReadFile(install_ / "updater.exe.bak"), runnerBytes_);
  EXPECT_EQ(Content(install_ / "updater.exe"), "new updater");
}

// Without an updater.exe of its own, a package leaves the running one where it lies: the client
// starts only updater.exe, the one program that can finish or undo an update.
TEST_F(PackageApplication, PackageThatIsNotAnArchiveChangesNothing) {
  WriteFile(install_ / "a.dll", "old a");
  Download("not_a_zip.zip");
  RunnerResult r = Steps({{"a.dll", kNewA}}, {"apply", "verify"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_FALSE(fs::exists(install_ / "updater.exe.bak"));
  EXPECT_EQ(ReadFile(install_ / "updater.exe"), runnerBytes_);
  EXPECT_EQ(Content(install_ / "a.dll"), "old a");
  EXPECT_FALSE(fs::exists(install_ / "plugins"));
  EXPECT_EQ(r.Get("verifyOk"), "0");
}

// A file with a second name (a hard link, here outside the installation) is never overwritten
// where it lies, with or without a marked backup: a new file takes the name, and the other name
// keeps its bytes.
TEST_F(PackageApplication, FilesWithHardLinksAreNeverOverwrittenInPlace) {
  for (bool backedUp : {false, true}) {
    SCOPED_TRACE(backedUp ? "after the backup" : "without a backup");
    // The run before put the package's in its place. Its updater.exe.bak goes too: placed by a
    // hard link, it is the running program's file, which Windows does not let the run delete.
    fs::remove(install_ / "updater.exe.bak");
    runner_ = PlaceRunner("updater.exe");
    WriteFile(install_ / "a.dll", "old a");
    WriteFile(install_ / "b.dll", "old b");
    std::error_code ec;
    fs::remove(root_ / "a.twin", ec);
    fs::remove(root_ / "b.twin", ec);
    fs::create_hard_link(install_ / "a.dll", root_ / "a.twin", ec);
    if (!ec) fs::create_hard_link(install_ / "b.dll", root_ / "b.twin", ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    Download("package.zip");
    std::vector<std::string> steps = {"apply", "verify"};
    if (backedUp) steps.insert(steps.begin(), "backup");
    RunnerResult r = Steps(PackageList(), steps);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.Get("verifyOk"), "1");
    EXPECT_EQ(Content(install_ / "a.dll"), "new a");
    EXPECT_EQ(Content(install_ / "b.dll"), "new b");
    EXPECT_EQ(Content(root_ / "a.twin"), "old a");
    EXPECT_EQ(Content(root_ / "b.twin"), "old b");
    fs::remove_all(install_ / "bak", ec);
  }
}

// The backup's copies are second names of the installed files where the volume allows. The
// extraction then gives each installed name a file of its own, so the copies keep the earlier
// bytes, and the rollback puts back exactly those; a read-only file gets a copy of its own.
TEST_F(PackageApplication, LinkedCopiesKeepTheEarlierBytesThroughExtractionAndRollback) {
  const std::string oldA("old a\0\r\n\xff tail", 13);
  const std::string oldB(300000, '\x5a');  // more than one copy piece
  const std::string oldClient = "old client";
  WriteFile(install_ / "a.dll", oldA);
  WriteFile(install_ / "b.dll", oldB);
  WriteFile(install_ / "client.exe", oldClient);
  fs::permissions(install_ / "client.exe",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  std::map<std::string, std::string> list = PackageList();
  list["client.exe"] = kNewClient;
  Download("package.zip");
  RunnerResult r = Steps(list, {"backup"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(LinkCount(install_ / "a.dll"), 2u);
  EXPECT_EQ(LinkCount(install_ / "b.dll"), 2u);
  EXPECT_EQ(LinkCount(install_ / "client.exe"), 1u);
  EXPECT_EQ(Content(install_ / "bak" / "client.exe"), oldClient);
  fs::remove_all(install_ / "bak");

  r = Steps(list, {"backup", "apply"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Content(install_ / "a.dll"), "new a");
  EXPECT_EQ(Content(install_ / "b.dll"), "new b");
  EXPECT_EQ(Content(install_ / "bak" / "a.dll"), oldA);
  EXPECT_EQ(Content(install_ / "bak" / "b.dll"), oldB);
  EXPECT_EQ(LinkCount(install_ / "bak" / "a.dll"), 1u);

  // The package's updater.exe is in place now: another runner undoes the update.
  runner_ = PlaceRunner("rollback_runner.exe");
  r = Steps(list, {"rollback"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Content(install_ / "a.dll"), oldA);
  EXPECT_EQ(Content(install_ / "b.dll"), oldB);
  EXPECT_EQ(Content(install_ / "client.exe"), oldClient);
  EXPECT_EQ(Content(install_ / "updater.exe"), runnerBytes_);
  // A file new in the update stays with the bytes its manifest vouched for.
  EXPECT_EQ(Content(install_ / "plugins" / "x.dll"), "new x");
}

TEST_F(PackageApplication, ReadOnlyInstalledFileIsNotReplacedTheOthersAre) {
  WriteFile(install_ / "a.dll", "old a");
  WriteFile(install_ / "b.dll", "old b");
  fs::permissions(install_ / "a.dll",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Download("package.zip");
  RunnerResult r = Steps(PackageList(), {"apply", "verify"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Content(install_ / "a.dll"), "old a");
  EXPECT_EQ(Content(install_ / "b.dll"), "new b");
  EXPECT_EQ(Content(install_ / "plugins" / "x.dll"), "new x");
  EXPECT_EQ(r.Get("verifyOk"), "0");
}

// An exception inside the step (an allocation failure here) runs the rollback, the clean-up
// and the failure panel, in that order, and the step then returns normally.
TEST_F(PackageApplication, ExceptionRunsRollbackCleanUpAndFailure) {
  WriteFile(install_ / "a.dll", "old a");
  Download("package.zip");
  const std::map<std::string, std::string> list = PackageList();
  ASSERT_EQ(Steps(list, {"backup"}).exitCode, 0);
  ReplaceFile(install_ / "a.dll", "half-installed");  // what the rollback has to undo

  RunnerResult r = Steps(list, {"apply"}, /*failExtraction=*/true);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Get("state"), "8");
  EXPECT_EQ(Content(install_ / "a.dll"), "old a");  // state 7
  EXPECT_FALSE(fs::exists(install_ / "bak"));       // state 10
  EXPECT_FALSE(fs::exists(download_ / "pkg.zip"));
  EXPECT_EQ(r.Get("apply.desc"), "正在删除临时文件...");  // the last step that set it
  // Nothing was extracted after the failure; the updater had been moved before it.
  EXPECT_FALSE(fs::exists(install_ / "plugins"));
  EXPECT_EQ(ReadFile(install_ / "updater.exe.bak"), runnerBytes_);
}

// A whole failed update: backup, application, a verification that fails, rollback and
// clean-up leave the installation exactly as it was.
TEST_F(PackageApplication, FailedUpdateRestoresTheInstallationExactly) {
  WriteFile(install_ / "a.dll", "old a");
  WriteFile(install_ / "b.dll", "old b");
  WriteFile(install_ / "plugins" / "x.dll", "old x");
  Download("package.zip");
  // b.dll's digest is not the package's: the update must be undone.
  std::map<std::string, std::string> list = {
      {"a.dll", kNewA}, {"b.dll", "00000000000000000000000000000000"}, {"plugins\\x.dll", ""}};
  RunnerResult r = Steps(list, {"backup", "apply", "verify", "rollback", "cleanup"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Get("verifyOk"), "0");
  EXPECT_EQ(Content(install_ / "a.dll"), "old a");
  EXPECT_EQ(Content(install_ / "b.dll"), "old b");
  EXPECT_EQ(Content(install_ / "plugins" / "x.dll"), "old x");
  EXPECT_FALSE(fs::exists(install_ / "bak"));
  EXPECT_FALSE(fs::exists(download_ / "pkg.zip"));
}

// Package entries (QRVMgr.EXE, Plugins/X.DLL) and listed names (qrvmgr.exe, PLUGINS\X.dll)
// that differ from the installed files only in case reach those files, as on Windows: each is
// replaced, verified and, when the update fails, restored under its installed name, never
// doubled by a second file or folder beside it.
struct CaseRun {
  const char* clientDigest;
  std::vector<std::string> steps;
  const char* verifyOk;
  const char* client;
  const char* x;
};

class PackageApplicationCase : public PackageApplication,
                               public ::testing::WithParamInterface<CaseRun> {};

TEST_P(PackageApplicationCase, NamesDifferingOnlyInCaseReachTheInstalledFiles) {
  const CaseRun& c = GetParam();
  WriteFile(install_ / "QRVMgr.exe", "old client");
  WriteFile(install_ / "plugins" / "x.dll", "old x");
  Download("case_package.zip");
  RunnerResult r = Steps({{"qrvmgr.exe", c.clientDigest}, {"PLUGINS\\X.dll", kNewX}}, c.steps);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Get("verifyOk"), c.verifyOk);
  EXPECT_EQ(NamesLike(install_, "qrvmgr.exe"), (std::set<std::string>{"QRVMgr.exe"}));
  EXPECT_EQ(NamesLike(install_, "plugins"), (std::set<std::string>{"plugins"}));
  EXPECT_EQ(NamesLike(install_ / "plugins", "x.dll"), (std::set<std::string>{"x.dll"}));
  EXPECT_EQ(Content(install_ / "QRVMgr.exe"), c.client);
  EXPECT_EQ(Content(install_ / "plugins" / "x.dll"), c.x);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PackageApplicationCase,
    ::testing::Values(
        CaseRun{kNewClient, {"backup", "apply", "verify"}, "1", "new client", "new x"},
        // The client's digest is not the package's: the update is undone.
        CaseRun{kNewB,
                {"backup", "apply", "verify", "rollback", "cleanup"},
                "0",
                "old client",
                "old x"}));

}  // namespace
}  // namespace install_test
