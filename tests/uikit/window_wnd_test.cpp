// CWindowWnd on the headless display: its life from WM_CREATE to OnFinalMessage, centring on
// the work area, the message loop, and the instance path the program builds its resource path
// on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/uikit/skin_window.h"

namespace {

// Takes windows built on CWindowWnd through creation, messages, centring and destruction on the
// headless display. LifeWindow logs each message before handing it to the base class, and keeps
// the handle it sees during WM_CREATE and again in OnFinalMessage, so a test can compare both
// after the event. The tests destroy their windows and then pump before they go on. The centring
// test changes the screen that all windows share and sets it again at its end.
class LifeWindow : public CWindowWnd {
 public:
  LPCSTR GetWindowClassName() const override { return "UikitLifeWindow"; }
  UINT GetClassStyle() const override { return CS_DBLCLKS; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    seen.push_back(msg);
    if (msg == WM_CREATE) handleDuringCreate = GetHWND();
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
  }
  void OnFinalMessage(HWND hwnd) override {
    finalHwnd = hwnd;
    handleAtFinal = GetHWND();
    ++finals;
  }
  std::vector<UINT> seen;
  HWND handleDuringCreate = nullptr;
  HWND finalHwnd = nullptr;
  // Starts as a non-null dummy, so the null the test expects can only have been stored by
  // OnFinalMessage.
  HWND handleAtFinal = reinterpret_cast<HWND>(1);
  int finals = 0;
};

TEST(WindowLife, CreateSeesWmCreateAndDestroyEndsInOnFinalMessage) {
  LifeWindow w;
  HWND hwnd = w.Create(nullptr, "life", WS_POPUP, 0, 10, 10, 200, 100);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(static_cast<HWND>(w), hwnd);
  EXPECT_EQ(w.handleDuringCreate, hwnd) << "the object knows its handle inside WM_CREATE";
  char cls[64] = {};
  GetClassNameA(hwnd, cls, sizeof cls);
  EXPECT_STREQ(cls, "UikitLifeWindow");
  EXPECT_EQ(w.SendMessageA(WM_NULL), 0);

  // A second window of the same class registers nothing twice.
  LifeWindow other;
  ASSERT_NE(other.Create(nullptr, "other", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  DestroyWindow(other);

  // Destroying `other` must not be counted on `w`, although both share a window class.
  EXPECT_EQ(w.finals, 0);
  DestroyWindow(hwnd);
  uikit_test::Pump();
  EXPECT_EQ(w.finals, 1);
  EXPECT_EQ(w.finalHwnd, hwnd);
  EXPECT_EQ(w.handleAtFinal, nullptr) << "the handle is gone by the final message";
  EXPECT_EQ(w.seen.back(), static_cast<UINT>(WM_NCDESTROY));
}

TEST(MessageLoop, EndsAtTheQuitMessage) {
  LifeWindow w;
  ASSERT_NE(w.Create(nullptr, "loop", WS_POPUP | WS_VISIBLE, 0, 0, 0, 50, 50), nullptr);
  w.PostMessageA(WM_NULL);
  // Posted before the loop starts: the loop must still dispatch the WM_NULL queued ahead of it and
  // then return. Quitting doesn't destroy the window, so that follows separately.
  PostQuitMessage(0);
  CPaintManagerUI::MessageLoop();  // returns, or the test hangs
  DestroyWindow(w);
  uikit_test::Pump();
}

struct CentreCase {
  RECT work;
  int x, y;
};

TEST(CenterWindow, CentresOnTheWorkArea) {
  const CentreCase cases[] = {
      {{0, 0, 1920, 1080}, (1920 - 550) / 2, (1080 - 300) / 2},
      {{0, 40, 1280, 800}, (1280 - 550) / 2, 40 + (760 - 300) / 2},  // a panel along the top
      {{100, 0, 1280, 760}, 100 + (1180 - 550) / 2, (760 - 300) / 2},
      {{0, 0, 500, 250}, 0, 0},  // too small: the top-left corner stays on the work area
  };
  for (const auto& c : cases) {
    // The screen is at least 1280 by 800, so a small work area differs from it. In the 500 by 250
    // case, centring on the screen would give 365, 250 instead of the expected 0, 0.
    RECT screen{0, 0, std::max<LONG>(c.work.right, 1280), std::max<LONG>(c.work.bottom, 800)};
    ASSERT_TRUE(StandinSetHeadlessScreen(screen.right, screen.bottom, &c.work));
    LifeWindow w;
    ASSERT_NE(w.Create(nullptr, "centre", WS_POPUP, 0, 0, 0, 550, 300), nullptr);
    w.CenterWindow();
    RECT rc;
    GetWindowRect(w, &rc);
    EXPECT_EQ(rc.left, c.x) << c.work.left << "," << c.work.top << "," << c.work.right << ","
                            << c.work.bottom;
    EXPECT_EQ(rc.top, c.y);
    // Centring may move the window but not resize it.
    EXPECT_EQ(rc.right - rc.left, 550);
    DestroyWindow(w);
    uikit_test::Pump();
  }
  StandinSetHeadlessScreen(1920, 1080, nullptr);
}

TEST(InstancePath, IsTheExecutablesDirectoryEndingInABackslash) {
  // readlink writes no terminating zero; the cleared buffer and the byte held back supply it.
  char exe[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string dir(exe);
  // Keeps the last slash, so /opt/app/test becomes /opt/app/ and then, with the separators turned,
  // \opt\app\.
  dir = dir.substr(0, dir.rfind('/') + 1);
  for (char& c : dir) c = c == '/' ? '\\' : c;
  EXPECT_EQ(CPaintManagerUI::GetInstancePath().Str(), dir);
}

}  // namespace
