// Input on the headless display takes the path real input takes: hit-tested with WM_NCHITTEST,
// and the answer acted on (a caption drags, an edge sizes, a client point gets the click).
#include <gtest/gtest.h>

#include "tests/win32_window/probe_window.h"

namespace {

// Injects mouse, key and close input and checks where the window ends up or which messages its
// probe logged. Test points are client coordinates, which Screen turns into the screen coordinates
// that injection takes; Press and Drag build the gestures. Input is injected first and the message
// queue pumped afterwards, so results may be read only after the pump. The probe's client area
// covers the whole window, so caption and edges are zones inside it that the hit test tells apart.
// A hook on the probe adds the behaviour a test needs.
constexpr RECT kStart{100, 100, 400, 300};  // 300 x 200

// The move comes first so that the pointer is already at the spot when the button goes down.
// Nothing is pumped here; the caller does that.
void Press(POINT at) {
  StandinInjectMouse(StandinMouseAction::kMove, at.x, at.y);
  StandinInjectMouse(StandinMouseAction::kLeftDown, at.x, at.y);
}

// Moves in two steps, to half the distance and then to all of it. The end point is computed from
// the full distance, so the rounding of the half does not add up: {0, 25} goes by 12 and then to
// 25.
void Drag(POINT from, POINT by) {
  Press(from);
  StandinInjectMouse(StandinMouseAction::kMove, from.x + by.x / 2, from.y + by.y / 2);
  StandinInjectMouse(StandinMouseAction::kMove, from.x + by.x, from.y + by.y);
  StandinInjectMouse(StandinMouseAction::kLeftUp, from.x + by.x, from.y + by.y);
  PumpIdle();
}

// Holds only while the window stands at kStart and its client area begins at the window's corner:
// {100, 15} becomes {200, 115}.
POINT Screen(POINT client) {
  return POINT{kStart.left + client.x, kStart.top + client.y};
}

struct DragCase {
  const char* name;
  POINT press;  // client coordinates
  POINT by;
  // The window rectangle after the drag, in screen coordinates.
  RECT expected;
  friend std::ostream& operator<<(std::ostream& o, const DragCase& c) { return o << c.name; }
};

class DragTest : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragTest, HitTestResultDecidesWhatTheDragDoes) {
  const DragCase& c = GetParam();
  Probe probe;
  // Every case has this button in its caption, so a press at {100, 15} hits the caption and one at
  // {260, 15} the button.
  probe.button = RECT{240, 8, 280, 25};
  HWND h = CreateProbe(&probe, kStart, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_TRUE(h);
  PumpIdle();
  Drag(Screen(c.press), c.by);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, c.expected.left);
  EXPECT_EQ(r.top, c.expected.top);
  EXPECT_EQ(r.right, c.expected.right);
  EXPECT_EQ(r.bottom, c.expected.bottom);
  if (!EqualRect(&r, &kStart)) {
    // The client learns of it as from a real frame: a move-size loop, WM_MOVE and WM_SIZE.
    EXPECT_EQ(probe.Count(WM_ENTERSIZEMOVE), 1);
    EXPECT_EQ(probe.Count(WM_EXITSIZEMOVE), 1);
    RECT client;
    GetClientRect(h, &client);
    // The client area is as large as the window although the style has a caption and a sizing
    // frame. A moved window keeps 300 x 200.
    EXPECT_EQ(client.right, c.expected.right - c.expected.left);
    EXPECT_EQ(client.bottom, c.expected.bottom - c.expected.top);
  }
  DestroyWindow(h);
}

// An edge follows the drag on its own axis only: RightEdge ignores the 10 downwards and goes from
// 400 to 430. A corner moves two sides and leaves the opposite two. In LeftEdgeStopsAtMinimum the
// left side would reach 390, but stops at 368, which leaves a width of 32.
INSTANTIATE_TEST_SUITE_P(
    Zones, DragTest,
    ::testing::Values(
        DragCase{"Caption", {100, 15}, {50, 40}, {150, 140, 450, 340}},
        DragCase{"CaptionOffTheScreenEdge", {100, 15}, {-150, -120}, {-50, -20, 250, 180}},
        DragCase{"RightEdge", {297, 100}, {30, 10}, {100, 100, 430, 300}},
        DragCase{"BottomEdge", {150, 198}, {0, 25}, {100, 100, 400, 325}},
        DragCase{"BottomRightCorner", {298, 198}, {20, 30}, {100, 100, 420, 330}},
        DragCase{"TopLeftCorner", {2, 2}, {10, 20}, {110, 120, 400, 300}},
        DragCase{"TopEdgeGrows", {150, 1}, {0, -50}, {100, 50, 400, 300}},
        // The minimum tracking size stops the shrink; the right side stays put.
        DragCase{"LeftEdgeStopsAtMinimum", {2, 100}, {290, 0}, {368, 100, 400, 300}},
        DragCase{"ClientAreaDoesNotMove", {150, 100}, {50, 40}, {100, 100, 400, 300}},
        DragCase{"ButtonInCaptionDoesNotMove", {260, 15}, {50, 40}, {100, 100, 400, 300}}),
    [](const ::testing::TestParamInfo<DragCase>& i) { return std::string(i.param.name); });

// WS_POPUP brings no WS_THICKFRAME, so the press that widens the window in the RightEdge case does
// nothing here.
TEST(InputTest, EdgesOfAWindowWithoutSizingFrameDoNotSize) {
  Probe probe;
  HWND h = CreateProbe(&probe, kStart, WS_POPUP | WS_VISIBLE);
  ASSERT_TRUE(h);
  Drag(Screen({297, 100}), {30, 10});
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_TRUE(EqualRect(&r, &kStart));
  DestroyWindow(h);
}

TEST(InputTest, ButtonInCaptionGetsTheClickInClientCoordinates) {
  Probe probe;
  probe.button = RECT{240, 8, 280, 25};
  HWND h = CreateProbe(&probe, kStart, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Press(Screen({260, 15}));
  StandinInjectMouse(StandinMouseAction::kLeftUp, Screen({260, 15}).x, Screen({260, 15}).y);
  PumpIdle();
  ASSERT_EQ(probe.Count(WM_LBUTTONDOWN), 1);
  ASSERT_EQ(probe.Count(WM_LBUTTONUP), 1);
  // The button lies in the caption, yet the press must not arrive as a non-client message too;
  // that would start a drag and carry screen coordinates.
  EXPECT_EQ(probe.Count(WM_NCLBUTTONDOWN), 0);
  for (const auto& m : probe.log) {
    if (m.message != WM_LBUTTONDOWN) continue;
    EXPECT_EQ(GET_X_LPARAM(m.lParam), 260);
    EXPECT_EQ(GET_Y_LPARAM(m.lParam), 15);
    EXPECT_TRUE(m.wParam & MK_LBUTTON);
  }
  DestroyWindow(h);
}

struct DoubleClickCase {
  const char* name;
  bool classAsks;
  POINT at;  // client
  UINT expected;
  // The total over both presses, not per press.
  int count;  // of `expected`
  friend std::ostream& operator<<(std::ostream& o, const DoubleClickCase& c) { return o << c.name; }
};

class DoubleClickTest : public ::testing::TestWithParam<DoubleClickCase> {};

TEST_P(DoubleClickTest, SecondPressIsADoubleClickOnlyForClassesThatAsk) {
  const DoubleClickCase& c = GetParam();
  Probe probe;
  HWND h = CreateProbe(&probe, kStart, WS_OVERLAPPEDWINDOW | WS_VISIBLE, "probe", c.classAsks);
  POINT s = Screen(c.at);
  // Both presses hit the same point with nothing pumped between them, as a double click needs them
  // close in place and time.
  for (int i = 0; i < 2; ++i) {
    Press(s);
    StandinInjectMouse(StandinMouseAction::kLeftUp, s.x, s.y);
  }
  PumpIdle();
  EXPECT_EQ(probe.Count(c.expected), c.count);
  // Client and caption double clicks are added up, so one of the wrong kind is noticed as well.
  EXPECT_EQ(probe.Count(WM_LBUTTONDBLCLK) + probe.Count(WM_NCLBUTTONDBLCLK), c.classAsks ? 1 : 0);
  if (c.expected == WM_NCLBUTTONDBLCLK) {
    EXPECT_TRUE(IsZoomed(h));  // a double click on the caption maximises
  }
  DestroyWindow(h);
}

// A class that asks gets one plain press and then the double click, hence 1. One that does not ask
// gets two plain presses, hence 2.
INSTANTIATE_TEST_SUITE_P(
    Classes, DoubleClickTest,
    ::testing::Values(DoubleClickCase{"Client", true, {150, 100}, WM_LBUTTONDBLCLK, 1},
                      DoubleClickCase{"Caption", true, {150, 15}, WM_NCLBUTTONDBLCLK, 1},
                      DoubleClickCase{
                          "ClientWithoutDblClks", false, {150, 100}, WM_LBUTTONDOWN, 2}),
    [](const ::testing::TestParamInfo<DoubleClickCase>& i) { return std::string(i.param.name); });

TEST(InputTest, CaptureKeepsTheMouseWhenItLeavesTheWindow) {
  Probe probe;
  probe.hook = [](HWND h, UINT m, WPARAM, LPARAM, bool*) -> LRESULT {
    if (m == WM_LBUTTONDOWN) SetCapture(h);
    if (m == WM_LBUTTONUP) ReleaseCapture();
    return 0;
  };
  HWND h = CreateProbe(&probe, kStart, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Press(Screen({150, 100}));
  StandinInjectMouse(StandinMouseAction::kMove, 50, 60);  // left of and above the window
  StandinInjectMouse(StandinMouseAction::kLeftUp, 50, 60);
  StandinInjectMouse(StandinMouseAction::kMove, 40, 40);  // no capture now: nobody gets it
  PumpIdle();
  // Keeps the last move in the log. If the move to (40, 40) after the release were delivered, it
  // would replace the captured one with (-60, -60).
  ProbeMessage last{};
  for (const auto& m : probe.log) {
    if (m.message == WM_MOUSEMOVE) last = m;
  }
  // 50 - 100 = -50 and 60 - 100 = -40. The GET_ macros keep the sign; LOWORD would give 65486 for
  // -50.
  EXPECT_EQ(GET_X_LPARAM(last.lParam), -50);
  EXPECT_EQ(GET_Y_LPARAM(last.lParam), -40);
  EXPECT_EQ(probe.Count(WM_LBUTTONUP), 1);
  EXPECT_EQ(probe.Count(WM_CAPTURECHANGED), 1);
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(h);
}

TEST(InputTest, TrackedWindowHearsTheMouseLeave) {
  Probe probe;
  probe.hook = [](HWND h, UINT m, WPARAM, LPARAM, bool*) -> LRESULT {
    // A TME_LEAVE request is used up by the WM_MOUSELEAVE it causes, so each client move asks
    // again. The later move into the caption is no WM_MOUSEMOVE and does not renew it.
    if (m == WM_MOUSEMOVE) {
      TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, h, 0};
      TrackMouseEvent(&t);
    }
    return 0;
  };
  HWND h = CreateProbe(&probe, kStart, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  StandinInjectMouse(StandinMouseAction::kMove, 200, 200);
  PumpIdle();
  EXPECT_EQ(probe.Count(WM_MOUSELEAVE), 0);
  StandinInjectMouse(StandinMouseAction::kMove, 200, 115);  // into the caption: not client
  PumpIdle();
  EXPECT_EQ(probe.Count(WM_MOUSELEAVE), 1);
  DestroyWindow(h);
}

// Alt+F4 and the window manager's close button both come as SC_CLOSE, whose default is WM_CLOSE
// and then destruction.
TEST(InputTest, AltF4AndCloseRequestArriveAsScClose) {
  // Each way gets a fresh probe and window, since both ways end with the window destroyed.
  for (int way = 0; way < 2; ++way) {
    Probe probe;
    HWND h = CreateProbe(&probe, kStart, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    PumpIdle();
    if (way == 0) {
      // Alt goes down first and comes up last, so that F4 arrives while it is held.
      StandinInjectKey(VK_MENU, TRUE);
      StandinInjectKey(VK_F4, TRUE);
      StandinInjectKey(VK_F4, FALSE);
      StandinInjectKey(VK_MENU, FALSE);
    } else {
      StandinInjectCloseRequest(h);
    }
    PumpIdle();
    bool sawClose = false;
    for (const auto& m : probe.log) {
      if (m.message == WM_SYSCOMMAND && m.wParam == SC_CLOSE) sawClose = true;
    }
    EXPECT_TRUE(sawClose) << way;
    EXPECT_EQ(probe.Count(WM_CLOSE), 1) << way;
    EXPECT_FALSE(IsWindow(h)) << way;
  }
}

TEST(InputTest, ScCloseHandledByTheWindowKeepsIt) {
  Probe probe;
  probe.hook = [](HWND, UINT m, WPARAM w, LPARAM, bool* handled) -> LRESULT {
    if (m == WM_SYSCOMMAND && w == SC_CLOSE) {
      *handled = true;
      // Ends the loop below. As the hook also marks the message handled, the default that would
      // send WM_CLOSE does not run.
      PostQuitMessage(7);
    }
    return 0;
  };
  HWND h = CreateProbe(&probe, kStart, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  StandinInjectCloseRequest(h);
  // GetMessageA returns 0 for WM_QUIT and leaves the exit code in wParam. Without the hook's quit
  // message this loop would wait for good.
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(probe.Count(WM_CLOSE), 0);
  DestroyWindow(h);
}

}  // namespace
