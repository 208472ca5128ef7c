// The keyboard on the headless display, as a dialog takes it: Tab and Shift+Tab over the shown
// buttons and the link in reading order, the focus ring only after keyboard use, Enter, the
// space bar and Esc, and the keys that scroll the notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/uikit/skin_window.h"

namespace {

using uikit_test::Pump;
using uikit_test::SkinWindow;

void Key(UINT vk) {
  StandinInjectKey(vk, TRUE);
  StandinInjectKey(vk, FALSE);
  Pump();
}

void ShiftTab() {
  StandinInjectKey(VK_SHIFT, TRUE);
  Key(VK_TAB);
  StandinInjectKey(VK_SHIFT, FALSE);
  Pump();
}

class Keyboard : public uikit_test::OpenWindowTest {
 protected:
  std::string Focus() {
    CControlUI* f = w.pm.GetFocus();
    return f ? f->GetName().Str() : "";
  }
  // The pixels of the window as shown.
  StandinImage Shot() {
    StandinImage image;
    EXPECT_TRUE(StandinCaptureWindow(w.GetHWND(), &image));
    return image;
  }
};

struct TabCase {
  const char* panel;
  std::vector<std::string> order;
};

TEST_F(Keyboard, TabAndShiftTabVisitTheShownControlsInReadingOrder) {
  const TabCase cases[] = {
      {"component_init", {"minbtn", "closebtn", "no-update", "update1"}},
      {"component_download", {"minbtn", "closebtn"}},
      {"component_failed", {"minbtn", "closebtn", "download_installer1"}},
  };
  for (const TabCase& c : cases) {
    SCOPED_TRACE(c.panel);
    uikit_test::ShowPanel(w.pm, c.panel);
    w.pm.SetFocus(nullptr);
    Pump();
    std::vector<std::string> forwards, backwards;
    for (size_t i = 0; i < c.order.size() + 1; ++i) {
      Key(VK_TAB);
      forwards.push_back(Focus());
    }
    std::vector<std::string> expected = c.order;
    expected.push_back(c.order.front());  // round again
    EXPECT_EQ(forwards, expected);
    for (size_t i = 0; i < c.order.size(); ++i) {
      ShiftTab();
      backwards.push_back(Focus());
    }
    std::vector<std::string> reversed(c.order.rbegin(), c.order.rend());
    EXPECT_EQ(backwards, reversed);
  }
}

TEST_F(Keyboard, TheRingShowsOnlyAfterKeyboardUse) {
  CControlUI* button = C("no-update");
  const RECT rc = button->GetPos();
  // On the ring: inside the button's left edge, halfway down.
  const int x = rc.left + 3, y = (rc.top + rc.bottom) / 2;
  const uint32_t plain = Shot().At(x, y);
  // A click focuses the button as the system's do, but shows no ring.
  uikit_test::Click(uikit_test::ScreenCentre(w.GetHWND(), button));
  POINT away{10, 200};
  ClientToScreen(w.GetHWND(), &away);
  StandinInjectMouse(StandinMouseAction::kMove, away.x, away.y);
  Pump();
  EXPECT_EQ(Focus(), "no-update");
  EXPECT_EQ(Shot().At(x, y), plain);
  EXPECT_FALSE(w.pm.ShowsFocusCues());

  Key(VK_TAB);  // on to update1
  Key(VK_TAB);  // round to minbtn
  Key(VK_TAB);
  Key(VK_TAB);  // no-update again
  ASSERT_EQ(Focus(), "no-update");
  EXPECT_EQ(Shot().At(x, y), 0xFF2F6FDEu) << "the ring in the skin's focus colour";
  // A hidden control loses the focus and its ring.
  button->SetVisible(false);
  Pump();
  EXPECT_EQ(w.pm.GetFocus(), nullptr);
}

TEST_F(Keyboard, EnterSpaceAndEscPressWhatADialogPresses) {
  // No focus: Enter is the default button, Esc the close button.
  Key(VK_RETURN);
  EXPECT_EQ(w.Count("click", C("update1")), 1);
  Key(VK_ESCAPE);
  EXPECT_EQ(w.Count("click", C("closebtn")), 1);

  // Focused: Enter clicks the focused control, not the default.
  Key(VK_TAB);
  Key(VK_TAB);
  Key(VK_TAB);
  ASSERT_EQ(Focus(), "no-update");
  Key(VK_RETURN);
  EXPECT_EQ(w.Count("click", C("no-update")), 1);
  EXPECT_EQ(w.Count("click", C("update1")), 1);

  // The space bar holds the control down and clicks on release.
  StandinInjectKey(VK_SPACE, TRUE);
  Pump();
  EXPECT_TRUE(C("no-update")->GetState() & UISTATE_PUSHED);
  EXPECT_EQ(w.Count("click", C("no-update")), 1);
  StandinInjectKey(VK_SPACE, FALSE);
  Pump();
  EXPECT_FALSE(C("no-update")->GetState() & UISTATE_PUSHED);
  EXPECT_EQ(w.Count("click", C("no-update")), 2);

  // The link is pressed as a link.
  uikit_test::ShowPanel(w.pm, "component_failed");
  Pump();
  Key(VK_TAB);
  Key(VK_TAB);
  Key(VK_TAB);
  ASSERT_EQ(Focus(), "download_installer1");
  Key(VK_SPACE);
  Key(VK_RETURN);
  EXPECT_EQ(w.Count("link", C("download_installer1")), 2);
  EXPECT_EQ(w.Count("click", C("download_installer1")), 0);
}

TEST_F(Keyboard, ArrowsPagesHomeAndEndScrollTheNotes) {
  std::string notes;
  for (int i = 1; i <= 30; ++i) notes += (i > 1 ? "\n" : "") + std::to_string(i) + ". 优化";
  auto* log = static_cast<CTextUI*>(C("updateLog"));
  log->SetText(notes.c_str());
  Pump();
  const UIScrollState start = log->GetScroll();
  ASSERT_TRUE(start.Overflows());
  const int last = start.lines - start.shown;
  const int page = std::max(1, start.shown - 1);
  struct Step {
    UINT key;
    int first;
  };
  const Step steps[] = {
      {VK_UP, 0},    {VK_DOWN, 1},   {VK_DOWN, 2},    {VK_NEXT, 2 + page},
      {VK_PRIOR, 2}, {VK_END, last}, {VK_DOWN, last}, {VK_HOME, 0},
  };
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(log->GetScroll().first, s.first) << "after key " << s.key;
  }
  EXPECT_TRUE(w.notes.empty() || w.notes.back().type == "windowinit") << "no key clicked";
}

}  // namespace
