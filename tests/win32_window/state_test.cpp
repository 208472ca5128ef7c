// Window states: minimised, maximised (to the size WM_GETMINMAXINFO decides), restored, and
// the system commands that switch between them.
#include <gtest/gtest.h>

#include "tests/win32_window/probe_window.h"

namespace {

constexpr RECT kRect{100, 100, 650, 400};  // 550 x 300

class StateTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (IsWindow(h_)) DestroyWindow(h_);
    StandinSetHeadlessScreen(1920, 1080, nullptr);
  }
  HWND Make() {
    h_ = CreateProbe(&probe_, kRect, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    PumpIdle();
    probe_.Clear();
    return h_;
  }
  // A press at `from`, the mouse moved to `to` and released there.
  static void Drag(POINT from, POINT to) {
    StandinInjectMouse(StandinMouseAction::kMove, from.x, from.y);
    StandinInjectMouse(StandinMouseAction::kLeftDown, from.x, from.y);
    StandinInjectMouse(StandinMouseAction::kMove, to.x, to.y);
    StandinInjectMouse(StandinMouseAction::kLeftUp, to.x, to.y);
    PumpIdle();
  }
  std::vector<WPARAM> SizeKinds() const {
    std::vector<WPARAM> kinds;
    for (const auto& m : probe_.log) {
      if (m.message == WM_SIZE) kinds.push_back(m.wParam);
    }
    return kinds;
  }
  Probe probe_;
  HWND h_ = nullptr;
};

struct MaximiseCase {
  const char* name;
  RECT work;           // on a 1280 x 800 screen
  bool windowDecides;  // the window answers WM_GETMINMAXINFO as a skinned window does
  RECT expected;
  friend std::ostream& operator<<(std::ostream& o, const MaximiseCase& c) { return o << c.name; }
};

class MaximiseTest : public StateTest, public ::testing::WithParamInterface<MaximiseCase> {};

TEST_P(MaximiseTest, MinMaxInfoDecidesTheMaximisedRectangle) {
  const MaximiseCase& c = GetParam();
  StandinSetHeadlessScreen(1280, 800, &c.work);
  if (c.windowDecides) {
    probe_.hook = [](HWND h, UINT m, WPARAM, LPARAM l, bool*) -> LRESULT {
      if (m != WM_GETMINMAXINFO) return 0;
      // Maximised position at the work area's corner, size out to its right and bottom,
      // relative to the monitor.
      MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
      GetMonitorInfoA(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &mi);
      RECT work = mi.rcWork;
      OffsetRect(&work, -mi.rcMonitor.left, -mi.rcMonitor.top);
      auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
      mmi->ptMaxPosition = {work.left, work.top};
      mmi->ptMaxSize = {work.right, work.bottom};
      return 0;
    };
  }
  Make();
  SendMessageA(h_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(h_));
  // Asked for the maximised place, and again by the default handling of the placing.
  EXPECT_GE(probe_.Count(WM_GETMINMAXINFO), 1);
  RECT r;
  GetWindowRect(h_, &r);
  EXPECT_EQ(r.left, c.expected.left);
  EXPECT_EQ(r.top, c.expected.top);
  EXPECT_EQ(r.right, c.expected.right);
  EXPECT_EQ(r.bottom, c.expected.bottom);
  EXPECT_EQ(SizeKinds(), std::vector<WPARAM>{SIZE_MAXIMIZED});
  EXPECT_TRUE(GetWindowLongA(h_, GWL_STYLE) & WS_MAXIMIZE);

  SendMessageA(h_, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(h_));
  GetWindowRect(h_, &r);
  EXPECT_TRUE(EqualRect(&r, &kRect));
  EXPECT_EQ(SizeKinds(), (std::vector<WPARAM>{SIZE_MAXIMIZED, SIZE_RESTORED}));
}

INSTANTIATE_TEST_SUITE_P(
    WorkAreas, MaximiseTest,
    ::testing::Values(
        MaximiseCase{"DefaultFillsTheWorkArea", {0, 0, 1280, 760}, false, {0, 0, 1280, 760}},
        MaximiseCase{"DefaultBesideALeftPanel", {60, 0, 1280, 800}, false, {60, 0, 1280, 800}},
        MaximiseCase{"WindowFillsWorkAreaAtOrigin", {0, 0, 1280, 760}, true, {0, 0, 1280, 760}},
        // Size taken from the work area's right and bottom, not its width and height, so a
        // work area away from the origin gives a window that runs past the screen.
        MaximiseCase{"WindowUsesRightAndBottom", {60, 30, 1280, 800}, true, {60, 30, 1340, 830}}),
    [](const ::testing::TestParamInfo<MaximiseCase>& i) { return std::string(i.param.name); });

TEST_F(StateTest, MinimiseAndRestoreKeepTheRectangle) {
  Make();
  SendMessageA(h_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(h_));
  EXPECT_TRUE(IsWindowVisible(h_));
  EXPECT_TRUE(GetWindowLongA(h_, GWL_STYLE) & WS_MINIMIZE);
  EXPECT_EQ(WindowFromPoint(POINT{300, 200}), nullptr);  // nothing on the screen there now
  EXPECT_EQ(SizeKinds(), std::vector<WPARAM>{SIZE_MINIMIZED});
  SendMessageA(h_, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(h_));
  EXPECT_EQ(WindowFromPoint(POINT{300, 200}), h_);
  RECT r;
  GetWindowRect(h_, &r);
  EXPECT_TRUE(EqualRect(&r, &kRect));
  EXPECT_EQ(SizeKinds(), (std::vector<WPARAM>{SIZE_MINIMIZED, SIZE_RESTORED}));
}

TEST_F(StateTest, RestoringAMinimisedMaximisedWindowGivesItBackMaximised) {
  Make();
  ShowWindow(h_, SW_MAXIMIZE);
  ShowWindow(h_, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h_));
  EXPECT_FALSE(IsZoomed(h_));
  ShowWindow(h_, SW_RESTORE);
  EXPECT_TRUE(IsZoomed(h_));
  ShowWindow(h_, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(h_));
  RECT r;
  GetWindowRect(h_, &r);
  EXPECT_TRUE(EqualRect(&r, &kRect));
}

TEST_F(StateTest, MaximisedWindowIsNotDraggedByItsCaption) {
  Make();
  ShowWindow(h_, SW_MAXIMIZE);
  RECT before, after;
  GetWindowRect(h_, &before);
  Drag({300, 10}, {400, 100});
  GetWindowRect(h_, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
}

// The least size a window gives in WM_GETMINMAXINFO holds for placing it and for sizing it at
// an edge; a popup without a sizing frame is placed as asked.
TEST_F(StateTest, LeastSizeHoldsForPlacingAndSizing) {
  probe_.hook = [](HWND, UINT m, WPARAM, LPARAM l, bool*) -> LRESULT {
    if (m == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = {550, 300};
    return 0;
  };
  Make();
  RECT r;
  SetWindowPos(h_, nullptr, 100, 100, 300, 180, SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(h_, &r);
  EXPECT_EQ(r.right - r.left, 550);
  EXPECT_EQ(r.bottom - r.top, 300);
  SetWindowPos(h_, nullptr, 100, 100, 700, 400, SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(h_, &r);
  EXPECT_EQ(r.right - r.left, 700) << "larger sizes are given as asked";

  // Dragging the bottom-right corner far up and left stops at the least size.
  Drag({798, 498}, {200, 150});
  GetWindowRect(h_, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right - r.left, 550);
  EXPECT_EQ(r.bottom - r.top, 300);

  Probe popup;
  popup.hook = probe_.hook;
  HWND p = CreateProbe(&popup, kRect, WS_POPUP | WS_VISIBLE);
  SetWindowPos(p, nullptr, 0, 0, 300, 180, SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(p, &r);
  EXPECT_EQ(r.right - r.left, 300);
  DestroyWindow(p);
}

TEST_F(StateTest, HideAndShow) {
  Make();
  EXPECT_TRUE(ShowWindow(h_, SW_HIDE));  // it was visible
  EXPECT_FALSE(IsWindowVisible(h_));
  EXPECT_FALSE(GetWindowLongA(h_, GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(ShowWindow(h_, SW_SHOWNORMAL));
  EXPECT_TRUE(IsWindowVisible(h_));
}

// System commands a window answers itself are not carried out.
TEST_F(StateTest, HandledSystemCommandIsNotCarriedOut) {
  probe_.hook = [](HWND, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
    *handled = m == WM_SYSCOMMAND;
    return 0;
  };
  Make();
  for (WPARAM cmd : {SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE}) SendMessageA(h_, WM_SYSCOMMAND, cmd, 0);
  EXPECT_FALSE(IsIconic(h_));
  EXPECT_FALSE(IsZoomed(h_));
  EXPECT_TRUE(IsWindow(h_));
}

TEST_F(StateTest, MoveWindowAndCoordinateConversion) {
  Make();
  ASSERT_TRUE(MoveWindow(h_, 30, 40, 200, 100, TRUE));
  RECT r;
  GetWindowRect(h_, &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.bottom, 140);
  GetClientRect(h_, &r);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 100);
  POINT p{35, 50};
  ScreenToClient(h_, &p);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 10);
  ClientToScreen(h_, &p);
  EXPECT_EQ(p.x, 35);
  for (const auto& m : probe_.log) {
    if (m.message == WM_MOVE) {
      EXPECT_EQ(m.lParam, MAKELPARAM(30, 40));
    }
  }
  EXPECT_EQ(probe_.Count(WM_MOVE), 1);
  EXPECT_EQ(probe_.Count(WM_SIZE), 1);
}

TEST(MonitorTest, OneMonitorWithItsWorkArea) {
  RECT work{0, 0, 1280, 770};
  StandinSetHeadlessScreen(1280, 800, &work);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 800);
  HMONITOR m = MonitorFromPoint(POINT{5, 5}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 5}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 5}, MONITOR_DEFAULTTOPRIMARY), m);
  MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
  ASSERT_TRUE(GetMonitorInfoA(m, &mi));
  EXPECT_EQ(mi.rcMonitor.right, 1280);
  EXPECT_EQ(mi.rcWork.bottom, 770);
  EXPECT_TRUE(mi.dwFlags & MONITORINFOF_PRIMARY);
  mi.cbSize = 4;
  EXPECT_FALSE(GetMonitorInfoA(m, &mi));
  EXPECT_EQ(StandinGetDisplayKind(), StandinDisplayKind::kHeadless);
  StandinSetHeadlessScreen(1920, 1080, nullptr);
}

}  // namespace
