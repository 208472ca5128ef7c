// The real X11 window on a private Xvfb with no window manager: found and driven by xdotool as
// a person would, checked from a second X connection, and photographed (artifacts/*.png).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/win32_window/probe_window.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

extern char** environ;

namespace {

std::string g_artifacts = WINDOW_TEST_ARTIFACTS;

// Runs a program to its end while this thread keeps delivering its window messages, so the
// window answers the program's input as it comes. Returns the exit status; stdout in *out.
int RunPumping(const std::vector<std::string>& args, std::string* out = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string text;
  int status = 0;
  bool open = true;
  for (;;) {
    PumpIdle();
    pollfd p{fds[0], POLLIN, 0};
    if (open && poll(&p, 1, 5) > 0) {
      char buf[256];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0)
        open = false;
      else
        text.append(buf, static_cast<size_t>(n));
    } else if (!open) {
      usleep(5000);
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
  }
  char buf[256];
  ssize_t n;
  while (open && (n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes in everything the server has sent by now: GetCursorPos is a round trip on the stand-in's
// connection, so the events that came before it are read by the next pump.
void Settle() {
  for (int i = 0; i < 3; ++i) {
    POINT pt;
    GetCursorPos(&pt);
    PumpIdle();
  }
}

int Xdotool(std::vector<std::string> args, std::string* out = nullptr) {
  args.insert(args.begin(), XDOTOOL_TOOL);
  int rc = RunPumping(args, out);
  Settle();
  return rc;
}

// Delivers messages until `done` holds, for what another process (a window manager) does in
// its own time. The bound only keeps a broken run from hanging; nothing is timed.
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 12000; ++i) {  // a minute at least
    Settle();
    if (done()) return true;
    usleep(5000);
  }
  return false;
}

void Screenshot(const std::string& name) {
  std::string cmd = "xwd -root -silent | convert xwd:- png:" + g_artifacts + "/" + name + ".png";
  RunPumping({"/bin/sh", "-c", cmd});
}

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    mkdir(g_artifacts.c_str(), 0755);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{XVFB_TOOL,      "-displayfd", fd,    "-screen", "0",
                                  "1280x1024x24", "-nolisten",  "tcp", "-br",     "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("UPDATER_DISPLAY", "x11", 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Paints itself one colour, as the kit hands over its painted image.
LRESULT PaintSolid(HWND h, UINT m, bool* handled, uint32_t colour) {
  if (m != WM_PAINT) return 0;
  PAINTSTRUCT ps;
  BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  std::vector<uint32_t> pixels(static_cast<size_t>(rc.right) * rc.bottom, colour);
  StandinPresentImage(h, pixels.data(), rc.right, rc.bottom, rc.right * 4);
  EndPaint(h, &ps);
  *handled = true;
  return 0;
}

class X11WindowTest : public ::testing::Test {
 protected:
  virtual bool WithWindowManager() const { return false; }

  void SetUp() override {
    ASSERT_EQ(StandinGetDisplayKind(), StandinDisplayKind::kX11);
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr);
    if (WithWindowManager()) {
      ASSERT_NO_FATAL_FAILURE(StartWindowManager());
      if (IsSkipped()) return;
    }
    probe_.button = RECT{500, 8, 540, 25};
    probe_.hook = [this](HWND h, UINT m, WPARAM w, LPARAM l, bool* handled) -> LRESULT {
      if (m == WM_GETMINMAXINFO && least_.cx > 0) {
        auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
        mmi->ptMinTrackSize = POINT{least_.cx, least_.cy};
        *handled = true;
        return 0;
      }
      if (m == WM_SYSCOMMAND && w == SC_CLOSE && keepOnClose_) {
        *handled = true;
        return 0;
      }
      if (m == WM_CREATE) {
        // A skinned window drops the system caption while it is created, as the updater does.
        SetWindowLongA(h, GWL_STYLE, GetWindowLongA(h, GWL_STYLE) & ~WS_CAPTION);
      }
      return PaintSolid(h, m, handled, 0xFF3366CCu);
    };
    h_ = CreateProbe(&probe_, RECT{200, 150, 750, 450}, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                     "QrvUpdater");
    ASSERT_TRUE(h_);
    native_ = StandinGetNativeWindow(h_);
    ASSERT_NE(native_, 0u);
    Settle();
  }
  void TearDown() override {
    if (IsWindow(h_)) DestroyWindow(h_);
    Settle();
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      waitpid(wm_, nullptr, 0);
    }
    if (dpy_) XCloseDisplay(dpy_);
  }

  void StartWindowManager() {
#ifdef OPENBOX_TOOL
    std::vector<std::string> args{OPENBOX_TOOL, "--sm-disable"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its own output goes to a log beside the screenshots; it reads nothing.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::string log = g_artifacts + "/openbox.log";
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    ASSERT_EQ(posix_spawn(&wm_, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Ready once it has published the work area: windows mapped before that may be missed.
    Atom workArea = XInternAtom(dpy_, "_NET_WORKAREA", False);
    ASSERT_TRUE(PumpUntil([&] {
      int count = 0;
      Atom* props = XListProperties(dpy_, DefaultRootWindow(dpy_), &count);
      bool found = false;
      for (int i = 0; i < count; ++i) found = found || props[i] == workArea;
      if (props) XFree(props);
      return found;
    })) << "the window manager did not start";
    // And it manages what is mapped now: a scratch window of ours gets its frame. Early in its
    // start a map request may be dropped, so the request is repeated until it is taken.
    ::Window root = DefaultRootWindow(dpy_);
    ::Window scratch = XCreateSimpleWindow(dpy_, root, 0, 0, 10, 10, 0, 0, 0);
    ASSERT_TRUE(PumpUntil([&] {
      ::Window r, parent, *children = nullptr;
      unsigned int n;
      XQueryTree(dpy_, scratch, &r, &parent, &children, &n);
      if (children) XFree(children);
      if (parent != root) return true;
      XMapWindow(dpy_, scratch);
      XSync(dpy_, False);
      return false;
    })) << "the window manager does not manage windows";
    XDestroyWindow(dpy_, scratch);
    XSync(dpy_, False);
#else
    GTEST_SKIP() << "no window manager installed";
#endif
  }

  long WmState() {
    Atom wmState = XInternAtom(dpy_, "WM_STATE", False), type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long state = WithdrawnState;
    if (XGetWindowProperty(dpy_, native_, wmState, 0, 2, False, wmState, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
      if (count) state = reinterpret_cast<long*>(data)[0];
      XFree(data);
    }
    return state;
  }

  // A client message to the root, as pagers and taskbars ask the window manager for things.
  void AskWindowManager(const char* message, long a0, long a1 = 0) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = native_;
    ev.xclient.message_type = XInternAtom(dpy_, message, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = a0;
    ev.xclient.data.l[1] = a1;
    XSendEvent(dpy_, DefaultRootWindow(dpy_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(dpy_, False);
  }

  // Where the server has the window, read on a connection of our own.
  RECT ServerRect() {
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, native_, &a);
    int x, y;
    ::Window child;
    XTranslateCoordinates(dpy_, native_, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return RECT{x, y, x + a.width, y + a.height};
  }
  int MapState() {
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, native_, &a);
    return a.map_state;
  }
  uint32_t ScreenPixel(int x, int y) {
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
    uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }

  ::Display* dpy_ = nullptr;
  Probe probe_;
  HWND h_ = nullptr;
  unsigned long native_ = 0;
  bool keepOnClose_ = false;
  // The least size the window answers WM_GETMINMAXINFO with; 0 leaves the system's.
  SIZE least_{0, 0};
  pid_t wm_ = -1;
};

TEST_F(X11WindowTest, FoundByNameAndClicked) {
  std::string found;
  ASSERT_EQ(Xdotool({"search", "--sync", "--name", "^QrvUpdater$"}, &found), 0);
  EXPECT_EQ(std::stoul(found), native_);
  RECT r = ServerRect();
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.top, 150);
  EXPECT_EQ(r.right - r.left, 550);
  Screenshot("shown");

  ASSERT_EQ(Xdotool({"mousemove", "--sync", "300", "350", "click", "1"}), 0);
  ASSERT_EQ(probe_.Count(WM_LBUTTONDOWN), 1);
  ASSERT_EQ(probe_.Count(WM_LBUTTONUP), 1);
  for (const auto& m : probe_.log) {
    if (m.message == WM_LBUTTONUP) {
      EXPECT_EQ(GET_X_LPARAM(m.lParam), 100);
      EXPECT_EQ(GET_Y_LPARAM(m.lParam), 200);
    }
  }
  EXPECT_EQ(ScreenPixel(300, 350), 0x3366CCu);  // the presented image is on the screen

  StandinImage shot;
  ASSERT_TRUE(StandinCaptureWindow(h_, &shot));
  EXPECT_EQ(shot.At(10, 10), 0xFF3366CCu);
  StandinWriteImagePpm(shot, (g_artifacts + "/window.ppm").c_str());
}

TEST_F(X11WindowTest, DraggedByItsCaptionAndSizedByItsCorner) {
  ASSERT_EQ(Xdotool({"mousemove", "--sync", "400", "165", "mousedown", "1", "mousemove", "--sync",
                     "450", "200", "mousemove", "--sync", "480", "230", "mouseup", "1"}),
            0);
  RECT r;
  GetWindowRect(h_, &r);
  EXPECT_EQ(r.left, 280);
  EXPECT_EQ(r.top, 215);
  RECT s = ServerRect();
  EXPECT_TRUE(EqualRect(&r, &s)) << s.left << "," << s.top;
  Screenshot("dragged");

  probe_.Clear();
  // The bottom-right corner, 2 pixels in.
  ASSERT_EQ(Xdotool({"mousemove", "--sync", "828", "513", "mousedown", "1", "mousemove", "--sync",
                     "878", "553", "mouseup", "1"}),
            0);
  GetWindowRect(h_, &r);
  EXPECT_EQ(r.right - r.left, 600);
  EXPECT_EQ(r.bottom - r.top, 340);
  s = ServerRect();
  EXPECT_EQ(s.right - s.left, 600);
  EXPECT_EQ(s.bottom - s.top, 340);
  Screenshot("sized");
}

TEST_F(X11WindowTest, RegionBecomesTheWindowShape) {
  HRGN rect = CreateRectRgn(0, 20, 551, 301);
  HRGN round = CreateRoundRectRgn(0, 0, 551, 297, 20, 20);
  CombineRgn(rect, rect, round, RGN_OR);
  DeleteObject(round);
  ASSERT_TRUE(SetWindowRgn(h_, rect, TRUE));
  Settle();
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(dpy_, native_, ShapeBounding, &count, &ordering);
  ASSERT_GT(count, 1);
  auto covered = [&](int x, int y) {
    for (int i = 0; i < count; ++i) {
      if (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
          y < rects[i].y + rects[i].height) {
        return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(covered(0, 0));
  EXPECT_FALSE(covered(549, 0));
  EXPECT_TRUE(covered(275, 0));
  EXPECT_TRUE(covered(0, 299));
  EXPECT_TRUE(covered(549, 299));
  XFree(rects);
  // On the screen the cut corner shows the (black) root, the rest the window.
  EXPECT_EQ(ScreenPixel(200, 150), 0u);
  EXPECT_EQ(ScreenPixel(475, 150), 0x3366CCu);
  EXPECT_EQ(ScreenPixel(200, 449), 0x3366CCu);
  Screenshot("shaped");
}

TEST_F(X11WindowTest, MinimisedIsUnmappedUntilRestored) {
  EXPECT_EQ(MapState(), IsViewable);
  SendMessageA(h_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Settle();
  EXPECT_TRUE(IsIconic(h_));
  EXPECT_EQ(MapState(), IsUnmapped);
  Screenshot("minimised");
  ShowWindow(h_, SW_RESTORE);
  Settle();
  EXPECT_FALSE(IsIconic(h_));
  EXPECT_EQ(MapState(), IsViewable);
  EXPECT_EQ(ScreenPixel(300, 350), 0x3366CCu);  // painted again
}

TEST_F(X11WindowTest, MaximisedFillsTheScreenWithoutAWindowManager) {
  ShowWindow(h_, SW_MAXIMIZE);
  Settle();
  RECT s = ServerRect();
  EXPECT_EQ(s.left, 0);
  EXPECT_EQ(s.top, 0);
  EXPECT_EQ(s.right, 1280);
  EXPECT_EQ(s.bottom, 1024);
  Screenshot("maximised");
}

TEST_F(X11WindowTest, AltF4ArrivesAsScClose) {
  keepOnClose_ = true;
  ASSERT_EQ(Xdotool({"mousemove", "--sync", "300", "350", "key", "alt+F4"}), 0);
  bool sawClose = false;
  for (const auto& m : probe_.log) {
    if (m.message == WM_SYSCOMMAND && m.wParam == SC_CLOSE) sawClose = true;
  }
  EXPECT_TRUE(sawClose);
  EXPECT_TRUE(IsWindow(h_));
}

TEST_F(X11WindowTest, WindowManagerCloseRequestClosesIt) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = native_;
  ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy_, native_, False, NoEventMask, &ev);
  XSync(dpy_, False);
  Settle();
  EXPECT_EQ(probe_.Count(WM_CLOSE), 1);
  EXPECT_FALSE(IsWindow(h_));
  std::string found;
  EXPECT_NE(Xdotool({"search", "--name", "^QrvUpdater$"}, &found), 0);  // gone from the server
  Screenshot("closed");
}

// Work area from _NET_WORKAREA (as a desktop with a panel sets it), read again when it
// changes; the default maximised size follows it.
TEST_F(X11WindowTest, WorkAreaComesFromTheRootProperty) {
  long area[4] = {0, 0, 1280, 984};  // a 40-pixel panel at the bottom
  XChangeProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, "_NET_WORKAREA", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
  XSync(dpy_, False);
  MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
  ASSERT_TRUE(PumpUntil([&] {
    GetMonitorInfoA(MonitorFromWindow(h_, MONITOR_DEFAULTTOPRIMARY), &mi);
    return mi.rcWork.bottom == 984;
  }));
  EXPECT_EQ(mi.rcMonitor.bottom, 1024);
  ShowWindow(h_, SW_MAXIMIZE);
  Settle();
  RECT s = ServerRect();
  EXPECT_EQ(s.bottom, 984);
  XDeleteProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, "_NET_WORKAREA", False));
  XSync(dpy_, False);
}

class X11ManagedWindowTest : public X11WindowTest {
 protected:
  bool WithWindowManager() const override { return true; }
};

TEST_F(X11ManagedWindowTest, ManagedWithoutFrameWhereItAsked) {
  ::Window root, parent, *children = nullptr;
  unsigned int n;
  ASSERT_TRUE(PumpUntil([&] {
    XQueryTree(dpy_, native_, &root, &parent, &children, &n);
    if (children) XFree(children);
    return parent != root && WmState() == NormalState;
  })) << "parent "
      << parent << " root " << root << " state " << WmState() << " map " << MapState();
  // Where the window manager put it is what the window believes, and it kept the position.
  RECT s, r;
  EXPECT_TRUE(PumpUntil([&] {
    s = ServerRect();
    GetWindowRect(h_, &r);
    return EqualRect(&s, &r);
  }));
  EXPECT_EQ(s.left, 200);
  EXPECT_EQ(s.top, 150);
  Screenshot("managed");
}

// The least size is in the window's normal hints from its first map, so the window manager
// keeps to it when someone else sizes the window.
class X11LeastSizeTest : public X11ManagedWindowTest {
 protected:
  X11LeastSizeTest() { least_ = SIZE{500, 250}; }
};

TEST_F(X11LeastSizeTest, HintedFromTheFirstMapAndKeptAgainstAnOutsideResize) {
  ASSERT_TRUE(PumpUntil([&] { return WmState() == NormalState; }));
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(dpy_, native_, &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 500);
  EXPECT_EQ(hints.min_height, 250);
  ASSERT_EQ(Xdotool({"windowsize", std::to_string(native_), "300", "180"}), 0);
  // The manager answers the request with the least size, which the window then has.
  RECT s{}, r{};
  EXPECT_TRUE(PumpUntil([&] {
    s = ServerRect();
    GetWindowRect(h_, &r);
    return s.right - s.left != 550 && EqualRect(&s, &r);
  }));
  EXPECT_EQ(s.right - s.left, 500);
  EXPECT_EQ(s.bottom - s.top, 250);
}

TEST_F(X11ManagedWindowTest, DraggedByItsCaption) {
  ASSERT_TRUE(PumpUntil([&] { return WmState() == NormalState; }));
  ASSERT_EQ(Xdotool({"mousemove", "--sync", "400", "165", "mousedown", "1", "mousemove", "--sync",
                     "450", "200", "mousemove", "--sync", "480", "230", "mouseup", "1"}),
            0);
  RECT r;
  ASSERT_TRUE(PumpUntil([&] {
    RECT s = ServerRect();
    GetWindowRect(h_, &r);
    return EqualRect(&s, &r) && r.left == 280;
  }));
  EXPECT_EQ(r.top, 215);
}

TEST_F(X11ManagedWindowTest, MaximisedToTheManagersWorkArea) {
  ASSERT_TRUE(PumpUntil([&] { return WmState() == NormalState; }));
  MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
  GetMonitorInfoA(MonitorFromWindow(h_, MONITOR_DEFAULTTOPRIMARY), &mi);
  ShowWindow(h_, SW_MAXIMIZE);
  EXPECT_TRUE(PumpUntil([&] {
    RECT s = ServerRect();
    return EqualRect(&s, &mi.rcWork);
  }));
  ShowWindow(h_, SW_RESTORE);
  EXPECT_TRUE(PumpUntil([&] {
    RECT s = ServerRect();
    return s.left == 200 && s.top == 150 && s.right == 750 && s.bottom == 450;
  })) << ServerRect().left
      << "," << ServerRect().top << "," << ServerRect().right << "," << ServerRect().bottom;
}

TEST_F(X11ManagedWindowTest, MinimiseIconifiesAndRestoreMapsAgain) {
  ASSERT_TRUE(PumpUntil([&] { return WmState() == NormalState; }));
  SendMessageA(h_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(h_));
  ASSERT_TRUE(PumpUntil([&] { return WmState() == IconicState && MapState() == IsUnmapped; }));
  ShowWindow(h_, SW_RESTORE);
  // The manager's property changes reach the window after the server shows them: the window
  // may still be reading the iconic state the manager had a moment ago.
  EXPECT_TRUE(PumpUntil(
      [&] { return WmState() == NormalState && MapState() == IsViewable && !IsIconic(h_); }));
}

// Minimised and restored from outside (a taskbar asking the window manager): the window learns
// it as WM_SIZE with SIZE_MINIMIZED, and then as restored.
TEST_F(X11ManagedWindowTest, IconifiedAndRestoredByTheWindowManager) {
  ASSERT_TRUE(PumpUntil([&] { return WmState() == NormalState; }));
  AskWindowManager("WM_CHANGE_STATE", IconicState);
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(h_) != FALSE; }));
  bool minimised = false;
  for (const auto& m : probe_.log) {
    if (m.message == WM_SIZE && m.wParam == SIZE_MINIMIZED) minimised = true;
  }
  EXPECT_TRUE(minimised);
  AskWindowManager("_NET_ACTIVE_WINDOW", 2 /* from a pager */, CurrentTime);
  ASSERT_TRUE(PumpUntil([&] { return !IsIconic(h_); }));
  EXPECT_EQ(MapState(), IsViewable);
}

TEST_F(X11ManagedWindowTest, WindowManagerCloseComesAsScClose) {
  ASSERT_TRUE(PumpUntil([&] { return WmState() == NormalState; }));
  AskWindowManager("_NET_CLOSE_WINDOW", CurrentTime, 2);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(h_); }));
  bool sawClose = false;
  for (const auto& m : probe_.log) {
    if (m.message == WM_SYSCOMMAND && m.wParam == SC_CLOSE) sawClose = true;
  }
  EXPECT_TRUE(sawClose);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
  return RUN_ALL_TESTS();
}
