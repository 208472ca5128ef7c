// The skin in a real X11 window on Xvfb, driven as a person would: the test finds controls
// through UIKIT_TRACE and clicks them with xdotool. Screenshots of each step are kept in
// <build>/tests/uikit/artifacts.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Runs one X server per test suite and, for each test, a new viewer process on it. A test finds a
// place in the viewer's trace file, sends mouse input there with xdotool, then polls the trace or
// the viewer's standard output until the effect shows. Both files are only read, so the tests and
// the viewer share no other state. Where an old trace line could pass for a new one, the line
// count is taken before the input and the wait skips that many lines.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Left, top, width and height in screen pixels, as xdotool's mousemove takes them; x and y may be
// negative.
struct Rect {
  int x, y, w, h;
};

// Returns the child's pid, or -1 if it could not be started. A null `out` leaves standard output
// inherited; `extraFd` becomes descriptor 3 in the child. The caller reaps the child with
// WaitExit.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const char* out, int extraFd = -1) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  for (const auto& e : env) envStrings.push_back(e);
  // Pointers are taken only once envStrings is complete: growing the vector would move its strings
  // and leave earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
  pid_t pid = -1;
  // Searches PATH, so a bare "Xvfb" is enough. Failure comes back as the return value, and pid is
  // then reset because its content is unspecified.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for a process to end; its exit code, or nothing if it did not end in time.
std::optional<int> WaitExit(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    // Death by a signal is reported as the shell does it: SIGTERM (15) gives 143. A successful
    // wait also reaps the child, so its pid must not be used afterwards.
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// A file that does not exist yet reads as empty, so callers can poll before the child has created
// it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Xvfb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // -displayfd: the server picks a free display and writes its number when it is ready. With
    // other servers starting at once it may lose the display it picked and end without one; a
    // new server then tries again.
    display.clear();
    // The loop runs only while `display` is empty. It is static and shared with the derived
    // fixture's suite, so a number left from an earlier suite would keep a new server from being
    // started.
    for (int attempt = 0; attempt < 5 && display.empty(); ++attempt) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      server = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                     {}, "/dev/null", fds[1]);
      // The parent's copy of the write end has to go before the read: with it open, a server that
      // dies without writing would never produce end-of-file and the read would block for good.
      close(fds[1]);
      ASSERT_GT(server, 0);
      char buf[32] = {};
      // One byte is held back so that the zeroed buffer stays terminated for strtol; "99\n"
      // becomes ":99".
      ssize_t n = read(fds[0], buf, sizeof buf - 1);
      close(fds[0]);
      if (n > 0) {
        display = ":" + std::to_string(std::strtol(buf, nullptr, 10));
      } else {
        WaitExit(server, 10);
      }
    }
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    fs::create_directories(Artifacts());
  }
  static void TearDownTestSuite() {
    if (server > 0) {
      kill(server, SIGTERM);
      WaitExit(server, 10);
    }
  }
  static std::string Artifacts() { return std::string(UIKIT_TEST_BINARY_DIR) + "/artifacts"; }

  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir = fs::temp_directory_path() / ("uikit-e2e-" + std::to_string(getpid()));
    fs::create_directories(dir);
    trace = (dir / "trace.jsonl").string();
    out = (dir / "out.txt").string();
    std::vector<std::string> command{UIKIT_TEST_VIEWER};
    command.insert(command.end(), viewerArguments.begin(), viewerArguments.end());
    viewer = Spawn(command, {"DISPLAY=" + display, "UIKIT_TRACE=" + trace, "UPDATER_DISPLAY=x11"},
                   out.c_str());
    ASSERT_GT(viewer, 0);
    ASSERT_TRUE(WaitForLine(R"("firstpaint":true)")) << "the window was never painted";
  }
  void TearDown() override {
    if (viewer > 0 && !WaitExit(viewer, 0)) {
      kill(viewer, SIGTERM);
      WaitExit(viewer, 10);
    }
    if (!HasFailure()) fs::remove_all(dir);
  }

  // Polls the trace until a line contains `part`; the deadline only bounds a failing run.
  bool WaitForLine(const std::string& part, int after = 0) {
    for (int i = 0; i < 1200; ++i) {  // a minute at least
      int seen = 0;
      // Reopened and read from the top on each poll, so a line caught half-written is seen whole
      // the next time.
      std::ifstream in(trace);
      for (std::string line; std::getline(in, line);) {
        if (++seen > after && line.find(part) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Searches all output since the viewer started, so it cannot tell a second identical
  // notification from the first.
  bool WaitForOutput(const std::string& part) {
    for (int i = 0; i < 1200; ++i) {  // a minute at least
      if (ReadFile(out).find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The count to pass to WaitForLine as `after`. Take it before the input: taken later, it could
  // already include the awaited line, which would then be skipped.
  int TraceLines() {
    std::ifstream in(trace);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  // The last rectangle the trace gave for a control (name) or the window (class).
  std::optional<Rect> LastRect(const std::string& key, const std::string& value) {
    // The lazy match takes the first rect after the key on the same line. `value` goes in
    // unescaped, so it must hold no regex metacharacters.
    std::regex re("\"" + key + "\":\"" + value +
                  "\".*?\"rect\":\\[(-?\\d+),(-?\\d+),(\\d+),(\\d+)\\]");
    std::optional<Rect> found;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, re))
        found = Rect{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    }
    return found;
  }
  int Xdotool(const std::string& args) {
    std::string cmd = "DISPLAY=" + display + " xdotool " + args;
    return std::system(cmd.c_str());
  }
  void Screenshot(const std::string& name) {
    std::string cmd =
        "import -display " + display + " -window root '" + Artifacts() + "/" + name + ".png'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // Clicks the centre: a rect of 10,20,80,30 is clicked at 50,35. The assertion leaves only this
  // helper, so the calling test still goes on.
  void ClickControl(const std::string& name) {
    auto rc = LastRect("name", name);
    ASSERT_TRUE(rc) << name << " is not in the trace";
    Xdotool("mousemove " + std::to_string(rc->x + rc->w / 2) + " " +
            std::to_string(rc->y + rc->h / 2) + " click 1");
  }

  // Extra command-line arguments for the viewer; a derived fixture must fill them before it calls
  // Xvfb::SetUp, which starts the process.
  std::vector<std::string> viewerArguments;
  static inline pid_t server = -1;
  static inline std::string display;
  fs::path dir;
  std::string trace, out;
  pid_t viewer = -1;
};

TEST_F(Xvfb, ButtonClickReachesTheProgram) {
  Screenshot("01-shown");
  auto window = LastRect("window", "SkinViewer");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->w, 550);
  EXPECT_EQ(window->h, 300);
  EXPECT_EQ(window->x, (1280 - 550) / 2) << "centred on the screen";
  ClickControl("update1");
  EXPECT_TRUE(WaitForOutput("notify click update1\n"));
  ClickControl("no-update");
  EXPECT_TRUE(WaitForOutput("notify click no-update\n"));
  EXPECT_EQ(ReadFile(out).find("notify click closebtn"), std::string::npos);
}

TEST_F(Xvfb, DraggedByItsCaption) {
  auto before = LastRect("window", "SkinViewer");
  auto buttonBefore = LastRect("name", "update1");
  ASSERT_TRUE(before && buttonBefore);
  int x = before->x + 120, y = before->y + 20;  // the title area, left of the buttons
  int lines = TraceLines();
  Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 mousemove " +
          std::to_string(x + 40) + " " + std::to_string(y + 10) + " mousemove " +
          std::to_string(x + 100) + " " + std::to_string(y + 60) + " mouseup 1");
  std::string moved = "\"rect\":[" + std::to_string(before->x + 100) + "," +
                      std::to_string(before->y + 60) + ",550,300]";
  ASSERT_TRUE(WaitForLine(moved, lines)) << "the window did not follow the mouse";
  // The button's own new line is awaited as well, since until it is written LastRect would still
  // return the place from before the drag.
  ASSERT_TRUE(WaitForLine("\"name\":\"update1\"", lines));
  auto buttonAfter = LastRect("name", "update1");
  EXPECT_EQ(buttonAfter->x, buttonBefore->x + 100);
  EXPECT_EQ(buttonAfter->y, buttonBefore->y + 60);
  Screenshot("02-dragged");
  // The moved button is still where the trace says: a click there reaches it.
  ClickControl("update1");
  EXPECT_TRUE(WaitForOutput("notify click update1\n"));
}

TEST_F(Xvfb, MinimiseButtonMinimises) {
  int lines = TraceLines();
  ClickControl("minbtn");
  EXPECT_TRUE(WaitForOutput("notify click minbtn\n"));
  EXPECT_TRUE(WaitForLine(R"("iconic":true)", lines));
  Screenshot("03-minimised");
  EXPECT_FALSE(WaitExit(viewer, 0)) << "minimising does not end the program";
}

TEST_F(Xvfb, CloseButtonEndsTheProgram) {
  ClickControl("closebtn");
  EXPECT_TRUE(WaitForOutput("notify click closebtn\n"));
  auto code = WaitExit(viewer, 20);
  ASSERT_TRUE(code) << "still running after the close button";
  EXPECT_EQ(*code, 0);
  // WaitExit has reaped the process, so TearDown must not signal a pid that the system may have
  // given to another.
  viewer = -1;
  Screenshot("04-closed");
}

// Long release notes, as a person scrolls them: the wheel over the notes, three lines a notch.
class XvfbLongNotes : public Xvfb {
 protected:
  void SetUp() override {
    // The separator is a backslash followed by the letter n, not a real line break, and none
    // precedes the first entry, so 30 entries make 30 lines.
    std::string notes;
    for (int i = 1; i <= 30; ++i)
      notes += (i > 1 ? "\\n" : "") + std::to_string(i) + ". 优化了推流稳定性";
    viewerArguments = {"--notes", notes};
    Xvfb::SetUp();
  }
  // The last "scroll":[first,lines,shown] of the notes.
  std::optional<std::array<int, 3>> Scroll() {
    std::regex re(R"("name":"updateLog".*"scroll":\[(\d+),(\d+),(\d+)\])");
    std::optional<std::array<int, 3>> found;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, re))
        found = std::array<int, 3>{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
    }
    return found;
  }
};

TEST_F(XvfbLongNotes, WheelScrollsTheNotesToTheirEnd) {
  ASSERT_TRUE(WaitForLine(R"("scroll":[0,30,)")) << "the notes are not laid out as 30 lines";
  auto start = Scroll();
  ASSERT_TRUE(start);
  const int shown = (*start)[2];
  ASSERT_LT(shown, 30);
  Screenshot("05-notes-top");
  auto notes = LastRect("name", "updateLog");
  ASSERT_TRUE(notes);
  std::string over = "mousemove " + std::to_string(notes->x + notes->w / 2) + " " +
                     std::to_string(notes->y + notes->h / 2);
  int lines = TraceLines();
  ASSERT_EQ(Xdotool(over + " click 5"), 0);
  EXPECT_TRUE(WaitForLine(R"("scroll":[3,30,)", lines)) << "one notch down is not three lines";
  lines = TraceLines();
  // Twelve notches ask for 36 lines, more than 30 in all, so the view has to stop at the end. If 8
  // lines are shown, the first visible one is then 22.
  ASSERT_EQ(Xdotool(over + " click --repeat 12 --delay 20 5"), 0);
  const std::string end = "\"scroll\":[" + std::to_string(30 - shown) + ",30,";
  EXPECT_TRUE(WaitForLine(end, lines)) << "the notes did not reach their last line";
  Screenshot("06-notes-end");
  // Without a new count, the wait for [0,30, would be met by the line traced at the start.
  lines = TraceLines();
  ASSERT_EQ(Xdotool(over + " click --repeat 12 --delay 20 4"), 0);
  EXPECT_TRUE(WaitForLine(R"("scroll":[0,30,)", lines)) << "the notes did not come back up";
}

// Sizing as a person does: larger at the bottom-right corner follows the mouse; smaller from
// the left and the top edges (whose places that did not move) stops at 550 by 300.
TEST_F(Xvfb, SizingStopsAtTheLeastSize) {
  auto before = LastRect("window", "SkinViewer");
  ASSERT_TRUE(before);
  const int x = before->x, y = before->y;
  auto drag = [&](int fromX, int fromY, int toX, int toY) {
    return Xdotool("mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) +
                   " mousedown 1 mousemove " + std::to_string(toX) + " " + std::to_string(toY) +
                   " mouseup 1");
  };
  auto rect = [&](int left, int top, int w, int h) {
    return "\"window\":\"SkinViewer\",\"rect\":[" + std::to_string(left) + "," +
           std::to_string(top) + "," + std::to_string(w) + "," + std::to_string(h) + "]";
  };
  int lines = TraceLines();
  // Grabs two pixels inside the corner of the 550 by 300 window and moves by 100 and 60, hence 650
  // by 360.
  ASSERT_EQ(drag(x + 548, y + 298, x + 648, y + 358), 0);
  ASSERT_TRUE(WaitForLine(rect(x, y, 650, 360), lines)) << "the window did not grow";
  lines = TraceLines();
  // Pulls the left edge 399 pixels right, which would leave a width of 251. The right edge stays
  // at x + 650, so the least width of 550 puts the left one at x + 100.
  ASSERT_EQ(drag(x + 1, y + 180, x + 400, y + 180), 0);
  ASSERT_TRUE(WaitForLine(rect(x + 100, y, 550, 360), lines)) << "narrower than the least width";
  lines = TraceLines();
  // The same for the top edge: 299 pixels down would leave 61, and with the bottom fixed at y +
  // 360 a height of 300 puts the top at y + 60.
  ASSERT_EQ(drag(x + 375, y + 1, x + 375, y + 300), 0);
  ASSERT_TRUE(WaitForLine(rect(x + 100, y + 60, 550, 300), lines)) << "lower than the least height";
  Screenshot("07-least-size");
}

}  // namespace
