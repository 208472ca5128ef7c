// A window showing the skin, as the program makes its own, for the tests on the headless
// display: it records every notification it gets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/uikit/uikit_test_support.h"

namespace uikit_test {

void Pump();

struct Note {
  std::string type;
  CControlUI* sender;
};

class SkinWindow : public CWindowWnd, public INotifyUI {
 public:
  // Posted by another thread to end the window thread's message loop.
  static constexpr UINT kQuitRequest = WM_USER + 1;

  LPCSTR GetWindowClassName() const override { return "UikitTestWindow"; }

  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_CREATE) {
      pm.Init(m_hWnd);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(layout.c_str(), 0u, nullptr, &pm);
      if (!root) return -1;
      pm.AttachDialog(root);
      pm.AddNotifier(this);
      return 0;
    }
    if (msg == kQuitRequest) {
      PostQuitMessage(0);
      return 0;
    }
    LRESULT result = 0;
    if (pm.MessageHandler(msg, wParam, lParam, result)) return result;
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
  }

  void Notify(TNotifyUI& msg) override { notes.push_back({msg.sType.Str(), msg.pSender}); }

  // Opens the window at a known place and waits for its first paint.
  bool Open(int x = 100, int y = 100) {
    UseBuiltSkin();
    if (!Create(nullptr, "UikitTest", WS_POPUP | WS_VISIBLE, 0, x, y, 550, 300)) return false;
    Pump();
    return true;
  }

  int Count(const std::string& type, CControlUI* sender) const {
    int n = 0;
    for (const Note& note : notes) n += note.type == type && note.sender == sender;
    return n;
  }

  // The layout: a file of the resource archive, or the layout text itself.
  std::string layout = "skin.xml";
  CPaintManagerUI pm;
  std::vector<Note> notes;
};

// Delivers what is queued for this thread, paints included.
inline void Pump() {
  MSG msg;
  for (int i = 0; i < 100000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The centre of a control in screen coordinates.
inline POINT ScreenCentre(HWND hwnd, CControlUI* control) {
  RECT rc = control->GetPos();
  POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ClientToScreen(hwnd, &pt);
  return pt;
}

inline void Click(POINT pt) {
  StandinInjectMouse(StandinMouseAction::kMove, pt.x, pt.y);
  StandinInjectMouse(StandinMouseAction::kLeftDown, pt.x, pt.y);
  StandinInjectMouse(StandinMouseAction::kLeftUp, pt.x, pt.y);
  Pump();
}

// A test with the skin's window open on the headless display.
class OpenWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(w.Open()) << "the window could not be created"; }
  void TearDown() override {
    if (w.GetHWND()) DestroyWindow(w.GetHWND());
    Pump();
  }
  CControlUI* C(const char* id) { return w.pm.FindControl(id); }
  SkinWindow w;
};

}  // namespace uikit_test
