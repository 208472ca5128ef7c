// Recovery after a run that did not finish: the backup record, settled by the next run whatever
// that run's manifest lists, and the commit point. Runs are the real steps in a real process; a
// kill at an arbitrary moment is a shim preloaded into it (kill_shim.c), native only.
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/install/install_fixture.h"
#include "updater/install/backup_directory.h"
#include "updater/util/md5.h"
#include "updater/util/temporary_name.h"

namespace install_test {
namespace {

std::string Md5Of(const std::string& bytes) {
  Md5Digest digest;
  digest.Update(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return digest.HexDigest();
}

std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// The bytes of the packages' files (make_packages.py) and of version 1.
const std::string kA1 = Repeat("a v1 ", 150000);
const std::string kB1 = Repeat("b v1 ", 70000);
const std::string kA2 = Repeat("a v2 ", 209716);
const std::string kB2 = Repeat("b v2 ", 60000);
const std::string kC2 = "c v2";
const std::string kUpdater2 = "updater v2";
const std::string kA3 = "a v3";
const std::string kUpdater3 = "updater v3";
constexpr const char* kWrong = "00000000000000000000000000000000";

using List = std::map<std::string, std::string>;

class Recovery : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    download_ = documents_ / "tbn" / "update";
    fs::create_directories(download_);
  }

  // Version 1: the runner lies there as updater.exe, the program a client starts.
  void InstallVersion1() {
    std::error_code ec;
    fs::remove_all(install_, ec);
    fs::create_directories(install_);
    // A copy of its own, not a link to the runner that other tests run at the same time: the
    // backup reads it, and a file being read cannot be deleted from another link meanwhile.
    fs::path runner = PlaceRunner("updater.exe");
    fs::path copy = install_ / "copy";
    fs::copy_file(runner, copy);
    fs::rename(copy, runner);
    updater1_ = ReadFile(runner);
    WriteFile(install_ / "a.dll", kA1);
    WriteFile(install_ / "b.dll", kB1);
  }

  List Release2() const {
    return {{"a.dll", Md5Of(kA2)},
            {"b.dll", Md5Of(kB2)},
            {"c.dll", Md5Of(kC2)},
            {"updater.exe", Md5Of(kUpdater2)}};
  }
  List Release3(bool good) const {
    return {{"a.dll", good ? Md5Of(kA3) : kWrong}, {"updater.exe", Md5Of(kUpdater3)}};
  }

  // Runs the steps with the package in the download directory, from the given runner; `removed`
  // are the files the update removes.
  RunnerResult Steps(const fs::path& runner, const char* package, const List& list,
                     const std::vector<std::string>& steps,
                     const std::vector<std::string>& removed = {}) {
    fs::copy_file(DataDir() / package, download_ / "pkg.zip", fs::copy_options::overwrite_existing);
    std::vector<std::string> args = {"--list",         WriteFileList(list).string(),
                                     "--download-dir", WindowsForm(download_),
                                     "--zip",          "pkg.zip"};
    if (!removed.empty()) {
      std::string text;
      for (const std::string& name : removed) text += name + "\n";
      WriteFile(download_.parent_path() / "remove_list.txt", text);
      args.insert(args.end(), {"--remove", (download_.parent_path() / "remove_list.txt").string()});
    }
    args.insert(args.end(), steps.begin(), steps.end());
    return Run(runner, args);
  }

  // A whole run as the worker drives it: the success path after a passing verification, the
  // rollback after a failing one. True when it succeeded.
  bool WholeRun(const char* package, const List& list) {
    fs::path runner = PlaceRunner("step_runner.exe");
    RunnerResult r = Steps(runner, package, list, {"backup", "apply", "verify"});
    EXPECT_EQ(r.exitCode, 0);
    bool ok = r.Get("verifyOk") == "1";
    RunnerResult end = Steps(runner, package, list,
                             ok ? std::vector<std::string>{"commit", "cleanup"}
                                : std::vector<std::string>{"rollback", "cleanup"});
    EXPECT_EQ(end.exitCode, 0);
    fs::remove(runner);
    return ok && !BackupRecordExists(WindowsForm(install_ / "bak"));
  }

  // After version 2's run was cut short and version 3's ran: every file either of them listed
  // holds version 3's bytes where version 3 succeeded and lists it, and otherwise version 1's (a
  // file new in version 2 may instead hold version 2's verified bytes). Nothing is owed.
  void ExpectVersion1Or3(bool succeeded, const std::string& where) {
    SCOPED_TRACE(where);
    // Compared, not printed: the files are large.
    EXPECT_TRUE(Content(install_ / "a.dll") == (succeeded ? kA3 : kA1)) << Brief("a.dll");
    EXPECT_TRUE(Content(install_ / "updater.exe") == (succeeded ? kUpdater3 : updater1_))
        << Brief("updater.exe");
    EXPECT_TRUE(Content(install_ / "b.dll") == kB1) << Brief("b.dll");
    std::string c = Content(install_ / "c.dll");
    EXPECT_TRUE(c == "<missing>" || c == kC2) << c.substr(0, 40);
    EXPECT_FALSE(fs::exists(install_ / "bak"));
  }

  // A file's size and first bytes, for a message.
  std::string Brief(const std::string& name) {
    std::string c = Content(install_ / name);
    return name + ": " + std::to_string(c.size()) + " bytes, \"" + c.substr(0, 12) + "\"";
  }

  fs::path download_;
  std::string updater1_;
};

#ifndef _WIN32
// Sets the environment of the runs while it lives.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::make_unique<std::string>(old) : nullptr);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::unique_ptr<std::string>>> saved_;
};

// Version 2's update is killed at every write into the installation and every rename there, in
// turn: in the updater's own replacement, in the in-place overwrite of the listed files, in the
// swaps of the new ones. Whatever the point, the installation holds a whole updater.exe, and the
// next release, which lists fewer files, leaves every file of either release good, whether it
// succeeds or fails.
TEST_F(Recovery, KilledAnywhereInTheApplicationThenTheNextRelease) {
  const fs::path shim = DataDir() / "kill_shim.so";
  ASSERT_TRUE(fs::exists(shim));
  for (bool nextGood : {true, false}) {
    int points = 0;
    for (int at = 1;; ++at) {
      const std::string where = std::string(nextGood ? "good" : "failing") +
                                " next release, version 2 killed at event " + std::to_string(at);
      InstallVersion1();
      RunnerResult killed;
      {
        ScopedEnvironment env({{"LD_PRELOAD", shim.string()},
                               {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
                               {"KILL_SHIM_DIR", install_.string()},
                               {"KILL_SHIM_AT", std::to_string(at)}});
        killed = Steps(install_ / "updater.exe", "release2.zip", Release2(),
                       {"backup", "apply", "verify", "commit"});
      }
      if (killed.exitCode != 128 + 9) {
        // The run got past its last point: it is a whole update.
        EXPECT_EQ(killed.Get("verifyOk"), "1") << where;
        EXPECT_TRUE(Content(install_ / "a.dll") == kA2) << Brief("a.dll");
        break;
      }
      ++points;
      // The client starts only updater.exe: it is there, whole, the one or the other.
      const std::string updater = Content(install_ / "updater.exe");
      EXPECT_TRUE(updater == updater1_ || updater == kUpdater2)
          << where << ": " << Brief("updater.exe");
      EXPECT_TRUE(BackupRecordExists(WindowsForm(install_ / "bak"))) << where;

      bool succeeded = WholeRun("release3.zip", Release3(nextGood));
      EXPECT_EQ(succeeded, nextGood) << where;
      ExpectVersion1Or3(succeeded, where);
      if (HasFailure()) return;
    }
    // The sweep reached the overwrite's writes, the swaps and the updater's moves.
    EXPECT_GE(points, 8);
  }
}
#endif

// A run that ended after its verification passed and before its commit point (the state a kill
// there leaves) is undone as a whole by the next run, good or failing: the installation is never
// left mixed, version 2's files that the next release does not list included.
TEST_F(Recovery, EndedAfterTheVerificationBeforeTheCommitPoint) {
  for (bool nextGood : {true, false}) {
    SCOPED_TRACE(nextGood ? "good next release" : "failing next release");
    InstallVersion1();
    RunnerResult r =
        Steps(install_ / "updater.exe", "release2.zip", Release2(), {"backup", "apply", "verify"});
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.Get("verifyOk"), "1")
        << r.Get("backupFailure") << " " << Brief("a.dll") << " " << Brief("b.dll") << " "
        << Brief("c.dll") << " " << Brief("updater.exe");
    ASSERT_TRUE(Content(install_ / "b.dll") == kB2) << Brief("b.dll");
    bool succeeded = WholeRun("release3.zip", Release3(nextGood));
    EXPECT_EQ(succeeded, nextGood);
    ExpectVersion1Or3(succeeded, nextGood ? "good next release" : "failing next release");
  }
}

// A file that version 2 removes is gone once its update commits. Otherwise it is back byte for
// byte: after the update's own rollback, and after a run that ended between the deletion and the
// commit point, once the next release (which does not name it) has run, good or failing.
TEST_F(Recovery, RemovedFileIsBackUnlessTheUpdateCommits) {
  const std::string old = Repeat("old v1 ", 30000);
  struct Case {
    const char* label;
    bool verifies;                 // version 2's verification passes
    std::vector<std::string> end;  // the steps after the verification
    int nextGood;                  // -1: no next release; else whether it succeeds
  } cases[] = {
      {"committed", true, {"commit", "cleanup"}, -1},
      {"rolled back", false, {"rollback", "cleanup"}, -1},
      {"ended before the commit point, good next release", true, {}, 1},
      {"ended before the commit point, failing next release", true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallVersion1();
    WriteFile(install_ / "plugins" / "old.dll", old);
    List list = Release2();
    // A listed file that the package does not hold fails the verification after the deletion.
    if (!c.verifies) list["d.dll"] = kWrong;
    std::vector<std::string> steps = {"backup", "apply", "verify"};
    steps.insert(steps.end(), c.end.begin(), c.end.end());
    RunnerResult r = Steps(install_ / "updater.exe", "release2.zip", list, steps,
                           {"plugins\\old.dll", "gone.dll"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.Get("backupFailure"), "");
    EXPECT_EQ(r.Get("verifyOk"), c.verifies ? "1" : "0");
    if (c.nextGood >= 0) {
      EXPECT_FALSE(fs::exists(install_ / "plugins" / "old.dll"));
      EXPECT_TRUE(BackupRecordExists(WindowsForm(install_ / "bak")));
      const bool succeeded = WholeRun("release3.zip", Release3(c.nextGood == 1));
      EXPECT_EQ(succeeded, c.nextGood == 1);
      ExpectVersion1Or3(succeeded, c.label);
    }
    const bool gone = c.verifies && c.nextGood < 0;
    EXPECT_EQ(fs::exists(install_ / "plugins" / "old.dll"), !gone);
    if (!gone) {
      EXPECT_TRUE(Content(install_ / "plugins" / "old.dll") == old);
    }
    EXPECT_TRUE(fs::is_directory(install_ / "plugins"));
    EXPECT_FALSE(fs::exists(install_ / "gone.dll"));
    EXPECT_FALSE(fs::exists(install_ / "bak"));
  }
}

// Past the commit point nothing is undone: a failing next release restores only what it changed.
TEST_F(Recovery, CommittedUpdateIsNeverUndone) {
  InstallVersion1();
  RunnerResult r = Steps(install_ / "updater.exe", "release2.zip", Release2(),
                         {"backup", "apply", "verify", "commit"});
  ASSERT_EQ(r.Get("verifyOk"), "1");
  EXPECT_FALSE(BackupRecordExists(WindowsForm(install_ / "bak")));
  EXPECT_FALSE(WholeRun("release3.zip", Release3(false)));
  EXPECT_TRUE(Content(install_ / "a.dll") == kA2) << Brief("a.dll");
  EXPECT_TRUE(Content(install_ / "b.dll") == kB2) << Brief("b.dll");
  EXPECT_EQ(Content(install_ / "c.dll"), kC2);
  EXPECT_EQ(Content(install_ / "updater.exe"), kUpdater2);
}

// A record is trusted only as far as its copies match it. A copy that does not (cut short, or
// changed since) is not put over the installed file, the others are; a record that is not whole
// puts nothing back. Either way the record goes, and the next backup is recorded afresh.
TEST_F(Recovery, RecordWhoseCopiesDoNotMatchIt) {
  struct Case {
    const char* label;
    bool cutRecord;  // the record's text ends early
    const char* aAfter;
    const char* bAfter;
  } cases[] = {
      {"a copy cut short", false, "a half-updated", "b v1"},
      {"a record cut short", true, "a half-updated", "b half-updated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ec;
    fs::remove_all(install_, ec);
    fs::create_directories(install_ / "bak");
    WriteFile(install_ / "bak" / "a.dll", "a v1");
    WriteFile(install_ / "bak" / "b.dll", "b v1");
    const std::string bak = WindowsForm(install_ / "bak");
    BackupRecord record;
    for (const char* name : {"a.dll", "b.dll"}) {
      BackupRecord::Copy copy{name, 0, ""};
      ASSERT_TRUE(ReadFileFacts(bak + "\\" + name, &copy.size, &copy.digest));
      record.copies.push_back(copy);
    }
    ASSERT_TRUE(WriteBackupRecord(bak, record));
    WriteFile(install_ / "bak" / "a.dll", "a v");  // what a cut during the copy would leave
    const fs::path recordFile = install_ / "bak" / (std::string("owed") + kTemporarySuffix);
    ASSERT_TRUE(fs::exists(recordFile));
    if (c.cutRecord) {
      std::string text = ReadFile(recordFile);
      WriteFile(recordFile, text.substr(0, text.size() - 5));
    }
    WriteFile(install_ / "a.dll", "a half-updated");
    WriteFile(install_ / "b.dll", "b half-updated");
    fs::create_directories(cwd_ / "log");
    RunnerResult r =
        Run(PlaceRunner(), {"--list", WriteFileList({{"a.dll", kWrong}}).string(), "backup"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.Get("backupFailure"), "");
    EXPECT_EQ(Content(install_ / "a.dll"), c.aAfter);
    EXPECT_EQ(Content(install_ / "b.dll"), c.bAfter);
    // The run's own backup is recorded in its place, with the installed bytes.
    BackupRecord now;
    ASSERT_EQ(ReadBackupRecord(bak, &now), RecordState::kOwed);
    ASSERT_EQ(now.copies.size(), 1u);
    EXPECT_EQ(now.copies[0].digest, Md5Of(c.aAfter));
  }
}

// The updater's temporary names end in the one reserved suffix. Names that merely look like
// temporary ones are ordinary files: listed, they are extracted beside their namesakes every time,
// however the workers meet; unlisted, they stay. A leftover under a reserved name, even read-only,
// is no obstacle.
TEST_F(Recovery, TemporaryNamesMeetNoFileOfTheInstallation) {
  const List list = {{"a.txt", Md5Of("new a.txt")}, {"a.txt.~new", Md5Of("listed a.txt.~new")}};
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::error_code ec;
    fs::remove_all(install_, ec);
    fs::create_directories(install_);
    WriteFile(install_ / "a.txt", "old a.txt");
    WriteFile(install_ / "b.dll.~new", "unlisted, not ours");
    // Beside a file new in the installation, which is written beside and moved in.
    const fs::path leftover = install_ / (std::string("a.txt.~new") + kTemporarySuffix);
    WriteFile(leftover, "left by a killed run");
    fs::permissions(leftover,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    RunnerResult r = Steps(PlaceRunner(), "old_suffix.zip", list, {"backup", "apply", "verify"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.Get("verifyOk"), "1");
    EXPECT_EQ(Content(install_ / "a.txt"), "new a.txt");
    EXPECT_EQ(Content(install_ / "a.txt.~new"), "listed a.txt.~new");
    EXPECT_EQ(Content(install_ / "b.dll.~new"), "unlisted, not ours");
    EXPECT_FALSE(fs::exists(leftover));
    if (HasFailure()) return;
  }
}

// The package's updater.exe takes the running one's name only complete and as listed: one whose
// bytes are not the listed ones leaves the running updater in place, and the update fails.
TEST_F(Recovery, UpdaterThatIsNotTheListedOneIsNotInstalled) {
  InstallVersion1();
  List list = Release2();
  list["updater.exe"] = kWrong;
  RunnerResult r =
      Steps(install_ / "updater.exe", "release2.zip", list, {"backup", "apply", "verify"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Get("verifyOk"), "0");
  EXPECT_TRUE(Content(install_ / "updater.exe") == updater1_) << Brief("updater.exe");
  EXPECT_FALSE(fs::exists(install_ / (std::string("updater.exe") + kTemporarySuffix)));
}

}  // namespace
}  // namespace install_test
