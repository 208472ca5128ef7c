// Whole runs of the updater against packages changed after their manifest was made, and against
// links placed in the installation: what reaches the installation, and whether anything of the
// package ever runs. A marker program stands for the package's programs; it notes every start.
#include <signal.h>
#include <sys/inotify.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/updater/client_lock.h"
#include "tests/updater/run_support.h"
#include "platform/win32.h"
#include "tests/updater/temp_tree.h"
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

// Every name created, written or modified below a directory while it runs (new directories are
// watched as they appear), as "relative/name".
class TreeWatcher {
 public:
  explicit TreeWatcher(const fs::path& root) : root_(root), fd_(inotify_init1(IN_NONBLOCK)) {
    Watch(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_directory() && !entry.is_symlink()) Watch(entry.path());
    }
    thread_ = std::thread([this] { Loop(); });
  }
  ~TreeWatcher() { Stop(); }

  // Ends the watch once every event so far is read.
  std::set<std::string> Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
      close(fd_);
    }
    return names_;
  }

 private:
  void Watch(const fs::path& dir) {
    int wd = inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE);
    if (wd >= 0) dirs_[wd] = dir;
  }
  void Read() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->len > 0 && dirs_.count(event->wd)) {
          const fs::path path = dirs_[event->wd] / event->name;
          names_.insert(path.lexically_relative(root_).generic_string());
          if ((event->mask & IN_CREATE) && (event->mask & IN_ISDIR)) Watch(path);
        }
        p += sizeof(inotify_event) + event->len;
      }
    }
  }
  void Loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 20);
      Read();
    }
    Read();
  }

  fs::path root_;
  int fd_;
  std::map<int, fs::path> dirs_;
  std::set<std::string> names_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Every file and directory below `root` with the digest of its content (a link as its target).
std::map<std::string, std::string> TreeContent(const fs::path& root) {
  std::map<std::string, std::string> content;
  if (!fs::exists(root)) return content;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    if (entry.is_symlink()) {
      content[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      content[name] = "<dir>";
    } else {
      content[name] = Md5Of(ReadFile(entry.path()));
    }
  }
  return content;
}

class PackageTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(SCENARIO_PROGRAM, tree.install / "updater");
    fs::create_directories(tree.install / "resources" / "dxres");
    fs::copy_file(SKIN_ZIP, tree.install / "resources" / "dxres" / "res_update.zip");
    fs::copy_file(TEST_CLIENT, tree.install / "QRVMgr.exe");
    WriteFile(tree.install / "data" / "a.txt", "old a\n");
    WriteFile(tree.install / "b.dll", "old b");
    marker = ReadFile(MARKER_PROGRAM);
  }
  void TearDown() override { StopClient(tree.install.string()); }

  // A ZIP archive made with Info-ZIP of the files given (name to bytes).
  std::string Zip(const std::map<std::string, std::string>& files) {
    const fs::path staging = tree.root / ("staging" + std::to_string(zips++));
    fs::create_directories(staging);
    for (const auto& [name, bytes] : files) WriteFile(staging / name, bytes);
    const std::string zip = "cd '" + staging.string() + "' && zip -q -r -X ../made.zip .";
    EXPECT_EQ(std::system(zip.c_str()), 0);
    std::string bytes = ReadFile(tree.root / "made.zip");
    fs::remove(tree.root / "made.zip");
    fs::remove_all(staging);
    return bytes;
  }

  // `removals`: the elements of update_info.remove_list as JSON text, or "" for none.
  std::string Manifest(const std::map<std::string, std::string>& files,
                       const std::string& removals = "") const {
    std::string list;
    for (const auto& [name, md5] : files) {
      if (!list.empty()) list += ",";
      list += "{\"file_name\":\"" + JsonEscape(name) + "\",\"md5\":\"" + md5 + "\"}";
    }
    return "{\"update_cfg\":{\"NeedUpdate\":0,\"ClientVersion\":\"1.0\",\"UpdateInfo\":{"
           "\"Version\":\"2.0\",\"UpdateDomainUrl\":\"http://127.0.0.1:" +
           std::to_string(server.port) +
           "/pkg/\",\"UpdateLog\":\"x\"}},\"update_info\":{\"file_list\":[" + list + "]," +
           (removals.empty() ? "" : "\"remove_list\":[" + removals + "],") +
           "\"update_zip_file_name\":\"update.zip\",\"size\":" +
           std::to_string(server.package.size()) + "}}";
  }

  std::map<std::string, std::string> Env(const std::string& script) const {
    return {{"UPDATER_DISPLAY", "headless"},
            {"UPDATER_TEST_STATES", (tree.root / "states.txt").string()},
            {"UPDATER_TEST_SCRIPT", script},
            {"UIKIT_TRACE", (tree.root / "trace.jsonl").string()},
            {"UPDATER_SYSROOT", tree.sysroot.string()},
            {"XDG_DOCUMENTS_DIR", tree.documents.string()},
            {"TRUST_MARKER", MarkerPath().string()}};
  }

  Child RunUpdater(const std::string& manifest, const std::string& script,
                   const std::map<std::string, std::string>& extraEnv = {}) {
    fs::remove(tree.root / "states.txt");
    fs::remove(tree.root / "trace.jsonl");
    std::map<std::string, std::string> env = Env(script);
    env.insert(extraEnv.begin(), extraEnv.end());
    return RunProgram(tree.install / "updater", {manifest}, env, tree.cwd,
                      tree.root / "stderr.txt");
  }

  // Starts the updater without waiting for it; its process id.
  pid_t Spawn(const std::string& manifest, const std::string& script) {
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) envText.push_back(*e);
    for (const auto& [name, value] : Env(script)) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = (tree.install / "updater").string();
    std::string argument = manifest;
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, tree.cwd.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  std::vector<int> States() const {
    std::vector<int> states;
    std::stringstream in(ReadFile(tree.root / "states.txt"));
    for (int s; in >> s;) states.push_back(s);
    return states;
  }

  bool FailurePanelShown() const {
    std::stringstream in(ReadFile(tree.root / "trace.jsonl"));
    for (std::string line; std::getline(in, line);) {
      if (line.find("\"name\":\"component_failed\"") != std::string::npos &&
          line.find("\"visible\":true") != std::string::npos)
        return true;
    }
    return false;
  }

  fs::path MarkerPath() const { return tree.root / "marker.txt"; }
  fs::path AgentDirectory() const {
    return tree.sysroot / "drive_c" / "Users" / "Default" / "AppData" / "Local" / "tbn" /
           "tbn_agent";
  }
  fs::path AsideDirectory() const { return AgentDirectory().string() + ".~aside"; }

  const std::string newA = "new a, longer than the old one\n";
  const std::string newB = "new b";
  static constexpr const char* kFailed =
      "click update1; wait 8; traced intall_error; click closebtn";
  static constexpr const char* kRefused = "package refused, nothing installed: ";
  static constexpr const char* kAgentArchive = "resources/tools/Agent/tbn_agent.zip";
  std::string marker;
  int zips = 0;
  TempTree tree;
  PackageServer server;
};

// An entry the manifest does not list refuses the whole package, although every listed entry is
// right and would verify: nothing of the package is installed, nothing of it starts, and the run
// ends on the failure panel with the entry named in the log.
TEST_F(PackageTrust, UnlistedEntriesRefuseThePackage) {
  struct Case {
    const char* name;  // the unlisted entry
    bool program;      // the marker program, or plain bytes
  };
  const Case cases[] = {
      {"evil.dll", false},       {"QRVMgr.exe", true},  {"updater.exe", true}, {"bak/b.dll", false},
      {"Bak/data/a.txt", false}, {kAgentArchive, true},  // an agent archive whose tbn_agent.exe is
                                                         // the marker
  };
  const std::map<std::string, std::string> listed{{"data\\a.txt", Md5Of(newA)},
                                                  {"b.dll", Md5Of(newB)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.program ? marker : "unlisted bytes";
    if (std::string(c.name) == kAgentArchive) bytes = Zip({{"tbn_agent.exe", marker}});
    server.package = Zip({{"data/a.txt", newA}, {"b.dll", newB}, {c.name, bytes}});
    const auto before = TreeContent(tree.install);
    const Child child = RunUpdater(Manifest(listed), kFailed);
    EXPECT_EQ(child.exitCode, 0) << child.stderrText;
    EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5, 7, 10, 8}));
    EXPECT_TRUE(FailurePanelShown());
    EXPECT_EQ(TreeContent(tree.install), before);
    EXPECT_FALSE(fs::exists(MarkerPath()));
    EXPECT_FALSE(fs::exists(AgentDirectory() / "tbn_agent.exe"));
    EXPECT_FALSE(fs::exists(tree.install / "client_started.txt"));
    const std::string log = tree.UpdateLog();
    EXPECT_NE(log.find(std::string(kRefused) + c.name + " is not listed"), std::string::npos)
        << log;
  }
}

// A listed entry whose bytes are not the listed ones never appears in the installation, not even
// until a rollback: no name of it is ever created or written there.
TEST_F(PackageTrust, TamperedListedFilesNeverLand) {
  struct Case {
    const char* name;     // as the package stores it
    const char* listed;   // as the manifest lists it
    const char* watched;  // a name that may not be created or written
  };
  const Case cases[] = {
      {"b.dll", "b.dll", "b.dll"},                     // installed already
      {"plugins/x.dll", "plugins\\x.dll", "plugins"},  // new
      {"data/a.txt", "data\\a.txt", "data/a.txt"},     // installed, in a directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> files{{"data/a.txt", newA}, {"b.dll", newB}};
    files[c.name] = "tampered bytes";
    server.package = Zip(files);
    std::map<std::string, std::string> listed{{"data\\a.txt", Md5Of(newA)}, {"b.dll", Md5Of(newB)}};
    listed[c.listed] = Md5Of("the bytes the release holds");
    const auto before = TreeContent(tree.install);
    TreeWatcher watcher(tree.install);
    const Child child = RunUpdater(Manifest(listed), kFailed);
    const std::set<std::string> touched = watcher.Stop();
    EXPECT_EQ(child.exitCode, 0) << child.stderrText;
    EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5, 7, 10, 8}));
    EXPECT_EQ(TreeContent(tree.install), before);
    for (const std::string& name : touched) {
      EXPECT_EQ(name.rfind(c.watched, 0), std::string::npos) << name;
    }
    EXPECT_NE(
        tree.UpdateLog().find(std::string(kRefused) + c.name + " does not have its listed digest"),
        std::string::npos);
  }
}

// The agent runs only an archive that the manifest lists, with its digest, deployed into a fresh
// folder; an archive that it does not list (the release leaves the agent as it is) is not
// deployed, even though it lies in the installation.
TEST_F(PackageTrust, OnlyAListedAgentArchiveIsDeployed) {
  WriteFile(AgentDirectory() / "old_agent_file.txt", "old agent");
  const std::string agentZip = Zip({{"tbn_agent.exe", marker}});

  // Installed by an earlier release and not listed now.
  WriteFile(tree.install / kAgentArchive, agentZip);
  server.package = Zip({{"data/a.txt", newA}, {"b.dll", newB}});
  Child child =
      RunUpdater(Manifest({{"data\\a.txt", Md5Of(newA)}, {"b.dll", Md5Of(newB)}}), "click update1");
  EXPECT_EQ(child.exitCode, 0) << child.stderrText;
  EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5, 6, 9, 10}));
  EXPECT_FALSE(fs::exists(MarkerPath()));
  EXPECT_FALSE(fs::exists(AgentDirectory() / "tbn_agent.exe"));
  EXPECT_EQ(ReadFile(AgentDirectory() / "old_agent_file.txt"), "old agent");
  StopClient(tree.install.string());

  // Listed with its digest: deployed into a fresh folder and started; the kept-aside folder goes.
  server.package = Zip({{"b.dll", newB}, {kAgentArchive, agentZip}});
  child = RunUpdater(Manifest({{"b.dll", Md5Of(newB)},
                               {"resources\\tools\\Agent\\tbn_agent.zip", Md5Of(agentZip)}}),
                     "click update1");
  EXPECT_EQ(child.exitCode, 0) << child.stderrText;
  EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5, 6, 9, 10}));
  EXPECT_TRUE(fs::exists(AgentDirectory() / "tbn_agent.exe"));
  EXPECT_FALSE(fs::exists(AgentDirectory() / "old_agent_file.txt"));
  EXPECT_FALSE(fs::exists(AsideDirectory()));
  EXPECT_FALSE(fs::exists(AgentDirectory().string() + ".zip.~check"));
}

// A failed update puts the agent folder kept aside back, whole.
TEST_F(PackageTrust, RollbackPutsTheKeptAsideAgentBack) {
  WriteFile(AgentDirectory() / "tbn_agent.exe", "old agent program");
  WriteFile(AgentDirectory() / "old_agent_file.txt", "old agent");
  const auto agentBefore = TreeContent(AgentDirectory());
  // c.txt is not in the package and its installed bytes are not the listed ones: verification
  // fails after the agent was deployed.
  WriteFile(tree.install / "c.txt", "old c");
  const std::string agentZip = Zip({{"tbn_agent.exe", marker}, {"new_agent_file.txt", "new"}});
  server.package = Zip({{"b.dll", newB}, {kAgentArchive, agentZip}});
  const Child child =
      RunUpdater(Manifest({{"b.dll", Md5Of(newB)},
                           {"c.txt", Md5Of("new c")},
                           {"resources\\tools\\Agent\\tbn_agent.zip", Md5Of(agentZip)}}),
                 kFailed);
  EXPECT_EQ(child.exitCode, 0) << child.stderrText;
  EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 10, 8}));
  EXPECT_EQ(TreeContent(AgentDirectory()), agentBefore);
  EXPECT_FALSE(fs::exists(AsideDirectory()));
  EXPECT_EQ(ReadFile(tree.install / "b.dll"), "old b");
}

// Links in the installation are never followed by the backup or the rollback, and an in-place
// overwrite never writes through a hard link: nothing outside the installation changes, and a
// secret outside never becomes a readable copy inside.
TEST_F(PackageTrust, LinksInTheInstallationAreNotFollowed) {
  const fs::path outside = tree.root / "outside";
  fs::create_directories(outside / "dir");
  struct Case {
    const char* label;
    std::function<void()> place;  // puts the link in the installation
    bool refused;                 // the backup fails: nothing extracted
  };
  const Case cases[] = {
      {"a listed file is a symbolic link to a 0600 secret",
       [&] {
         WriteFile(outside / "secret.txt", "secret");
         fs::permissions(outside / "secret.txt", fs::perms::owner_read | fs::perms::owner_write);
         fs::remove(tree.install / "b.dll");
         fs::create_symlink(outside / "secret.txt", tree.install / "b.dll");
       },
       true},
      {"a directory level is a symbolic link to a directory outside",
       [&] {
         WriteFile(outside / "dir" / "a.txt", "outside a");
         fs::remove_all(tree.install / "data");
         fs::create_directory_symlink(outside / "dir", tree.install / "data");
       },
       true},
      {"a listed file is a hard link to a file outside",
       [&] {
         WriteFile(outside / "hard.txt", "old b");
         fs::remove(tree.install / "b.dll");
         fs::create_hard_link(outside / "hard.txt", tree.install / "b.dll");
       },
       false},
      {"a stale copy in bak is a hard link to a file outside",
       [&] {
         WriteFile(outside / "stale.txt", "stale copy");
         fs::create_directories(tree.install / "bak");
         fs::create_hard_link(outside / "stale.txt", tree.install / "bak" / "b.dll");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(tree.install / "data");
    fs::remove(tree.install / "b.dll");
    WriteFile(tree.install / "data" / "a.txt", "old a\n");
    WriteFile(tree.install / "b.dll", "old b");
    c.place();
    const auto outsideBefore = TreeContent(outside);
    server.package = Zip({{"data/a.txt", newA}, {"b.dll", newB}});
    const Child child = RunUpdater(Manifest({{"data\\a.txt", Md5Of(newA)}, {"b.dll", Md5Of(newB)}}),
                                   c.refused ? kFailed : "click update1");
    EXPECT_EQ(child.exitCode, 0) << child.stderrText;
    EXPECT_EQ(TreeContent(outside), outsideBefore);
    if (c.refused) {
      EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 10, 8}));
      EXPECT_NE(tree.UpdateLog().find("backup failed, nothing extracted"), std::string::npos);
      // No copy of anything outside lies in the installation.
      for (const auto& entry : fs::recursive_directory_iterator(tree.install)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
          EXPECT_NE(ReadFile(entry.path()), "secret") << entry.path();
        }
      }
    } else {
      EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5, 6, 9, 10}));
      EXPECT_EQ(ReadFile(tree.install / "b.dll"), newB);
      EXPECT_EQ(fs::hard_link_count(tree.install / "b.dll"), 1u);
      StopClient(tree.install.string());
    }
    for (const auto& log : fs::directory_iterator(tree.cwd / "log")) fs::remove(log.path());
  }
}

// The kept-aside agent folder is its own record: a run killed before it was put back leaves it,
// and the rollback of the next run puts it back. The new agent is slow to stop (a "linger" file
// in its archive), so the rollback of the first run is still waiting for it when the kill comes.
TEST_F(PackageTrust, KeptAsideAgentIsPutBackByTheNextRunAfterAKill) {
  WriteFile(AgentDirectory() / "tbn_agent.exe", "old agent program");
  WriteFile(AgentDirectory() / "old_agent_file.txt", "old agent");
  const auto agentBefore = TreeContent(AgentDirectory());
  WriteFile(tree.install / "c.txt", "old c");
  const std::string agentZip = Zip({{"tbn_agent.exe", ReadFile(LINGERING_AGENT)}, {"linger", ""}});
  server.package = Zip({{"b.dll", newB}, {kAgentArchive, agentZip}});
  const std::map<std::string, std::string> failing{
      {"b.dll", Md5Of(newB)},
      {"c.txt", Md5Of("new c")},
      {"resources\\tools\\Agent\\tbn_agent.zip", Md5Of(agentZip)}};

  // The first run, killed once its rollback has begun.
  fs::remove(tree.root / "states.txt");
  const pid_t run = Spawn(Manifest(failing), "click update1");
  ASSERT_GT(run, 0);
  while (ReadFile(tree.root / "states.txt").find("\n7\n") == std::string::npos) {
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, WNOHANG), 0) << "the run ended before its rollback";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(run, SIGKILL);
  waitpid(run, nullptr, 0);
  EXPECT_TRUE(fs::exists(AsideDirectory()));
  // The lingering agent the service started goes too, by its id.
  std::stringstream log(ReadFile(AgentDirectory() / "agent.log"));
  for (std::string event, pid; log >> event >> pid;) {
    if (event == "start") kill(static_cast<pid_t>(std::stoi(pid)), SIGKILL);
  }
  fs::remove(AgentDirectory() / "linger");

  // The next run does not list the agent and fails: its rollback puts the old agent back.
  server.package = Zip({{"b.dll", newB}});
  const Child child =
      RunUpdater(Manifest({{"b.dll", Md5Of(newB)}, {"c.txt", Md5Of("new c")}}), kFailed);
  EXPECT_EQ(child.exitCode, 0) << child.stderrText;
  EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 10, 8}));
  EXPECT_EQ(TreeContent(AgentDirectory()), agentBefore);
  EXPECT_FALSE(fs::exists(AsideDirectory()));
  EXPECT_EQ(ReadFile(tree.install / "b.dll"), "old b");
}

// A file_list name reserved to the updater's own files is refused like an unsafe name: the
// window opens on the failure panel and nothing is installed.
TEST_F(PackageTrust, ReservedNamesAreRefused) {
  for (const std::string name :
       {"bak\\b.dll", "BAK/x.dll", "bak\\~backup-complete", "updater.exe.bak", "Updater.EXE.bak",
        "b.dll.~qrvtmp", "data\\a.txt.~QRVTMP", "bak\\owed.~qrvtmp"}) {
    SCOPED_TRACE(name);
    server.package = Zip({{"b.dll", newB}});
    const auto before = TreeContent(tree.install);
    const Child child = RunUpdater(Manifest({{"b.dll", Md5Of(newB)}, {name, Md5Of(newB)}}),
                                   "wait 8; click closebtn");
    EXPECT_EQ(child.exitCode, 0) << child.stderrText;
    EXPECT_EQ(States(), (std::vector<int>{8}));
    EXPECT_EQ(TreeContent(tree.install), before);
    EXPECT_NE(tree.UpdateLog().find("不安全的文件名 " + name), std::string::npos);
  }
}

// The files an update removes: backed up with the listed ones, deleted after the extraction, and
// put back byte for byte, with their attributes, by any rollback. A removed file may be read-only
// or hidden, and may be named in another case than it has; one that does not exist needs nothing.
class RemovedFiles : public PackageTrust {
 protected:
  struct Installed {
    const char* name;
    const char* bytes;
    DWORD attributes;  // as the stand-in's SetFileAttributesA takes them
  };
  static constexpr Installed kInstalled[] = {
      {"old.dll", "old dll bytes", FILE_ATTRIBUTE_ARCHIVE},
      {"plugins/old.dat", "old plugin data", FILE_ATTRIBUTE_READONLY},
      {"plugins/settings.ini", "hidden settings", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
  };
  void SetUp() override {
    PackageTrust::SetUp();
    for (const Installed& f : kInstalled) {
      const std::string path = (tree.install / f.name).string();
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      fs::remove(path);
      WriteFile(path, f.bytes);
      SetFileAttributesA(path.c_str(), f.attributes);
      ASSERT_EQ(GetFileAttributesA(path.c_str()), f.attributes) << f.name;
    }
  }
  // The installed ones last: the kill below comes after the last deletion.
  static constexpr const char* kRemovals =
      "\"old.dll\",\"plugins\\\\OLD.dat\",\"never-installed.txt\",\"plugins/settings.ini\"";
  std::map<std::string, std::string> Listed() const {
    return {{"data\\a.txt", Md5Of(newA)}, {"b.dll", Md5Of(newB)}};
  }
  // Every removed file back as it was installed: its bytes and its attributes.
  void ExpectRemovedFilesBack() const {
    for (const Installed& f : kInstalled) {
      const std::string path = (tree.install / f.name).string();
      EXPECT_EQ(ReadFile(path), f.bytes) << f.name;
      EXPECT_EQ(GetFileAttributesA(path.c_str()), f.attributes) << f.name;
    }
  }
};

TEST_F(RemovedFiles, GoneAfterASuccessBackAfterAFailure) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> package;
    std::string wrongDigest;  // a listed name given a digest that its file does not have
    std::vector<int> states;
  };
  const Case cases[] = {
      // The package is refused before any byte of it, or any deletion, reaches the installation.
      {"a package entry with a wrong digest",
       {{"data/a.txt", newA}, {"b.dll", newB}},
       "b.dll",
       {0, 1, 2, 4, 5, 7, 10, 8}},
      // The package is installed and the files removed; the verification fails on a listed file
      // that the package does not hold, and the rollback puts everything back.
      {"a listed file failing the verification",
       {{"b.dll", newB}},
       "data\\a.txt",
       {0, 1, 2, 4, 5, 6, 7, 10, 8}},
      // Last: the others leave the installation as it was.
      {"success", {{"data/a.txt", newA}, {"b.dll", newB}}, "", {0, 1, 2, 4, 5, 6, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server.package = Zip(c.package);
    std::map<std::string, std::string> listed = Listed();
    if (!c.wrongDigest.empty()) listed[c.wrongDigest] = Md5Of("not these bytes");
    const bool success = c.wrongDigest.empty();
    const auto before = TreeContent(tree.install);
    const Child child =
        RunUpdater(Manifest(listed, kRemovals), success ? "click update1" : kFailed);
    EXPECT_EQ(child.exitCode, 0) << child.stderrText;
    EXPECT_EQ(States(), c.states);
    EXPECT_FALSE(fs::exists(tree.install / "bak"));
    if (success) {
      for (const Installed& f : kInstalled) EXPECT_FALSE(fs::exists(tree.install / f.name));
      EXPECT_TRUE(fs::is_directory(tree.install / "plugins"));
      EXPECT_FALSE(fs::exists(tree.install / "never-installed.txt"));
      EXPECT_EQ(ReadFile(tree.install / "b.dll"), newB);
    } else {
      EXPECT_TRUE(TreeContent(tree.install) == before);
      ExpectRemovedFilesBack();
    }
  }
}

// A run killed just after it deleted the removed files, before its commit point, owes them: the
// next run puts them back first, with their attributes, whether that run then succeeds or fails,
// and lists them or not.
TEST_F(RemovedFiles, BackAfterAKillOnceTheNextRunSettles) {
  for (bool nextGood : {true, false}) {
    SCOPED_TRACE(nextGood ? "good next run" : "failing next run");
    fs::remove_all(tree.install / "data");
    WriteFile(tree.install / "data" / "a.txt", "old a\n");
    WriteFile(tree.install / "b.dll", "old b");
    server.package = Zip({{"data/a.txt", newA}, {"b.dll", newB}});
    const Child killed = RunUpdater(Manifest(Listed(), kRemovals), "click update1",
                                    {{"LD_PRELOAD", KILL_SHIM},
                                     {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
                                     {"KILL_SHIM_DIR", tree.install.string()},
                                     {"KILL_SHIM_AFTER_UNLINK", "settings.ini"}});
    ASSERT_EQ(killed.exitCode, 1000 + SIGKILL) << killed.stderrText;
    for (const Installed& f : kInstalled) EXPECT_FALSE(fs::exists(tree.install / f.name));
    EXPECT_EQ(ReadFile(tree.install / "b.dll"), newB);
    EXPECT_EQ(States(), (std::vector<int>{0, 1, 2, 4, 5}));

    // The next run lists neither removed file.
    server.package = Zip({{"b.dll", newB}});
    const Child next =
        RunUpdater(Manifest({{"b.dll", nextGood ? Md5Of(newB) : Md5Of("not these bytes")}}),
                   nextGood ? "click update1" : kFailed);
    EXPECT_EQ(next.exitCode, 0) << next.stderrText;
    EXPECT_FALSE(fs::exists(tree.install / "bak"));
    ExpectRemovedFilesBack();
    EXPECT_EQ(ReadFile(tree.install / "data" / "a.txt"), "old a\n");
    EXPECT_EQ(ReadFile(tree.install / "b.dll"), nextGood ? newB : "old b");
  }
}

// A remove_list that names what the updater may not touch, a listed file (in any case), the
// running updater, or holds something other than a name, is refused like an unsafe file_list
// name: the window opens on the failure panel and nothing is installed or deleted.
TEST_F(RemovedFiles, RefusedRemoveLists) {
  struct Case {
    std::string element;  // as JSON text
    std::string logged;   // the name the log shows
  };
  const Case cases[] = {
      {"\"..\\\\x.dll\"", "..\\x.dll"},
      {"\"plugins\\\\aux.dll\"", "plugins\\aux.dll"},
      {"\"bak\\\\old.dll\"", "bak\\old.dll"},
      {"\"old.dll.~qrvtmp\"", "old.dll.~qrvtmp"},
      {"\"b.dll\"", "b.dll"},
      {"\"DATA/A.TXT\"", "DATA/A.TXT"},
      {"\"Updater.exe\"", "Updater.exe"},
      {"\"\"", ""},
      {"3", "update_info.remove_list[1]"},
  };
  server.package = Zip({{"data/a.txt", newA}, {"b.dll", newB}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    const auto before = TreeContent(tree.install);
    const Child child =
        RunUpdater(Manifest(Listed(), "\"old.dll\"," + c.element), "wait 8; click closebtn");
    EXPECT_EQ(child.exitCode, 0) << child.stderrText;
    EXPECT_EQ(States(), (std::vector<int>{8}));
    EXPECT_TRUE(TreeContent(tree.install) == before);
    // The whole name ends its line.
    const std::string log = tree.UpdateLog();
    const std::string line = "不安全的文件名 " + c.logged;
    EXPECT_TRUE(log.find(line + "\n") != std::string::npos ||
                log.find(line + "\r\n") != std::string::npos)
        << log;
  }
}

}  // namespace
