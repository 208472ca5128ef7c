// Package application over a real installation tree, with the runner lying there as
// "updater.exe", as the updater does.
#include <string>
#include <vector>

#include "tests/install/install_fixture.h"

namespace install_test {
namespace {

constexpr const char* kNewA = "49746909ac6ede6a7a85f557a212a066";  // "new a"
constexpr const char* kNewB = "3e6ccdf94150d22dd4b2c94bfba165bf";  // "new b"

class PackageApplication : public InstallFixture {
 protected:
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
  RunnerResult r = Steps({}, {"apply"});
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
  ASSERT_EQ(Steps({}, {"apply"}).exitCode, 0);
  EXPECT_EQ(ReadFile(install_ / "updater.exe.bak"), runnerBytes_);
  EXPECT_EQ(Content(install_ / "updater.exe"), "new updater");
}

TEST_F(PackageApplication, PackageThatIsNotAnArchiveChangesNothingButTheUpdaterName) {
  WriteFile(install_ / "a.dll", "old a");
  Download("not_a_zip.zip");
  RunnerResult r = Steps({{"a.dll", kNewA}}, {"apply", "verify"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFile(install_ / "updater.exe.bak"), runnerBytes_);
  EXPECT_FALSE(fs::exists(install_ / "updater.exe"));
  EXPECT_EQ(Content(install_ / "a.dll"), "old a");
  EXPECT_FALSE(fs::exists(install_ / "plugins"));
  EXPECT_EQ(r.Get("verifyOk"), "0");
}

TEST_F(PackageApplication, ReadOnlyInstalledFileIsNotReplacedTheOthersAre) {
  WriteFile(install_ / "a.dll", "old a");
  WriteFile(install_ / "b.dll", "old b");
  fs::permissions(install_ / "a.dll",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Download("package.zip");
  RunnerResult r = Steps({{"a.dll", kNewA}, {"b.dll", kNewB}}, {"apply", "verify"});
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
  std::map<std::string, std::string> list = {{"a.dll", kNewA}};
  ASSERT_EQ(Steps(list, {"backup"}).exitCode, 0);
  WriteFile(install_ / "a.dll", "half-installed");  // what the rollback has to undo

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

}  // namespace
}  // namespace install_test
