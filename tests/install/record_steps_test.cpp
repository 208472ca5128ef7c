// Backup, verification, rollback and clean-up on real installation trees.
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/install/install_fixture.h"
#include "updater/install/backup_directory.h"

namespace install_test {
namespace {

constexpr const char* kOldA = "182d8c90d3e62bf99e5812b27a8621c4";  // "old a"
constexpr const char* kNewA = "49746909ac6ede6a7a85f557a212a066";  // "new a"
constexpr const char* kOldB = "9858819235870789815aded1dc26dbf2";  // "old b"
constexpr const char* kNewB = "3e6ccdf94150d22dd4b2c94bfba165bf";  // "new b"

using Files = std::map<std::string, std::string>;  // host path below a root -> content

class RecordSteps : public InstallFixture {
 protected:
  void Lay(const fs::path& base, const Files& files) {
    for (const auto& [path, content] : files) WriteFile(base / path, content);
  }
  // Changes installed files the way an update does, each name given a new file.
  void Change(const Files& files) {
    for (const auto& [path, content] : files) ReplaceFile(install_ / path, content);
  }
  // Lays the copies below bak and the record of a backup that holds them, as a run that was cut
  // short after its backup leaves them.
  void Owe(const Files& copies) {
    Lay(install_ / "bak", copies);
    BackupRecord record;
    for (const auto& [name, content] : copies) {
      BackupRecord::Copy copy{name, 0, ""};
      ASSERT_TRUE(ReadFileFacts(WindowsForm(install_ / "bak" / name), &copy.size, &copy.digest));
      record.copies.push_back(copy);
    }
    ASSERT_TRUE(WriteBackupRecord(WindowsForm(install_ / "bak"), record));
  }
  bool Owed() { return BackupRecordExists(WindowsForm(install_ / "bak")); }
  RunnerResult Steps(const std::map<std::string, std::string>& fileList,
                     const std::vector<std::string>& steps) {
    fs::path runner = PlaceRunner();
    std::vector<std::string> args = {"--list", WriteFileList(fileList).string()};
    args.insert(args.end(), steps.begin(), steps.end());
    return Run(runner, args);
  }
  // Every line of every update log file in the current directory.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    if (!fs::exists(cwd_ / "log")) return lines;
    for (const auto& file : fs::directory_iterator(cwd_ / "log")) {
      std::istringstream in(ReadFile(file.path()));
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
      }
    }
    return lines;
  }
};

// --- Backup -------------------------------------------------------------------------------

struct BackupCase {
  const char* label;
  Files installed;                              // below the installation directory
  Files earlierBackup;                          // below bak, before the run
  std::map<std::string, std::string> fileList;  // manifest names (digests unused)
  Files expectedBackup;                         // below bak afterwards ("<missing>": none)
};

void PrintTo(const BackupCase& c, std::ostream* os) {
  *os << c.label;
}

class Backup : public RecordSteps, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(Backup, CopiesTheListedFilesIntoBak) {
  const BackupCase& c = GetParam();
  Lay(install_, c.installed);
  Lay(install_ / "bak", c.earlierBackup);
  RunnerResult r = Steps(c.fileList, {"backup"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Get("backup.desc"), "正在安装中...");
  EXPECT_TRUE(fs::is_directory(install_ / "bak"));
  for (const auto& [path, content] : c.expectedBackup) {
    EXPECT_EQ(Content(install_ / "bak" / path), content) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Backup,
    ::testing::Values(
        BackupCase{"EmptyList", {{"a.dll", "old a"}}, {}, {}, {{"a.dll", "<missing>"}}},
        BackupCase{"BackslashNameGetsItsSubdirectory",
                   {{"a.dll", "old a"}, {"sub/c.dll", "old c"}, {"other.dll", "x"}},
                   {},
                   {{"a.dll", ""}, {"sub\\c.dll", ""}},
                   {{"a.dll", "old a"}, {"sub/c.dll", "old c"}, {"other.dll", "<missing>"}}},
        // Only a backslash makes a directory: the copy into a missing bak/fwd fails.
        BackupCase{"ForwardSlashNameWithoutItsDirectory",
                   {{"fwd/d.dll", "old d"}},
                   {},
                   {{"fwd/d.dll", ""}},
                   {{"fwd/d.dll", "<missing>"}}},
        BackupCase{"ForwardSlashNameWhoseDirectoryExists",
                   {{"fwd/d.dll", "old d"}},
                   {{"fwd/keep.txt", "k"}},
                   {{"fwd/d.dll", ""}},
                   {{"fwd/d.dll", "old d"}}},
        BackupCase{"MissingFileDoesNotStopTheOthers",
                   {{"a.dll", "old a"}, {"c.dll", "old c"}},
                   {},
                   {{"a.dll", ""}, {"b.dll", ""}, {"c.dll", ""}},
                   {{"a.dll", "old a"}, {"b.dll", "<missing>"}, {"c.dll", "old c"}}},
        BackupCase{"EarlierCopyReplaced",
                   {{"a.dll", "old a"}},
                   {{"a.dll", "copy of an earlier run, longer than the file"}},
                   {{"a.dll", ""}},
                   {{"a.dll", "old a"}}},
        // A file new in this update must not leave an earlier run's copy for the rollback.
        BackupCase{"MissingFileDeletesAnEarlierCopyOfItsName",
                   {{"a.dll", "old a"}},
                   {{"new.dll", "stale copy"}, {"unlisted.dll", "kept"}},
                   {{"a.dll", ""}, {"new.dll", ""}},
                   {{"a.dll", "old a"}, {"new.dll", "<missing>"}, {"unlisted.dll", "kept"}}}),
    [](const ::testing::TestParamInfo<BackupCase>& info) { return info.param.label; });

// What a backup leaves when a copy meets an obstacle. A read-only copy of an earlier run is made
// writable and copied over; an installed file that cannot be read is no backup: the backup is
// incomplete, says which file, and leaves no copy of that name behind.
struct BackupObstacleCase {
  const char* label;
  bool readOnlyEarlierCopy;
  bool installedHeldWithoutSharing;
  const char* copyAfter;
  bool complete;
};

void PrintTo(const BackupObstacleCase& c, std::ostream* os) {
  *os << c.label;
}

class BackupObstacle : public RecordSteps,
                       public ::testing::WithParamInterface<BackupObstacleCase> {};

TEST_P(BackupObstacle, CopyIsCompleteOrAbsentAndNamed) {
  const BackupObstacleCase& c = GetParam();
  Lay(install_, {{"a.dll", "old a"}, {"b.dll", "old b"}});
  Lay(install_ / "bak", {{"a.dll", "stale copy"}});
  fs::create_directories(cwd_ / "log");
  if (c.readOnlyEarlierCopy) {
    ASSERT_TRUE(SetFileAttributesA(WindowsForm(install_ / "bak" / "a.dll").c_str(),
                                   FILE_ATTRIBUTE_READONLY));
  }
  HANDLE held = INVALID_HANDLE_VALUE;
  if (c.installedHeldWithoutSharing) {
    held = CreateFileA(WindowsForm(install_ / "a.dll").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
  }
  RunnerResult r = Steps({{"a.dll", kOldA}, {"b.dll", kOldB}}, {"backup"});
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Content(install_ / "bak" / "a.dll"), c.copyAfter);
  EXPECT_EQ(Content(install_ / "bak" / "b.dll"), "old b");
  const std::string installedA = WindowsForm(install_) + "\\a.dll";
  EXPECT_EQ(r.Get("backupFailure"), c.complete ? "" : installedA);
  std::vector<std::string> lines = LogLines();
  if (c.complete) {
    EXPECT_TRUE(lines.empty());
  } else {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(installedA), std::string::npos) << lines[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupObstacle,
    ::testing::Values(
        BackupObstacleCase{"ReadOnlyEarlierCopyIsCopiedAgain", true, false, "old a", true},
        BackupObstacleCase{"UnreadableInstalledFileLeavesNoCopy", false, true, "<missing>", false},
        BackupObstacleCase{"UnreadableInstalledFileAndReadOnlyCopy", true, true, "<missing>",
                           false}),
    [](const ::testing::TestParamInfo<BackupObstacleCase>& info) { return info.param.label; });

// The record of a backup, through the runs that write, settle and remove it. A run that finds one
// puts back what it owes before its own backup; only the commit point or a rollback that put every
// copy back removes it.
TEST_F(RecordSteps, RecordOfABackup) {
  const std::map<std::string, std::string> list = {{"a.dll", kNewA}, {"b.dll", kNewB}};
  struct Step {
    const char* label;
    Files installedBefore;  // written into the installation before the steps
    std::vector<std::string> steps;
    bool owedAfter;
    Files backupAfter;     // below bak
    Files installedAfter;  // below the installation
  } sequence[] = {
      {"a complete backup is recorded",
       {{"a.dll", "old a"}, {"b.dll", "old b"}},
       {"backup"},
       true,
       {{"a.dll", "old a"}, {"b.dll", "old b"}},
       {}},
      {"a failed verification keeps it", {{"a.dll", "half"}}, {"verify"}, true, {}, {}},
      {"a passing verification keeps it too: it is not the commit point",
       {{"a.dll", "new a"}, {"b.dll", "new b"}},
       {"verify"},
       true,
       {},
       {}},
      // The next run settles it first: the half-updated a.dll is never copied as an original.
      {"the next backup puts back what is owed, then backs up",
       {{"a.dll", "half"}},
       {"backup"},
       true,
       {{"a.dll", "old a"}, {"b.dll", "old b"}},
       {{"a.dll", "old a"}, {"b.dll", "old b"}}},
      {"a rollback that put every copy back removes it",
       {{"a.dll", "new a"}},
       {"rollback"},
       false,
       {{"a.dll", "<missing>"}, {"b.dll", "<missing>"}},
       {{"a.dll", "old a"}, {"b.dll", "old b"}}},
      {"without a record, a rollback puts nothing back",
       {{"a.dll", "new a"}},
       {"rollback"},
       false,
       {},
       {{"a.dll", "new a"}}},
      {"a new backup is recorded, and the commit point removes it",
       {{"a.dll", "new a"}, {"b.dll", "new b"}},
       {"backup", "verify", "commit"},
       false,
       {{"a.dll", "new a"}, {"b.dll", "new b"}},
       {}},
  };
  for (const Step& step : sequence) {
    Change(step.installedBefore);
    RunnerResult r = Steps(list, step.steps);
    ASSERT_EQ(r.exitCode, 0) << step.label;
    EXPECT_EQ(Owed(), step.owedAfter) << step.label;
    for (const auto& [path, content] : step.backupAfter)
      EXPECT_EQ(Content(install_ / "bak" / path), content) << step.label << ": " << path;
    for (const auto& [path, content] : step.installedAfter)
      EXPECT_EQ(Content(install_ / path), content) << step.label << ": " << path;
  }
  EXPECT_EQ(Content(install_ / "a.dll"), "new a");
}

// A backup that could not copy a listed file is not recorded, and the package is not extracted
// over it: the installation stays as it was.
TEST_F(RecordSteps, IncompleteBackupIsNeitherRecordedNorExtractedOver) {
  fs::path download = documents_ / "tbn" / "update";
  fs::create_directories(download);
  fs::copy_file(DataDir() / "package.zip", download / "pkg.zip");
  Lay(install_, {{"a.dll", "old a"}, {"b.dll", "old b"}});
  HANDLE held = CreateFileA(WindowsForm(install_ / "b.dll").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunnerResult r =
      Run(PlaceRunner(),
          {"--list", WriteFileList({{"a.dll", kNewA}, {"b.dll", kNewB}}).string(), "--download-dir",
           WindowsForm(download), "--zip", "pkg.zip", "backup", "apply"});
  CloseHandle(held);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Get("backupFailure"), WindowsForm(install_) + "\\b.dll");
  EXPECT_FALSE(Owed());
  EXPECT_EQ(Content(install_ / "a.dll"), "old a");
  EXPECT_EQ(Content(install_ / "b.dll"), "old b");
  EXPECT_FALSE(fs::exists(install_ / "plugins"));
}

// A "bak" that is a link to a directory outside the installation: the backup goes into a real
// directory of ours and nothing is written through the link.
TEST_F(RecordSteps, BakThatIsALinkIsReplacedByARealDirectory) {
  Lay(install_, {{"a.dll", "old a"}, {"sub/c.dll", "old c"}});
  const fs::path outside = root_ / "outside";
  Lay(outside, {{"a.dll", "not ours"}});
  if (!test_support::MakeSymbolicLink(temp_.Path("outside"), temp_.InstallDir() + "\\bak", true)) {
    GTEST_SKIP() << "this system does not let us make symbolic links";
  }
  RunnerResult r = Steps({{"a.dll", kOldA}, {"sub\\c.dll", ""}}, {"backup"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_FALSE(fs::is_symlink(install_ / "bak"));
  EXPECT_EQ(Content(install_ / "bak" / "a.dll"), "old a");
  EXPECT_EQ(Content(install_ / "bak" / "sub" / "c.dll"), "old c");
  EXPECT_EQ(Content(outside / "a.dll"), "not ours");
  EXPECT_FALSE(fs::exists(outside / "sub"));
}

// --- Verification -------------------------------------------------------------------------

struct VerifyCase {
  const char* label;
  Files installed;
  std::map<std::string, std::string> fileList;
  bool ok;
  const char* loggedName;  // the one file named in the log, or null for no line
};

void PrintTo(const VerifyCase& c, std::ostream* os) {
  *os << c.label;
}

class Verify : public RecordSteps, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(Verify, ComparesDigestsAndLogsTheFirstMismatch) {
  const VerifyCase& c = GetParam();
  Lay(install_, c.installed);
  fs::create_directories(cwd_ / "log");
  RunnerResult r = Steps(c.fileList, {"verify"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Get("verify.desc"), "文件校应中...");
  EXPECT_EQ(r.Get("verifyOk"), c.ok ? "1" : "0");
  std::vector<std::string> lines = LogLines();
  if (!c.loggedName) {
    EXPECT_TRUE(lines.empty()) << lines.front();
    return;
  }
  ASSERT_EQ(lines.size(), 1u);
  // The timestamp prefix "YYYY-MM-DD hh:mm:ss " directly followed by the full path.
  const std::string path = WindowsForm(install_) + "\\" + c.loggedName;
  const std::string& line = lines[0];
  ASSERT_EQ(line.size(), 20 + path.size()) << line;
  EXPECT_EQ(line.substr(20), path);
  for (size_t i : {4u, 7u}) EXPECT_EQ(line[i], '-') << line;
  for (size_t i : {13u, 16u}) EXPECT_EQ(line[i], ':') << line;
  EXPECT_EQ(line[10], ' ');
  EXPECT_EQ(line[19], ' ');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Verify,
    ::testing::Values(VerifyCase{"EmptyList", {{"a.dll", "old a"}}, {}, true, nullptr},
                      VerifyCase{"AllMatch",
                                 {{"a.dll", "new a"}, {"sub/b.dll", "new b"}},
                                 {{"a.dll", kNewA}, {"sub\\b.dll", kNewB}},
                                 true,
                                 nullptr},
                      VerifyCase{"UpperCaseDigestMatches",
                                 {{"a.dll", "new a"}},
                                 {{"a.dll", "49746909AC6EDE6A7A85F557A212A066"}},
                                 true,
                                 nullptr},
                      VerifyCase{"MissingFileFails", {}, {{"gone.dll", kNewA}}, false, "gone.dll"},
                      VerifyCase{
                          "Mismatch", {{"a.dll", "old a"}}, {{"a.dll", kNewA}}, false, "a.dll"},
                      VerifyCase{"DigestThatIsNotHexNeverMatches",
                                 {{"a.dll", "new a"}},
                                 {{"a.dll", "new a"}},
                                 false,
                                 "a.dll"},
                      VerifyCase{"OnlyTheFirstOfTwoMismatchesIsLogged",
                                 {{"a.dll", "old a"}, {"b.dll", "old b"}, {"c.dll", "x"}},
                                 {{"a.dll", kNewA}, {"b.dll", kNewB}, {"c.dll", kOldA}},
                                 false,
                                 "a.dll"},
                      VerifyCase{"MismatchInASubdirectory",
                                 {{"a.dll", "new a"}, {"plugins/b.dll", "old b"}},
                                 {{"a.dll", kNewA}, {"plugins\\b.dll", kNewB}},
                                 false,
                                 "plugins\\b.dll"}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return info.param.label; });

// A program whose own path does not fit its 260-byte buffer cannot find the installation: a
// list of files to check is then not a pass, since nothing installed could be read, and the
// client is not started.
TEST_F(RecordSteps, ModulePathTooLongFailsAListButPassesAnEmptyOne) {
#ifdef _WIN32
  // No program can be placed, let alone started, under a path this long without the long-path
  // prefix, and the tree would outlive its test.
  GTEST_SKIP() << "paths over 259 bytes are not usable here";
#endif
  const fs::path deep =
      install_ / std::string(100, 'd') / std::string(100, 'e') / std::string(100, 'f');
  std::error_code ec;
  fs::create_directories(deep, ec);
  if (ec) GTEST_SKIP() << "the system refuses a path this long: " << ec.message();
  const fs::path runner = PlaceRunnerAt(deep / "step_runner.exe");
  ASSERT_GT(WindowsForm(runner).size(), 259u);
  Lay(deep, {{"a.dll", "new a"}});

  struct {
    std::map<std::string, std::string> fileList;
    const char* verifyOk;
  } cases[] = {{{{"a.dll", kNewA}}, "0"}, {{}, "1"}};
  for (const auto& c : cases) {
    RunnerResult r = Run(runner, {"--list", WriteFileList(c.fileList).string(), "verify"});
    if (r.exitCode == -1) GTEST_SKIP() << "a program this deep cannot be started here";
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.Get("verifyOk"), c.verifyOk) << c.fileList.size() << " files listed";
  }

  // Nor can it start the client: it says so in the update log instead.
  fs::create_directories(cwd_ / "log");
  RunnerResult r = Run(runner, {"startclient"});
  ASSERT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(20),
            "StartClient: the updater's directory is unknown, QRVMgr.exe not started");
}

// --- Rollback -----------------------------------------------------------------------------

TEST_F(RecordSteps, RollbackRestoresTheExactEarlierBytes) {
  const std::string binaryA("old a\0\r\n\xff tail", 13);
  const std::string binaryB(70000, '\x5a');  // more than one copy block
  Lay(install_, {{"a.dll", binaryA}, {"sub/b.dll", binaryB}});
  fs::path runner = PlaceRunner();
  fs::path list = WriteFileList(
      {{"a.dll", kNewA}, {"new.dll", kNewA}, {"torn.dll", kNewA}, {"sub\\b.dll", kNewB}});
  ASSERT_EQ(Run(runner, {"--list", list.string(), "backup"}).exitCode, 0);

  // The update changes both files, adds two (one with its listed bytes, one cut short) and
  // removes the subdirectory.
  Change({{"a.dll", "new a"}, {"new.dll", "new a"}, {"torn.dll", "new"}});
  fs::remove_all(install_ / "sub");

  RunnerResult r = Run(runner, {"--list", list.string(), "rollback"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Get("rollback.desc"), "正在执行回滚操作...");
  EXPECT_EQ(Content(install_ / "a.dll"), binaryA);
  EXPECT_EQ(Content(install_ / "sub" / "b.dll"), binaryB);
  // A file that did not exist before may stay only with the bytes its manifest vouched for.
  EXPECT_EQ(Content(install_ / "new.dll"), "new a");
  EXPECT_EQ(Content(install_ / "torn.dll"), "<missing>");
}

// How each installed file fares when its copy is put back. A restore that cannot be done
// leaves the installed file as it was and is counted; the copy then stays in bak.
struct RestoreCase {
  const char* label;
  enum Obstacle { kNone, kReadOnlyInstalled, kInstalledHeld, kCopyHeld, kCopyIsLink } obstacle;
  const char* installedAfter;
  const char* copyAfter;  // bak/a.dll afterwards
  bool restored;
};

void PrintTo(const RestoreCase& c, std::ostream* os) {
  *os << c.label;
}

class Restore : public RecordSteps, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(Restore, ReplacesOrLeavesTheInstalledFileWhole) {
  const RestoreCase& c = GetParam();
  Lay(install_, {{"a.dll", "new a"}, {"b.dll", "new b"}});
  Owe({{"a.dll", "old a"}, {"b.dll", "old b"}});
  const fs::path outside = root_ / "outside.dll";
  const std::string installedA = WindowsForm(install_ / "a.dll");
  const std::string copyA = WindowsForm(install_ / "bak" / "a.dll");
  HANDLE held = INVALID_HANDLE_VALUE;
  switch (c.obstacle) {
    case RestoreCase::kNone:
      break;
    case RestoreCase::kReadOnlyInstalled:
      ASSERT_TRUE(SetFileAttributesA(installedA.c_str(), FILE_ATTRIBUTE_READONLY));
      break;
    case RestoreCase::kInstalledHeld:
      // Held open by another program that shares reading and writing but not deletion.
      held = CreateFileA(installedA.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
      break;
    case RestoreCase::kCopyHeld:
      held = CreateFileA(copyA.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
      break;
    case RestoreCase::kCopyIsLink:
      WriteFile(outside, "outside");
      fs::remove(install_ / "bak" / "a.dll");
      if (!test_support::MakeSymbolicLink(WindowsForm(outside), copyA, false))
        GTEST_SKIP() << "this system does not let us make symbolic links";
      break;
  }
  RunnerResult r = Steps({{"a.dll", kNewA}, {"b.dll", kNewB}}, {"rollback"});
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Content(install_ / "a.dll"), c.installedAfter);
  EXPECT_EQ(Content(install_ / "b.dll"), "old b");
  if (c.obstacle != RestoreCase::kCopyIsLink) {
    EXPECT_EQ(Content(install_ / "bak" / "a.dll"), c.copyAfter);
  } else {
    EXPECT_EQ(Content(outside), "outside");
    EXPECT_TRUE(fs::is_symlink(install_ / "bak" / "a.dll"));
  }
  EXPECT_EQ(r.Get("notRestored"), c.restored ? "" : installedA);
  EXPECT_EQ(Owed(), !c.restored);
  if (c.obstacle == RestoreCase::kReadOnlyInstalled) {
    EXPECT_NE(GetFileAttributesA(installedA.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    SetFileAttributesA(installedA.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // Nothing of the restore is left beside the installed files.
  for (const auto& entry : fs::directory_iterator(install_)) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "a.dll" || name == "b.dll" || name == "bak" ||
                name.rfind("step_runner", 0) == 0)
        << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Restore,
    ::testing::Values(
        RestoreCase{"MovedIntoPlace", RestoreCase::kNone, "old a", "<missing>", true},
        RestoreCase{"ReadOnlyInstalledFileIsReplacedAndStaysReadOnly",
                    RestoreCase::kReadOnlyInstalled, "old a", "<missing>", true},
        RestoreCase{"InstalledFileHeldOpenKeepsItsBytesAndIsCounted", RestoreCase::kInstalledHeld,
                    "new a", "old a", false},
        // The copy cannot be moved while it is open: it is copied beside the file and moved in.
        RestoreCase{"CopyHeldOpenIsCopiedIntoPlace", RestoreCase::kCopyHeld, "old a", "old a",
                    true},
        // A link is no copy the backup made: it matches no record and settles nothing.
        RestoreCase{"LinkInBakIsNotFollowedNorTrusted", RestoreCase::kCopyIsLink, "new a", "",
                    true}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.label; });

// A restore still owed keeps bak, with a log line naming the file; the package goes anyway.
TEST_F(RecordSteps, CleanUpKeepsABackupStillOwed) {
  fs::path download = documents_ / "tbn" / "update";
  Lay(install_, {{"a.dll", "new a"}});
  Owe({{"a.dll", "old a"}});
  Lay(download, {{"pkg.zip", "package"}});
  fs::create_directories(cwd_ / "log");
  const std::string installedA = WindowsForm(install_ / "a.dll");
  HANDLE held = CreateFileA(installedA.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunnerResult r =
      Run(PlaceRunner(), {"--list", WriteFileList({{"a.dll", kNewA}}).string(), "--download-dir",
                          WindowsForm(download), "--zip", "pkg.zip", "rollback", "cleanup"});
  CloseHandle(held);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Content(install_ / "bak" / "a.dll"), "old a");
  EXPECT_TRUE(Owed());
  EXPECT_FALSE(fs::exists(download / "pkg.zip"));
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(installedA), std::string::npos) << lines[0];

  // The next rollback, with nothing in the way, finishes the restore, and bak goes.
  r = Run(PlaceRunner(), {"--list", WriteFileList({{"a.dll", kNewA}}).string(), "--download-dir",
                          WindowsForm(download), "--zip", "pkg.zip", "rollback", "cleanup"});
  EXPECT_EQ(r.Get("notRestored"), "");
  EXPECT_EQ(Content(install_ / "a.dll"), "old a");
  EXPECT_FALSE(fs::exists(install_ / "bak"));
}

TEST_F(RecordSteps, RollbackWithoutBackupChangesNothing) {
  Lay(install_, {{"a.dll", "new a"}, {"fwd/d.dll", "new d"}});
  RunnerResult r = Steps({{"a.dll", kOldA}, {"fwd/d.dll", kOldA}}, {"rollback"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Content(install_ / "a.dll"), "new a");
  EXPECT_EQ(Content(install_ / "fwd" / "d.dll"), "new d");
  EXPECT_FALSE(fs::exists(install_ / "bak"));
}

// A forward-slash name gets no backup copy, so the update's content stays.
TEST_F(RecordSteps, ForwardSlashNameKeepsTheUpdatedFile) {
  Lay(install_, {{"fwd/d.dll", "old d"}});
  fs::path runner = PlaceRunner();
  fs::path list = WriteFileList({{"fwd/d.dll", kOldA}});
  ASSERT_EQ(Run(runner, {"--list", list.string(), "backup"}).exitCode, 0);
  WriteFile(install_ / "fwd" / "d.dll", "new d");
  ASSERT_EQ(Run(runner, {"--list", list.string(), "rollback"}).exitCode, 0);
  EXPECT_EQ(Content(install_ / "fwd" / "d.dll"), "new d");
}

// --- Clean-up -----------------------------------------------------------------------------

TEST_F(RecordSteps, CleanUpRemovesBackupAndPackageOnly) {
  fs::path download = documents_ / "tbn" / "update";
  Lay(install_, {{"a.dll", "a"}, {"updater.exe.bak", "old updater"}});
  Lay(install_ / "bak", {{"a.dll", "a"}, {"sub/deep/b.dll", "b"}});
  Lay(download, {{"pkg.zip", "package"}, {"other.txt", "kept"}});
  fs::path runner = PlaceRunner();
  RunnerResult r =
      Run(runner, {"--download-dir", WindowsForm(download), "--zip", "pkg.zip", "cleanup"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Get("cleanup.desc"), "正在删除临时文件...");
  EXPECT_FALSE(fs::exists(install_ / "bak"));
  EXPECT_FALSE(fs::exists(download / "pkg.zip"));
  EXPECT_TRUE(fs::is_directory(download));
  EXPECT_EQ(Content(download / "other.txt"), "kept");
  EXPECT_EQ(Content(install_ / "a.dll"), "a");
  EXPECT_EQ(Content(install_ / "updater.exe.bak"), "old updater");
}

// A download directory reached through a link (at "tbn" or at "update") is not where the
// package lies: the clean-up deletes nothing there.
TEST_F(RecordSteps, CleanUpDeletesNoPackageThroughALink) {
  const fs::path outside = root_ / "outside";
  Lay(outside / "update", {{"pkg.zip", "outside tbn"}});
  Lay(outside / "second", {{"pkg.zip", "outside update"}});
  for (const auto& [link, target] :
       {std::pair{documents_ / "tbn", outside},
        std::pair{documents_ / "tbn" / "update", outside / "second"}}) {
    SCOPED_TRACE(link.string());
    std::error_code error;
    fs::remove_all(documents_ / "tbn", error);
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(target, link, error);
    if (error) GTEST_SKIP() << "no symbolic links here";
    const fs::path download = documents_ / "tbn" / "update";
    RunnerResult r = Run(PlaceRunner(),
                         {"--download-dir", WindowsForm(download), "--zip", "pkg.zip", "cleanup"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(Content(outside / "update" / "pkg.zip"), "outside tbn");
    EXPECT_EQ(Content(outside / "second" / "pkg.zip"), "outside update");
  }
}

TEST_F(RecordSteps, CleanUpWithNothingToRemove) {
  fs::path download = documents_ / "tbn" / "update";
  fs::create_directories(download);
  RunnerResult r =
      Run(PlaceRunner(), {"--download-dir", WindowsForm(download), "--zip", "pkg.zip", "cleanup"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Get("cleanup.desc"), "正在删除临时文件...");
  EXPECT_TRUE(fs::is_directory(download));
}

// A backup file held open (without sharing its deletion) stays with its directories; the rest
// goes, the package included.
TEST_F(RecordSteps, CleanUpLeavesAFileHeldOpen) {
  fs::path download = documents_ / "tbn" / "update";
  Lay(install_ / "bak", {{"a.dll", "a"}, {"held/deep/h.dll", "h"}, {"held/other.dll", "o"}});
  Lay(download, {{"pkg.zip", "package"}});
  const std::string held = WindowsForm(install_ / "bak" / "held" / "deep" / "h.dll");
  HANDLE file = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  RunnerResult r =
      Run(PlaceRunner(), {"--download-dir", WindowsForm(download), "--zip", "pkg.zip", "cleanup"});
  CloseHandle(file);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Content(install_ / "bak" / "held" / "deep" / "h.dll"), "h");
  EXPECT_FALSE(fs::exists(install_ / "bak" / "a.dll"));
  EXPECT_FALSE(fs::exists(install_ / "bak" / "held" / "other.dll"));
  EXPECT_FALSE(fs::exists(download / "pkg.zip"));
}

}  // namespace
}  // namespace install_test
