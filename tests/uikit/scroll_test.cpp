// Release notes longer than their box, on the headless display: whole lines only, the wheel and
// the thin bar scroll them; and the keys and the minimum size a person meets in the same window.
#include <gtest/gtest.h>

#include <string>

#include "platform/uikit/cairo_painter.h"
#include "tests/uikit/skin_window.h"

namespace {

using uikit_test::Click;
using uikit_test::Pump;
using uikit_test::ScreenCentre;
using uikit_test::SkinWindow;

// Thirty numbered lines, as long release notes come in the manifest.
std::string LongNotes(int lines = 30) {
  std::string notes;
  for (int i = 1; i <= lines; ++i) {
    // The separator goes in front of every note but the first, so the text doesn't end in a
    // newline and the tests can expect as many lines as notes.
    if (i > 1) notes += "\n";
    notes += std::to_string(i) + ". 优化了直播推流的稳定性";
  }
  return notes;
}

// Opens the skin's window with thirty notes in the release notes control. The helpers take or work
// out screen coordinates, inject input and pump before they return, so a test can read the scroll
// state straight after a call.
class Notes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(w.Open()) << "the window could not be created";
    notes = static_cast<CTextUI*>(w.pm.FindControl("updateLog"));
    ASSERT_TRUE(notes->IsScrolling()) << "the skin's release notes do not scroll";
    notes->SetText(LongNotes().c_str());
    Pump();
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when there may be no window to destroy.
    if (w.GetHWND()) DestroyWindow(w.GetHWND());
    // Messages still queued belong to the thread, not the window, and would otherwise be met by
    // the next test.
    Pump();
  }
  // Control rectangles are in client coordinates, while injected mouse input takes screen
  // coordinates.
  POINT Screen(int x, int y) {
    POINT pt{x, y};
    ClientToScreen(w.GetHWND(), &pt);
    return pt;
  }
  // All notches are injected over the centre of the notes before a single Pump, so a large count
  // arrives as one burst.
  void Wheel(StandinMouseAction notch, int times = 1) {
    POINT at = ScreenCentre(w.GetHWND(), notes);
    for (int i = 0; i < times; ++i) StandinInjectMouse(notch, at.x, at.y);
    Pump();
  }
  // The first move puts the pointer on the thumb before the press, and the button stays down
  // during the second move, which makes it a drag.
  void Drag(POINT from, POINT to) {
    StandinInjectMouse(StandinMouseAction::kMove, from.x, from.y);
    StandinInjectMouse(StandinMouseAction::kLeftDown, from.x, from.y);
    StandinInjectMouse(StandinMouseAction::kMove, to.x, to.y);
    StandinInjectMouse(StandinMouseAction::kLeftUp, to.x, to.y);
    Pump();
  }
  int Last() { return notes->GetScroll().lines - notes->GetScroll().shown; }

  SkinWindow w;
  CTextUI* notes = nullptr;
};

TEST_F(Notes, LongNotesShowWholeLinesFromTheTopWithABar) {
  UIScrollState s = notes->GetScroll();
  EXPECT_EQ(s.lines, 30);
  // Only bounds here, because the number depends on the font's line height; the exact figure is
  // checked below.
  EXPECT_GE(s.shown, 3);
  EXPECT_LT(s.shown, 30);
  EXPECT_EQ(s.first, 0);

  // Below the last whole line the box shows its own background: no part of a further line.
  RECT box = notes->GetPos();
  RECT text = box;
  text.left += 12, text.top += 8, text.right -= 12, text.bottom -= 8;  // the skin's textpadding
  // This painter only measures. It gets the same width, font and word breaking as the notes, so
  // its line height can stand for theirs.
  CairoPainter measure(8, 8);
  const int lineHeight = measure
                             .MeasureText(text.right - text.left, LongNotes().c_str(),
                                          w.pm.GetFont(3), DT_UI_WORDBREAK)
                             .lineHeight;
  ASSERT_GT(lineHeight, 0);
  // The division drops the remainder: 150 pixels of room with 20-pixel lines must show 7 lines and
  // leave 10 pixels empty.
  EXPECT_EQ(s.shown, (text.bottom - text.top) / lineHeight) << "room for a whole line is unused";
  RECT thumb = notes->ScrollThumb();
  ASSERT_LT(thumb.top, thumb.bottom) << "no scroll bar on overflowing notes";
  EXPECT_GE(thumb.left, text.right) << "the bar covers the text";

  StandinImage image;
  ASSERT_TRUE(StandinCaptureWindow(w.GetHWND(), &image));
  // Sampled two pixels above the box's lower edge, inside the 8-pixel bottom padding, where no
  // text may reach.
  const uint32_t background = image.At(text.left, box.bottom - 2);
  int inkBelow = 0, inkAbove = 0;
  // Runs to the bottom of the box, not of the text area, so that a line spilling into the padding
  // is counted too.
  for (int y = text.top; y < box.bottom; ++y) {
    for (int x = text.left; x < text.right; ++x) {
      bool ink = image.At(x, y) != background;
      (y >= text.top + s.shown * lineHeight ? inkBelow : inkAbove) += ink;
    }
  }
  EXPECT_GT(inkAbove, 0) << "no notes painted";
  EXPECT_EQ(inkBelow, 0) << "a line is cut at the bottom of the notes";
}

TEST_F(Notes, WheelScrollsThreeLinesANotchAndStopsAtBothEnds) {
  Wheel(StandinMouseAction::kWheelDown);
  EXPECT_EQ(notes->GetScroll().first, 3);
  // Twenty notches ask for 60 lines, more than the notes have, so the position must be held at the
  // end.
  Wheel(StandinMouseAction::kWheelDown, 20);
  EXPECT_EQ(notes->GetScroll().first, Last()) << "the end shows the last line last";
  // One notch back must move at once. If the excess of the burst were kept, the view would still
  // sit at the end here.
  Wheel(StandinMouseAction::kWheelUp);
  EXPECT_EQ(notes->GetScroll().first, Last() - 3);
  Wheel(StandinMouseAction::kWheelUp, 20);
  EXPECT_EQ(notes->GetScroll().first, 0);
}

TEST_F(Notes, ScrolledNotesPaintOtherLines) {
  StandinImage top, scrolled;
  ASSERT_TRUE(StandinCaptureWindow(w.GetHWND(), &top));
  Wheel(StandinMouseAction::kWheelDown);
  ASSERT_TRUE(StandinCaptureWindow(w.GetHWND(), &scrolled));
  EXPECT_NE(top.pixels, scrolled.pixels) << "the wheel changed nothing on the screen";
}

TEST_F(Notes, DraggingTheThumbToTheEndShowsTheLastLine) {
  RECT thumb = notes->ScrollThumb();
  RECT box = notes->GetPos();
  int x = (thumb.left + thumb.right) / 2;
  // The drag ends 40 pixels below the box, so the thumb must follow the pointer outside the
  // control and stop at the end of its track.
  Drag(Screen(x, (thumb.top + thumb.bottom) / 2), Screen(x, box.bottom + 40));
  EXPECT_EQ(notes->GetScroll().first, Last());
  // The thumb has moved, so its rectangle is read again; a press at the old place would miss it.
  thumb = notes->ScrollThumb();
  Drag(Screen(x, (thumb.top + thumb.bottom) / 2), Screen(x, box.top - 40));
  EXPECT_EQ(notes->GetScroll().first, 0);
}

TEST_F(Notes, APressOnTheBarBelowTheThumbPagesDown) {
  RECT thumb = notes->ScrollThumb();
  Click(Screen((thumb.left + thumb.right) / 2, thumb.bottom + 2));
  // A page is the number of lines shown: from 0, with 8 shown, `first` becomes 8. This equality
  // needs a box that shows at most half of the 30 lines, since a page can't go past Last().
  EXPECT_EQ(notes->GetScroll().first, notes->GetScroll().shown);
}

TEST_F(Notes, NewNotesStartAtTheTop) {
  Wheel(StandinMouseAction::kWheelDown, 2);
  // Without a scrolled start, the check for 0 below would prove nothing.
  ASSERT_GT(notes->GetScroll().first, 0);
  notes->SetText(LongNotes(40).c_str());
  Pump();
  EXPECT_EQ(notes->GetScroll().first, 0);
  EXPECT_EQ(notes->GetScroll().lines, 40);
}

TEST_F(Notes, NotesThatFitHaveNoBarAndIgnoreTheWheel) {
  notes->SetText("1. 修复了直播推流偶发卡顿的问题\n2. 优化了启动速度");
  Pump();
  EXPECT_EQ(notes->GetScroll().lines, 2);
  EXPECT_FALSE(notes->GetScroll().Overflows());
  RECT thumb = notes->ScrollThumb();
  EXPECT_GE(thumb.top, thumb.bottom) << "a bar on notes that fit";
  Wheel(StandinMouseAction::kWheelDown);
  EXPECT_EQ(notes->GetScroll().first, 0);
}

TEST_F(Notes, LongLinesWrapAndEveryWrappedLineCounts) {
  // One manifest line much wider than the box, with an address that must not be cut by a
  // hyphen, and Chinese text that breaks between characters.
  std::string line =
      "详情请见 http://updates.example.com/releases/2.0.0/notes/index.html 以及 "
      "C:\\QRV\\plugins\\chat.dll "
      "版本 2.0.0.15 的说明，新增直播美颜特效、虚拟背景、弹幕过滤与礼物特效等功能。";
  notes->SetText(line.c_str());
  Pump();
  // A lower bound, because the exact breaks depend on the font's widths.
  EXPECT_GE(notes->GetScroll().lines, 3) << "a long line is not wrapped";
}

// ---------------------------------------------------------------------------------------------
// Keys

class Keys : public Notes {
 protected:
  void Press(UINT vk) {
    StandinInjectKey(vk, TRUE);
    StandinInjectKey(vk, FALSE);
    Pump();
  }
};

TEST_F(Keys, EscapeClicksTheCloseButtonInEveryPanel) {
  for (const char* panel : uikit_test::Panels()) {
    SCOPED_TRACE(panel);
    uikit_test::ShowPanel(w.pm, panel);
    Pump();
    // The window and its record last through all panels, so the count grows and only the
    // difference matters. Notify merely records the click, which leaves the window open for the
    // next panel.
    int before = w.Count("click", w.pm.FindControl("closebtn"));
    Press(VK_ESCAPE);
    EXPECT_EQ(w.Count("click", w.pm.FindControl("closebtn")), before + 1);
  }
}

TEST_F(Keys, EnterClicksTheShownUpdateButtonAndNothingElsewhere) {
  CControlUI* update1 = w.pm.FindControl("update1");
  CControlUI* update2 = w.pm.FindControl("update2");
  Press(VK_RETURN);
  EXPECT_EQ(w.Count("click", update1), 1);
  EXPECT_EQ(w.Count("click", update2), 0);

  // A required update offers update2 alone.
  update1->SetVisible(false);
  update2->SetVisible(true);
  Pump();
  Press(VK_RETURN);
  // Counts add up over the test: update1 staying at 1 shows that the hidden button was not clicked
  // again.
  EXPECT_EQ(w.Count("click", update1), 1);
  EXPECT_EQ(w.Count("click", update2), 1);

  // Compares the whole record, so a notification of any type from any control fails the test, not
  // just a click.
  size_t before = w.notes.size();
  for (const char* panel : {"component_download", "component_install", "component_failed"}) {
    uikit_test::ShowPanel(w.pm, panel);
    Pump();
    Press(VK_RETURN);
  }
  EXPECT_EQ(w.notes.size(), before) << "Enter clicked something on a panel without a default";
}

// ---------------------------------------------------------------------------------------------
// The least size, as the window reports it to the system

TEST(LeastSize, WindowAnswersMinMaxInfoWithTheLayoutsLeastSize) {
  // Without a minsize the layout's size is the least size; with one, minsize wins, even where it
  // is larger than the size. Open always asks for 550 by 300, so the 400 by 200 answer can't come
  // from the window's own size.
  struct Case {
    const char* layout;
    SIZE least;
  } cases[] = {
      {"skin.xml", {550, 300}},
      {"<Window size=\"400,200\"><Control/></Window>", {400, 200}},
      {"<Window size=\"400,200\" minsize=\"600,320\"><Control/></Window>", {600, 320}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    SkinWindow w;
    w.layout = c.layout;
    ASSERT_TRUE(w.Open());
    MINMAXINFO mmi{};
    // A starting value no case expects: if the window left the structure alone, 32 would remain
    // and the checks would fail.
    mmi.ptMinTrackSize = {32, 32};
    SendMessageA(w.GetHWND(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, c.least.cx);
    EXPECT_EQ(mmi.ptMinTrackSize.y, c.least.cy);
    DestroyWindow(w.GetHWND());
    Pump();
  }
}

}  // namespace
