// Whole runs of the updater in child processes: the real start-up, window, download from a
// server in this process, installation steps and exit, driven by clicks on the headless
// display. Each run lies in a temporary installation with the program, its skin and a client.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/updater/client_lock.h"
#include "tests/updater/run_support.h"
#include "tests/updater/temp_tree.h"
#include "updater/util/md5.h"
#include "updater/util/process_control.h"

namespace {

namespace fs = std::filesystem;
using updater_test::Child;
using updater_test::JsonEscape;
using updater_test::Md5Of;
using updater_test::PackageServer;
using updater_test::ReadFile;
using updater_test::RunProgram;
using updater_test::TempTree;
using updater_test::WriteFile;

class UpdaterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program, its skin and the client in the installation.
    fs::copy_file(SCENARIO_PROGRAM, tree.install / "updater");
    fs::create_directories(tree.install / "resources" / "dxres");
    fs::copy_file(SKIN_ZIP, tree.install / "resources" / "dxres" / "res_update.zip");
    fs::copy_file(TEST_CLIENT, tree.install / "QRVMgr.exe");
    // What is installed before the update.
    WriteFile(tree.install / "data" / "a.txt", "old a\n");
    WriteFile(tree.install / "b.dll", "old b");
    // The package: a new a.txt and b.dll and a new plugin, made with Info-ZIP.
    const fs::path staging = tree.root / "staging";
    WriteFile(staging / "data" / "a.txt", newA);
    WriteFile(staging / "b.dll", newB);
    WriteFile(staging / "plugins" / "x.dll", newX);
    const std::string zip = "cd '" + staging.string() + "' && zip -q -r -X ../update.zip .";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    server.package = ReadFile(tree.root / "update.zip");
  }

  void TearDown() override {
    // A client the run started.
    StopClient(tree.install.string());
  }

  std::string Manifest(const std::map<std::string, std::string>& files) const {
    std::string list;
    for (const auto& [name, md5] : files) {
      if (!list.empty()) list += ",";
      list += "{\"file_name\":\"" + JsonEscape(name) + "\",\"md5\":\"" + md5 + "\"}";
    }
    return "{\"update_cfg\":{\"NeedUpdate\":0,\"ClientVersion\":\"1.0\",\"UpdateInfo\":{"
           "\"Version\":\"2.0\",\"UpdateDomainUrl\":\"http://127.0.0.1:" +
           std::to_string(server.port) +
           "/pkg/\",\"UpdateLog\":\"修复\"}},\"update_info\":{"
           "\"file_list\":[" +
           list + "],\"update_zip_file_name\":\"update.zip\",\"size\":" +
           std::to_string(server.package.size()) + "}}";
  }

  // The manifest of the package as it is.
  std::string GoodManifest() const {
    return Manifest(
        {{"data\\a.txt", Md5Of(newA)}, {"b.dll", Md5Of(newB)}, {"plugins/x.dll", Md5Of(newX)}});
  }

  Child RunUpdater(const std::string& manifest, const std::string& script,
                   std::map<std::string, std::string> env = {},
                   const fs::path& program = fs::path()) {
    env.try_emplace("UPDATER_DISPLAY", "headless");
    env["UPDATER_TEST_STATES"] = (tree.root / "states.txt").string();
    env["UPDATER_TEST_SCRIPT"] = script;
    env["UIKIT_TRACE"] = (tree.root / "trace.jsonl").string();
    env["UPDATER_SYSROOT"] = tree.sysroot.string();
    env["XDG_DOCUMENTS_DIR"] = tree.documents.string();
    return RunProgram(program.empty() ? tree.install / "updater" : program, {manifest}, env,
                      tree.cwd, tree.root / "stderr.txt");
  }

  std::vector<int> States() const {
    std::vector<int> states;
    std::stringstream in(ReadFile(tree.root / "states.txt"));
    for (int s; in >> s;) states.push_back(s);
    return states;
  }

  // The last trace line of a named control.
  std::string Traced(const std::string& name) const {
    std::stringstream in(ReadFile(tree.root / "trace.jsonl"));
    std::string line, last;
    while (std::getline(in, line)) {
      if (line.find("\"name\":\"" + name + "\"") != std::string::npos) last = line;
    }
    return last;
  }

  bool EverShown(const std::string& name) const {
    std::stringstream in(ReadFile(tree.root / "trace.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.find("\"name\":\"" + name + "\"") != std::string::npos &&
          line.find("\"visible\":true") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  static void ExpectCleanExit(const Child& child) {
    EXPECT_EQ(child.exitCode, 0) << child.stderrText;
    for (const char* report :
         {"AddressSanitizer", "LeakSanitizer", "runtime error:", "ThreadSanitizer"}) {
      EXPECT_EQ(child.stderrText.find(report), std::string::npos) << child.stderrText;
    }
  }

  fs::path PackagePath() const { return tree.documents / "tbn" / "update" / "update.zip"; }
  std::string ClientStarts() const { return ReadFile(tree.install / "client_started.txt"); }

  const std::string newA = "new a, longer than the old one\n";
  const std::string newB = "new b";
  const std::string newX = "plugin x";
  TempTree tree;
  PackageServer server;
};

TEST_F(UpdaterRun, PassingVerificationStartsTheClientAndExits) {
  const Child child = RunUpdater(GoodManifest(), "click update1");
  ExpectCleanExit(child);
  EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5, 6, 9, 10}));
  EXPECT_EQ(ReadFile(tree.install / "data" / "a.txt"), newA);
  EXPECT_EQ(ReadFile(tree.install / "b.dll"), newB);
  EXPECT_EQ(ReadFile(tree.install / "plugins" / "x.dll"), newX);
  // Clean-up removed the backup and the package; the client was started once, with "-d".
  EXPECT_FALSE(fs::exists(tree.install / "bak"));
  EXPECT_FALSE(fs::exists(PackagePath()));
  const std::string starts = ClientStarts();
  EXPECT_EQ(starts.substr(0, 5), "[-d] ");
  EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 1);
}

TEST_F(UpdaterRun, FailingVerificationRollsBackAndShowsTheFailure) {
  // The package passes its check; c.txt, which it does not carry, has other bytes installed.
  WriteFile(tree.install / "c.txt", "old c");
  std::map<std::string, std::string> files{{"data\\a.txt", Md5Of(newA)},
                                           {"b.dll", Md5Of(newB)},
                                           {"plugins/x.dll", Md5Of(newX)},
                                           {"c.txt", Md5Of("new c")}};
  // The close button works again once the failure panel is up.
  const Child child =
      RunUpdater(Manifest(files), "click update1; wait 8; traced intall_error; click closebtn");
  ExpectCleanExit(child);
  EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 10, 8}));
  // The installation is as it was, the temporary files are gone, the client was not started.
  EXPECT_EQ(ReadFile(tree.install / "data" / "a.txt"), "old a\n");
  EXPECT_EQ(ReadFile(tree.install / "b.dll"), "old b");
  EXPECT_FALSE(fs::exists(tree.install / "bak"));
  EXPECT_FALSE(fs::exists(PackagePath()));
  EXPECT_EQ(ClientStarts(), "");
  EXPECT_NE(Traced("intall_error").find("Vellumcast升级失败!"), std::string::npos);
  EXPECT_NE(Traced("component_failed").find("\"visible\":true"), std::string::npos);
}

TEST_F(UpdaterRun, DownloadFailureShowsTheFailurePanel) {
  server.missing = true;
  const Child child =
      RunUpdater(GoodManifest(), "click update1; wait 3; traced component_failed; click closebtn");
  ExpectCleanExit(child);
  EXPECT_EQ(States(), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(ReadFile(tree.install / "b.dll"), "old b");
  EXPECT_NE(Traced("component_failed").find("\"visible\":true"), std::string::npos);
  EXPECT_NE(Traced("intall_error").find("\"visible\":true"), std::string::npos);
}

TEST_F(UpdaterRun, ExceptionInPackageApplicationRollsBackThenVerifies) {
  // The package is never extracted; verification of the new digests then fails again.
  const Child child = RunUpdater(GoodManifest(), "click update1; wait 8 2; click closebtn",
                                 {{"UPDATER_TEST_FAIL_EXTRACTION", "1"}});
  ExpectCleanExit(child);
  EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5, 7, 10, 8, 6, 7, 10, 8}));
  EXPECT_EQ(ReadFile(tree.install / "b.dll"), "old b");
  EXPECT_EQ(ClientStarts(), "");
}

TEST_F(UpdaterRun, ExceptionInPackageApplicationThenPassingVerificationSucceeds) {
  // A package of what is installed already, which passes its check: verification passes
  // although nothing was extracted.
  const fs::path staging = tree.root / "same";
  WriteFile(staging / "data" / "a.txt", "old a\n");
  WriteFile(staging / "b.dll", "old b");
  ASSERT_EQ(std::system(("cd '" + staging.string() + "' && zip -q -r -X ../same.zip .").c_str()),
            0);
  server.package = ReadFile(tree.root / "same.zip");
  const std::string manifest =
      Manifest({{"data\\a.txt", Md5Of("old a\n")}, {"b.dll", Md5Of("old b")}});
  const Child child =
      RunUpdater(manifest, "click update1", {{"UPDATER_TEST_FAIL_EXTRACTION", "1"}});
  ExpectCleanExit(child);
  EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5, 7, 10, 8, 6, 9, 10}));
  EXPECT_EQ(ClientStarts().substr(0, 5), "[-d] ");
}

TEST_F(UpdaterRun, CloseDuringTheDownloadEndsAtOnceAndKeepsThePartialFile) {
  server.stall = true;
  const fs::path partial = tree.documents / "tbn" / "update" / "update.zip.part";
  const Child child =
      RunUpdater(GoodManifest(), "click update1; file " + partial.string() + "; click closebtn");
  ExpectCleanExit(child);
  EXPECT_EQ(States(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(fs::exists(partial));
  EXPECT_EQ(ReadFile(tree.install / "b.dll"), "old b");
}

TEST_F(UpdaterRun, AltF4DuringTheDownloadEndsTheLoopAndTheProcess) {
  server.stall = true;
  const fs::path partial = tree.documents / "tbn" / "update" / "update.zip.part";
  const Child child =
      RunUpdater(GoodManifest(), "click update1; file " + partial.string() + "; altf4");
  ExpectCleanExit(child);
  EXPECT_EQ(States(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(fs::exists(partial));
}

TEST_F(UpdaterRun, CloseMessageDuringTheDownloadEndsTheProcessWithTheRecordInUse) {
  // Another program's close request destroys the window while the worker still uses the record.
  server.stall = true;
  const fs::path partial = tree.documents / "tbn" / "update" / "update.zip.part";
  const Child child =
      RunUpdater(GoodManifest(), "click update1; file " + partial.string() + "; wmclose");
  ExpectCleanExit(child);
  EXPECT_EQ(States(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(fs::exists(partial));
}

TEST_F(UpdaterRun, NoUpdateStartsTheClientAndExits) {
  const Child child = RunUpdater(GoodManifest(), "click no-update");
  ExpectCleanExit(child);
  EXPECT_EQ(States(), (std::vector<int>{0}));
  EXPECT_EQ(ClientStarts().substr(0, 5), "[-d] ");
}

TEST_F(UpdaterRun, UpdateStopsARunningClientFirst) {
  ASSERT_TRUE(ShellExecuteA(nullptr, "open", (tree.install / "QRVMgr.exe").c_str(), "-x", nullptr,
                            SW_SHOWNORMAL) > reinterpret_cast<HINSTANCE>(32));
  // The run's own start of the client is the second line.
  const Child child = RunUpdater(GoodManifest(), "click update1");
  ExpectCleanExit(child);
  const std::string starts = ClientStarts();
  EXPECT_EQ(starts.substr(0, 5), "[-x] ");
  EXPECT_NE(starts.find("\n[-d] "), std::string::npos);
  // Only the client that the run started is still there.
  int running = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (std::string(entry.szExeFile) == "QRVMgr.exe") ++running;
  }
  CloseHandle(snapshot);
  EXPECT_EQ(running, 1);
}

// ---- Start-up ----

TEST_F(UpdaterRun, InvalidManifestOpensOnTheFailurePanel) {
  const Child child =
      RunUpdater("{\"update_cfg\": {} } trailing", "wait 8; traced intall_error; click closebtn");
  ExpectCleanExit(child);
  EXPECT_EQ(States(), (std::vector<int>{8}));
  EXPECT_NE(Traced("intall_error").find("\"visible\":true"), std::string::npos);
  EXPECT_NE(Traced("intall_error").find("Vellumcast升级失败!"), std::string::npos);
  EXPECT_FALSE(EverShown("component_init"));
  const std::string log = tree.UpdateLog();
  EXPECT_NE(log.find("version = 1.0.0.5\r\n"), std::string::npos);
  EXPECT_NE(log.find("不合法的JSON格式\r\n"), std::string::npos);
}

TEST_F(UpdaterRun, QuotedProgramNameWithBlanksAndTabsBeforeTheManifest) {
  const fs::path dir = tree.root / "install with blanks";
  fs::create_directories(dir / "resources" / "dxres");
  fs::copy_file(tree.install / "updater", dir / "updater");
  fs::copy_file(SKIN_ZIP, dir / "resources" / "dxres" / "res_update.zip");
  const Child child = RunUpdater("\t \t" + GoodManifest() + "  ",
                                 "wait 0; traced update1; click closebtn", {}, dir / "updater");
  ExpectCleanExit(child);
  EXPECT_EQ(States(), (std::vector<int>{0}));
  EXPECT_NE(Traced("updateVersion").find("版本更新 1.0 > 2.0"), std::string::npos);
  EXPECT_NE(Traced("updateLabel").find("已检测到最新版本 v2.0"), std::string::npos);
  EXPECT_NE(Traced("update1").find("\"visible\":true"), std::string::npos);
}

TEST_F(UpdaterRun, WithoutAWindowEndsBeforeTouchingAnything) {
  struct Case {
    const char* what;
    fs::path program;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"insisting on an X display that is not there",
       fs::path(),
       {{"UPDATER_DISPLAY", "x11"}, {"DISPLAY", ":987"}}},
      // The program itself never falls back to the stand-in's headless display.
      {"the program with no display named at all",
       UPDATER_PROGRAM,
       {{"UPDATER_DISPLAY", ""}, {"DISPLAY", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(tree.root / "states.txt");
    for (const auto& entry : fs::directory_iterator(tree.cwd / "log")) fs::remove(entry.path());
    const Child child = RunUpdater(GoodManifest(), "", c.env, c.program);
    EXPECT_EQ(child.exitCode, 255) << child.stderrText;  // -1
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
      EXPECT_EQ(child.stderrText.find(report), std::string::npos) << child.stderrText;
    }
    EXPECT_EQ(States(), std::vector<int>{});
    EXPECT_FALSE(fs::exists(tree.documents / "tbn"));
    // The version line, and nothing after it.
    const std::string log = tree.UpdateLog();
    EXPECT_NE(log.find("version = 1.0.0.5"), std::string::npos) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
  }
}

// Every file and directory under `root` with the digest of its content, but the run's own records
// (trace, states, output, update log).
std::map<std::string, std::string> TreeContent(const fs::path& root) {
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    if (name == "trace.jsonl" || name == "states.txt" || name == "stderr.txt" ||
        name.rfind("cwd/log/", 0) == 0) {
      continue;
    }
    if (entry.is_directory()) {
      content[name] = "<dir>";
      continue;
    }
    // The programs are large: their digests stand for them.
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes(static_cast<size_t>(entry.file_size()), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    content[name] = Md5Of(bytes);
  }
  return content;
}

// A package name that is not one plain file name in the download directory opens the window on
// the failure panel: nothing is downloaded, extracted, installed or deleted, here or anywhere
// else in the tree.
TEST_F(UpdaterRun, UnsafePackageNamesChangeNothingAnywhere) {
  // What the names below point at, if they were followed from the download directory.
  for (const fs::path& victim :
       {tree.documents / "victim.txt", tree.documents / "tbn" / "victim.txt",
        tree.root / "victim.txt", tree.install / "victim.txt",
        tree.sysroot / "drive_c" / "victim.txt"}) {
    WriteFile(victim, "victim");
  }
  fs::create_directories(tree.documents / "tbn" / "update" / "sub");
  // As they stand in the manifest's JSON text.
  const std::string absolute = JsonEscape((tree.root / "victim.txt").string());
  for (const std::string& name :
       {std::string("..\\\\..\\\\victim.txt"), std::string("../victim.txt"),
        std::string("..\\\\tbn\\\\victim.txt"), std::string("C:\\\\victim.txt"), absolute,
        std::string("\\\\victim.txt"), std::string("sub\\\\update.zip"), std::string(""),
        std::string("up\\r\\ndate.zip"), std::string("update.zip\\u0000.txt")}) {
    SCOPED_TRACE(name);
    fs::remove(tree.root / "states.txt");
    fs::remove(tree.root / "trace.jsonl");
    const std::map<std::string, std::string> before = TreeContent(tree.root);
    std::string manifest = GoodManifest();
    const std::string field = "\"update_zip_file_name\":\"update.zip\"";
    manifest.replace(manifest.find(field), field.size(),
                     "\"update_zip_file_name\":\"" + name + "\"");
    const Child child = RunUpdater(manifest, "wait 8; click closebtn");
    ExpectCleanExit(child);
    EXPECT_EQ(States(), (std::vector<int>{8}));
    EXPECT_FALSE(EverShown("component_init"));
    EXPECT_TRUE(TreeContent(tree.root) == before);
  }
  EXPECT_NE(tree.UpdateLog().find("不安全的文件名 up\\x0d\\x0adate.zip\r\n"), std::string::npos);
}

// The program as built, with no manifest or blanks only.
TEST_F(UpdaterRun, WithoutManifestExitsWithMinusOneAndDoesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"   "}, {" ", "\t"}, {""}}) {
    fs::remove(tree.root / "trace.jsonl");
    const Child child = RunProgram(
        UPDATER_PROGRAM, args,
        {{"UPDATER_DISPLAY", "headless"}, {"UIKIT_TRACE", (tree.root / "trace.jsonl").string()}},
        tree.cwd, tree.root / "stderr.txt");
    EXPECT_EQ(child.exitCode, 255) << child.stderrText;  // -1
    EXPECT_EQ(ReadFile(tree.root / "trace.jsonl"), "");  // no window
    EXPECT_EQ(tree.UpdateLog(), "");                     // no log line
  }
}

}  // namespace
