// The real program on a real X server (Xvfb, no window manager), found through the kit's trace
// and clicked with xdotool as a person would click it.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/updater/client_lock.h"
#include "tests/updater/run_support.h"
#include "updater/util/process_control.h"

namespace {

namespace fs = std::filesystem;
using updater_test::JsonEscape;
using updater_test::Md5Of;
using updater_test::PackageServer;
using updater_test::ReadFile;
using updater_test::TempTree;
using updater_test::WriteFile;

template <typename Predicate>
bool Eventually(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// An X server of our own; the display number is the one it chose.
class XServer {
 public:
  XServer() {
    // A server that loses the display it picked to another one starting at the same moment
    // ends without writing its number; another server then tries again.
    for (int attempt = 0; attempt < 5 && display.empty(); ++attempt) Start();
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string display;  // empty when the server did not start

 private:
  void Start() {
    int ready[2];
    if (pipe(ready) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // -noreset: what a test sets on the root window stays when its setting client leaves.
    std::vector<std::string> args{"Xvfb",        "-displayfd", "3",   "-screen", "0",
                                  "1280x800x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    // The server writes its number and the line's end in two writes: read up to the end.
    std::string number;
    char c;
    while (pid_ > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (!number.empty()) {
      display = ":" + number;
    } else if (pid_ > 0) {
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
};

struct Traced {
  bool visible = false;
  int x = 0, y = 0, w = 0, h = 0;
  std::string text;
};

// The last trace line of a control, read into its fields.
bool FindTraced(const fs::path& trace, const std::string& name, Traced& out) {
  std::stringstream in(ReadFile(trace));
  std::string line, last;
  while (std::getline(in, line)) {
    if (line.find("\"name\":\"" + name + "\"") != std::string::npos) last = line;
  }
  std::smatch m;
  static const std::regex fields(
      "\"visible\":(true|false),\"rect\":\\[(-?\\d+),(-?\\d+),(\\d+),(\\d+)\\],\"text\":\"(.*)\"");
  if (!std::regex_search(last, m, fields)) return false;
  out.visible = m[1] == "true";
  out.x = std::stoi(m[2]);
  out.y = std::stoi(m[3]);
  out.w = std::stoi(m[4]);
  out.h = std::stoi(m[5]);
  out.text = m[6];
  return true;
}

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (xserver.display.empty()) GTEST_SKIP() << "Xvfb did not start";
    artifacts = fs::path(ARTIFACT_DIR);
    fs::create_directories(artifacts);
  }

  pid_t Start(const fs::path& program, const std::string& manifest) {
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("UPDATER_DISPLAY=", 0) == 0) continue;
      envText.push_back(entry);
    }
    envText.push_back("DISPLAY=" + xserver.display);
    envText.push_back("UPDATER_DISPLAY=x11");
    envText.push_back("UIKIT_TRACE=" + trace.string());
    envText.push_back("UPDATER_SYSROOT=" + tree.sysroot.string());
    envText.push_back("XDG_DOCUMENTS_DIR=" + tree.documents.string());
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program.string(), manifest};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, tree.cwd.c_str());
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // The exit code, or -1 when the program has not ended in time (it is then killed).
  int WaitFor(pid_t pid) {
    int status = 0;
    const bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  // Waits until the control is traced as shown, and returns its trace.
  Traced Shown(const std::string& name) {
    Traced t;
    EXPECT_TRUE(Eventually([&] { return FindTraced(trace, name, t) && t.visible && t.w > 0; }))
        << name;
    return t;
  }

  void XTool(const std::string& arguments) {
    const std::string command = "DISPLAY=" + xserver.display + " xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  void ClickOn(const Traced& t) {
    XTool("mousemove " + std::to_string(t.x + t.w / 2) + " " + std::to_string(t.y + t.h / 2) +
          " click 1");
  }

  void Screenshot(const std::string& name) {
    const std::string command = "import -display " + xserver.display + " -window root '" +
                                (artifacts / (name + ".png")).string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no screenshot %s\n", name.c_str());
  }

  XServer xserver;
  TempTree tree;
  fs::path trace = tree.root / "trace.jsonl";
  fs::path artifacts;
};

TEST_F(RealWindow, ShowsTheOfferAndClosesOnTheCloseButton) {
  const std::string manifest =
      "{\"update_cfg\":{\"NeedUpdate\":0,\"ClientVersion\":\"1.0\",\"UpdateInfo\":{\"Version\":"
      "\"2.0\",\"UpdateLog\":\"1. 修复了直播卡顿\"}},\"update_info\":{\"file_list\":[],"
      "\"update_zip_file_name\":\"u.zip\"}}";
  const pid_t pid = Start(UPDATER_PROGRAM, manifest);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Shown("updateLabel").text, "已检测到最新版本 v2.0");
  EXPECT_EQ(Shown("updateVersion").text, "版本更新 1.0 > 2.0");
  EXPECT_EQ(Shown("updateLog").text, "1. 修复了直播卡顿");
  Shown("component_init");
  Shown("update1");
  Shown("no-update");
  Traced update2;
  EXPECT_TRUE(FindTraced(trace, "update2", update2) && !update2.visible);
  Screenshot("updater_state0");
  ClickOn(Shown("closebtn"));
  EXPECT_EQ(WaitFor(pid), 0);
}

TEST_F(RealWindow, UpdateButtonRunsTheWholeUpdate) {
  // An installation with the program, its skin, a client and one installed file.
  fs::copy_file(UPDATER_PROGRAM, tree.install / "updater");
  fs::create_directories(tree.install / "resources" / "dxres");
  fs::copy_file(SKIN_ZIP, tree.install / "resources" / "dxres" / "res_update.zip");
  fs::copy_file(TEST_CLIENT, tree.install / "QRVMgr.exe");
  WriteFile(tree.install / "b.dll", "old b");
  const fs::path staging = tree.root / "staging";
  WriteFile(staging / "b.dll", "new b");
  WriteFile(staging / "plugins" / "x.dll", "plugin x");
  ASSERT_EQ(std::system(("cd '" + staging.string() + "' && zip -q -r -X ../u.zip .").c_str()), 0);
  PackageServer server;
  server.package = ReadFile(tree.root / "u.zip");
  const std::string manifest =
      "{\"update_cfg\":{\"NeedUpdate\":1,\"ClientVersion\":\"1.0\",\"UpdateInfo\":{\"Version\":"
      "\"2.0\",\"UpdateDomainUrl\":\"http://127.0.0.1:" +
      std::to_string(server.port) +
      "/pkg/\"}},\"update_info\":{\"file_list\":[{\"file_name\":\"b.dll\",\"md5\":\"" +
      Md5Of("new b") + "\"},{\"file_name\":\"plugins\\\\x.dll\",\"md5\":\"" + Md5Of("plugin x") +
      "\"}],\"update_zip_file_name\":\"update.zip\",\"size\":" +
      std::to_string(server.package.size()) + "}}";
  const pid_t pid = Start(tree.install / "updater", manifest);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Shown("updateLabel").text, "请升级至最新版本!");
  ClickOn(Shown("update2"));
  EXPECT_EQ(WaitFor(pid), 0);
  EXPECT_EQ(ReadFile(tree.install / "b.dll"), "new b");
  EXPECT_EQ(ReadFile(tree.install / "plugins" / "x.dll"), "plugin x");
  EXPECT_FALSE(fs::exists(tree.install / "bak"));
  EXPECT_EQ(ReadFile(tree.install / "client_started.txt").substr(0, 5), "[-d] ");
  StopClient(tree.install.string());
}

}  // namespace

// The keyboard as a person uses it on the offer: Tab and Shift+Tab move the focus over the
// buttons in reading order, and Enter presses the focused one (here "no-update", which starts
// the client and ends), not the default update button.
TEST_F(RealWindow, KeyboardFocusMovesAndEnterPressesTheFocusedButton) {
  fs::copy_file(UPDATER_PROGRAM, tree.install / "updater");
  fs::create_directories(tree.install / "resources" / "dxres");
  fs::copy_file(SKIN_ZIP, tree.install / "resources" / "dxres" / "res_update.zip");
  fs::copy_file(TEST_CLIENT, tree.install / "QRVMgr.exe");
  const std::string manifest =
      "{\"update_cfg\":{\"NeedUpdate\":0,\"ClientVersion\":\"1.0\",\"UpdateInfo\":{\"Version\":"
      "\"2.0\",\"UpdateLog\":\"1. 修复了直播卡顿\"}},\"update_info\":{\"file_list\":[],"
      "\"update_zip_file_name\":\"u.zip\"}}";
  const pid_t pid = Start(tree.install / "updater", manifest);
  ASSERT_GT(pid, 0);
  Shown("no-update");
  auto focused = [&](const std::string& name) {
    const std::string line = "\"focus\":\"" + name + "\",\"cues\":true";
    return Eventually([&] { return ReadFile(trace).rfind(line) != std::string::npos; });
  };
  // Keys go to the window with the input focus: a click on the panel's background gives it.
  const Traced label = Shown("updateVersion");
  ClickOn(label);
  XTool("key Tab");
  EXPECT_TRUE(focused("minbtn"));
  XTool("key Tab Tab");
  EXPECT_TRUE(focused("no-update"));
  Screenshot("updater_keyboard_focus");
  XTool("key shift+Tab");
  EXPECT_TRUE(focused("closebtn"));
  XTool("key Tab");
  // The last focus line is no-update again.
  EXPECT_TRUE(Eventually([&] {
    const std::string text = ReadFile(trace);
    return text.rfind("\"focus\":\"no-update\"") > text.rfind("\"focus\":\"closebtn\"");
  }));
  XTool("key Return");
  EXPECT_EQ(WaitFor(pid), 0);
  EXPECT_EQ(ReadFile(tree.install / "client_started.txt").substr(0, 5), "[-d] ");
  StopClient(tree.install.string());
}

// At 150 %, as the desktop sets it in the X resources: the real window opens at 825 by 450 and
// every control of the offer lies whole inside it.
TEST_F(RealWindow, At150PercentTheWindowIsScaledAndNothingIsCut) {
  const std::string setDpi = "DISPLAY=" + xserver.display +
                             " xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "
                             "'Xft.dpi:\t144\n'";
  ASSERT_EQ(std::system(setDpi.c_str()), 0) << setDpi;
  const std::string manifest =
      "{\"update_cfg\":{\"NeedUpdate\":0,\"ClientVersion\":\"1.0\",\"UpdateInfo\":{\"Version\":"
      "\"2.0\",\"UpdateLog\":\"1. 修复了直播卡顿\"}},\"update_info\":{\"file_list\":[],"
      "\"update_zip_file_name\":\"u.zip\"}}";
  const pid_t pid = Start(UPDATER_PROGRAM, manifest);
  ASSERT_GT(pid, 0);
  Shown("component_init");
  std::smatch m;
  const std::string text = ReadFile(trace);
  ASSERT_TRUE(std::regex_search(
      text, m,
      std::regex(
          R"("window":"UpdateMainForm","rect":\[(-?\d+),(-?\d+),(\d+),(\d+)\].*"firstpaint":true)")));
  const int wx = std::stoi(m[1]), wy = std::stoi(m[2]);
  EXPECT_EQ(std::stoi(m[3]), 825);
  EXPECT_EQ(std::stoi(m[4]), 450);
  for (const char* name : {"component_init", "closebtn", "minbtn", "updateLabel", "updateVersion",
                           "updateLog", "update1", "no-update"}) {
    SCOPED_TRACE(name);
    const Traced t = Shown(name);
    EXPECT_GE(t.x, wx);
    EXPECT_GE(t.y, wy);
    EXPECT_LE(t.x + t.w, wx + 825);
    EXPECT_LE(t.y + t.h, wy + 450);
  }
  EXPECT_EQ(Shown("update1").w, 168) << "the buttons at 150 % of their size";
  Screenshot("updater_150_percent");
  ClickOn(Shown("closebtn"));
  EXPECT_EQ(WaitFor(pid), 0);
}
