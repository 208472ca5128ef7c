// Input on the headless display, injected as a person's mouse would give it: clicks, links,
// hot and pushed states as painted, and the inspection trace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/uikit/skin_window.h"

namespace {

using uikit_test::Click;
using uikit_test::Pump;
using uikit_test::ScreenCentre;
using uikit_test::SkinWindow;

class HeadlessWindow : public uikit_test::OpenWindowTest {
 protected:
  // A pixel of the window as shown, at client coordinates.
  uint32_t Pixel(int x, int y) {
    StandinImage image;
    EXPECT_TRUE(StandinCaptureWindow(w.GetHWND(), &image));
    if (x >= image.width || y >= image.height) return 0;
    return image.At(x, y);
  }
};

TEST_F(HeadlessWindow, WindowInitOnceAfterTheFirstPaint) {
  ASSERT_FALSE(w.notes.empty());
  EXPECT_EQ(w.notes.front().type, "windowinit");
  EXPECT_EQ(w.Count("windowinit", w.pm.GetRoot()), 1);
  InvalidateRect(w.GetHWND(), nullptr, FALSE);
  Pump();
  EXPECT_EQ(w.Count("windowinit", w.pm.GetRoot()), 1);
}

TEST_F(HeadlessWindow, ClickComesFromTheControlUnderTheMouse) {
  for (const char* id : {"closebtn", "minbtn", "update1", "no-update"}) {
    SCOPED_TRACE(id);
    size_t before = w.notes.size();
    Click(ScreenCentre(w.GetHWND(), C(id)));
    ASSERT_EQ(w.notes.size(), before + 1);
    EXPECT_EQ(w.notes.back().type, "click");
    EXPECT_EQ(w.notes.back().sender, C(id));
  }
}

TEST_F(HeadlessWindow, TextsAndBackgroundDoNotClick) {
  size_t before = w.notes.size();
  Click(ScreenCentre(w.GetHWND(), C("updateLabel")));
  Click(ScreenCentre(w.GetHWND(), C("updateLog")));
  POINT title{20, 20};
  ClientToScreen(w.GetHWND(), &title);
  Click(title);
  EXPECT_EQ(w.notes.size(), before);
}

TEST_F(HeadlessWindow, HiddenButtonsTakeNoClicks) {
  // With both offered buttons hidden (update2 is hidden in the skin) their row is empty.
  POINT where = ScreenCentre(w.GetHWND(), C("update1"));
  C("update1")->SetVisible(false);
  C("no-update")->SetVisible(false);
  Pump();
  size_t before = w.notes.size();
  Click(where);
  EXPECT_EQ(w.notes.size(), before);
}

TEST_F(HeadlessWindow, LinkSendsLink) {
  uikit_test::ShowPanel(w.pm, "component_failed");
  Pump();
  CControlUI* link = C("download_installer1");
  ASSERT_TRUE(link->IsShown());
  Click(ScreenCentre(w.GetHWND(), link));
  ASSERT_FALSE(w.notes.empty());
  EXPECT_EQ(w.notes.back().type, "link");
  EXPECT_EQ(w.notes.back().sender, link);
  EXPECT_EQ(w.Count("click", link), 0);
}

TEST_F(HeadlessWindow, HotAndPushedStatesArePainted) {
  CControlUI* button = C("update1");
  RECT rc = button->GetPos();
  // Left of the centred caption, clear of the rounded corners.
  const int px = rc.left + 5, py = (rc.top + rc.bottom) / 2;
  const uint32_t normal = Pixel(px, py);
  EXPECT_EQ(normal, 0xFF2F6FDEu);

  POINT centre = ScreenCentre(w.GetHWND(), button);
  StandinInjectMouse(StandinMouseAction::kMove, centre.x, centre.y);
  Pump();
  EXPECT_TRUE(button->GetState() & UISTATE_HOT);
  EXPECT_EQ(Pixel(px, py), 0xFF2862CBu);

  StandinInjectMouse(StandinMouseAction::kLeftDown, centre.x, centre.y);
  Pump();
  EXPECT_TRUE(button->GetState() & UISTATE_PUSHED);
  EXPECT_EQ(Pixel(px, py), 0xFF1E4FA8u);

  // Released elsewhere: no click, and the button is back to normal.
  POINT away{centre.x, centre.y - 120};
  StandinInjectMouse(StandinMouseAction::kMove, away.x, away.y);
  StandinInjectMouse(StandinMouseAction::kLeftUp, away.x, away.y);
  Pump();
  EXPECT_EQ(w.Count("click", button), 0);
  EXPECT_FALSE(button->GetState() & (UISTATE_HOT | UISTATE_PUSHED));
  EXPECT_EQ(Pixel(px, py), normal);
}

// Held down, a button looks pressed only while the pointer is over it, and nothing else
// lights up meanwhile; released back over it, it clicks.
TEST_F(HeadlessWindow, AHeldButtonLooksPressedOnlyUnderThePointer) {
  CControlUI* button = C("update1");
  const RECT rc = button->GetPos();
  const int px = rc.left + 5, py = (rc.top + rc.bottom) / 2;
  const POINT centre = ScreenCentre(w.GetHWND(), button);
  const POINT other = ScreenCentre(w.GetHWND(), C("no-update"));
  StandinInjectMouse(StandinMouseAction::kMove, centre.x, centre.y);
  StandinInjectMouse(StandinMouseAction::kLeftDown, centre.x, centre.y);
  Pump();
  EXPECT_EQ(Pixel(px, py), 0xFF1E4FA8u) << "pressed";
  StandinInjectMouse(StandinMouseAction::kMove, other.x, other.y);
  Pump();
  EXPECT_EQ(Pixel(px, py), 0xFF2F6FDEu) << "raised while the pointer is away";
  EXPECT_FALSE(C("no-update")->GetState() & UISTATE_HOT) << "nothing else lights up";
  StandinInjectMouse(StandinMouseAction::kMove, centre.x, centre.y);
  Pump();
  EXPECT_EQ(Pixel(px, py), 0xFF1E4FA8u) << "pressed again";
  StandinInjectMouse(StandinMouseAction::kLeftUp, centre.x, centre.y);
  Pump();
  EXPECT_EQ(w.Count("click", button), 1);
}

// The link acts on its text only, not on the room around it.
TEST_F(HeadlessWindow, TheLinksActiveAreaIsItsText) {
  uikit_test::ShowPanel(w.pm, "component_failed");
  Pump();
  CControlUI* link = C("download_installer1");
  const RECT box = link->GetPos(), text = link->ActiveRect();
  EXPECT_GT(text.right - text.left, 40);
  EXPECT_LT(text.right - text.left, box.right - box.left - 20) << "narrower than the control";
  EXPECT_NEAR((text.left + text.right) / 2, (box.left + box.right) / 2, 1) << "centred";
  POINT beside{box.left + 3, (box.top + box.bottom) / 2};
  ClientToScreen(w.GetHWND(), &beside);
  Click(beside);
  EXPECT_EQ(w.Count("link", link), 0) << "beside the text";
  EXPECT_EQ(w.pm.FindControl(POINT{box.left + 3, (box.top + box.bottom) / 2}), link)
      << "it is still the control there";
  Click(ScreenCentre(w.GetHWND(), link));
  EXPECT_EQ(w.Count("link", link), 1);
}

// A change of scale lays the window out anew at the new DPI, in the rectangle the system
// suggests.
TEST_F(HeadlessWindow, DpiChangeScalesTheLayoutAndTakesTheSuggestedRectangle) {
  EXPECT_EQ(w.pm.GetDpi(), 96);
  const RECT before = C("update1")->GetPos();
  RECT suggested{40, 30, 40 + 1100, 30 + 600};
  SendMessageA(w.GetHWND(), WM_DPICHANGED, MAKEWPARAM(192, 192),
               reinterpret_cast<LPARAM>(&suggested));
  Pump();
  RECT now;
  GetWindowRect(w.GetHWND(), &now);
  EXPECT_TRUE(EqualRect(&now, &suggested));
  EXPECT_EQ(w.pm.GetDpi(), 192);
  const RECT after = C("update1")->GetPos();
  EXPECT_EQ(after.right - after.left, 2 * (before.right - before.left));
  EXPECT_EQ(after.bottom - after.top, 2 * (before.bottom - before.top));
  EXPECT_EQ(w.pm.GetFont(2).size, 36);
  EXPECT_EQ(w.pm.GetMinSize().cx, 1100);
  EXPECT_EQ(w.pm.GetCaptionRect().bottom, 80);
}

TEST_F(HeadlessWindow, FindControlByPointOnTheWindow) {
  for (const char* id : {"closebtn", "minbtn", "update1", "no-update", "updateLog"}) {
    RECT rc = C(id)->GetPos();
    EXPECT_EQ(w.pm.FindControl(POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}), C(id))
        << id;
  }
  CControlUI* title = w.pm.FindControl(POINT{20, 20});
  ASSERT_NE(title, nullptr);
  EXPECT_STREQ(title->GetClass(), "Control") << "the title text drags the window";
}

// Options: a grouped one stays selected and deselects the others of its group; a lone one
// toggles. Each click is a "click" as for buttons.
TEST(Options, GroupsExcludeEachOtherAndALoneOptionToggles) {
  SkinWindow w;
  w.layout = R"(<Window><HorizontalLayout>
      <Option name="a" group="g" selected="true"/><Option name="b" group="g"/><Option name="lone"/></HorizontalLayout></Window>)";
  ASSERT_TRUE(w.Open());
  auto* a = dynamic_cast<COptionUI*>(w.pm.FindControl("a"));
  auto* b = dynamic_cast<COptionUI*>(w.pm.FindControl("b"));
  auto* lone = dynamic_cast<COptionUI*>(w.pm.FindControl("lone"));
  ASSERT_TRUE(a && b && lone);
  struct Step {
    COptionUI* click;
    bool a, b, lone;
  } steps[] = {{b, false, true, false},
               {b, false, true, false},
               {a, true, false, false},
               {lone, true, false, true},
               {lone, true, false, false}};
  for (const Step& s : steps) {
    Click(ScreenCentre(w.GetHWND(), s.click));
    EXPECT_EQ(w.notes.back().type, "click");
    EXPECT_EQ(w.notes.back().sender, s.click);
    EXPECT_EQ(a->IsSelected(), s.a);
    EXPECT_EQ(b->IsSelected(), s.b);
    EXPECT_EQ(lone->IsSelected(), s.lone);
  }
  DestroyWindow(w.GetHWND());
  Pump();
}

// The trace that end-to-end tests read: one line for the window, one per named control and per
// change, with screen rectangles.
class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/uikit-trace-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    path = tmpl;
    setenv("UIKIT_TRACE", path.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("UIKIT_TRACE");
    unlink(path.c_str());
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int CountContaining(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  std::string path;
};

TEST_F(Trace, ReportsTheWindowAndEachChangeOfANamedControl) {
  SkinWindow w;
  ASSERT_TRUE(w.Open(200, 150));
  auto lines = Lines();
  EXPECT_EQ(CountContaining(
                lines, R"("window":"UikitTestWindow","rect":[200,150,550,300],"visible":true)"),
            1)
      << lines.size();
  // Client and window coincide for a popup: the button's rectangle is offset by the window's.
  RECT rc = w.pm.FindControl("update1")->GetPos();
  std::string update1 = R"("name":"update1","class":"Button","visible":true,"rect":[)" +
                        std::to_string(200 + rc.left) + "," + std::to_string(150 + rc.top) + "," +
                        std::to_string(rc.right - rc.left) + "," +
                        std::to_string(rc.bottom - rc.top) + R"(],"text":"立即升级"})";
  EXPECT_EQ(CountContaining(lines, update1), 1);
  EXPECT_EQ(CountContaining(lines, R"("name":"update2","class":"Button","visible":false)"), 1);
  for (const auto& c : uikit_test::ProgramControls()) {
    EXPECT_EQ(CountContaining(lines, std::string("\"name\":\"") + c.id + "\""), 1) << c.id;
  }

  // A change from another thread shows up once the window's thread has painted it.
  std::thread([&] { w.pm.FindControl("updateLabel")->SetText("请升级至最新版本!"); }).join();
  Pump();
  lines = Lines();
  EXPECT_EQ(CountContaining(lines, R"("name":"updateLabel")"), 2);
  EXPECT_EQ(CountContaining(lines, R"("text":"请升级至最新版本!")"), 1);
  // Quotes and line breaks stay one JSON line.
  w.pm.FindControl("updateLog")->SetText("a \"b\"\nc\\");
  Pump();
  EXPECT_EQ(CountContaining(Lines(), R"("text":"a \"b\"\nc\\")"), 1);

  SetWindowPos(w.GetHWND(), nullptr, 260, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  Pump();
  lines = Lines();
  EXPECT_EQ(CountContaining(lines, R"("rect":[260,170,550,300])"), 1);
  EXPECT_EQ(CountContaining(lines, R"("name":"update1")"), 2)
      << "a move moves every control on the screen";
  DestroyWindow(w.GetHWND());
  Pump();
}

}  // namespace
