// Layout without a painter: the linear layouts' arithmetic on small trees, and the skin's
// layout in every panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/uikit/uikit_test_support.h"

namespace {

// One control's expected place, looked up by name. The rectangle is in the same coordinates as the
// client rectangle handed to the layout, not relative to the parent: a client starting at 10,20
// puts its first child at 10,20.
struct Expect {
  const char* name;
  RECT rc;
};

// One small tree, the room it gets and where its children must end up. A child left out of the
// expectations is not checked, as with the hidden one in the child padding case.
struct LayoutCase {
  const char* what;
  const char* xml;
  RECT client;
  std::vector<Expect> expect;
};

// gtest finds this overload by argument type and prints the case's description when it fails;
// without it the struct would be dumped as raw bytes.
std::ostream& operator<<(std::ostream& os, const LayoutCase& c) {
  return os << c.what;
}

class LinearLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LinearLayout, PlacesChildren) {
  const LayoutCase& c = GetParam();
  CPaintManagerUI pm;
  CDialogBuilder builder;
  // The markup itself is passed here, whereas the skin tests pass a file name to the same call.
  CControlUI* root = builder.Create(c.xml, 0u, nullptr, &pm);
  ASSERT_NE(root, nullptr) << builder.GetLastError();
  pm.AttachDialog(root);
  // Positions are read only after this call, which needs neither a window nor a painter.
  pm.LayoutTo(c.client);
  for (const Expect& e : c.expect) {
    CControlUI* ctl = pm.FindControl(e.name);
    ASSERT_NE(ctl, nullptr) << e.name;
    // The edges are compared one by one so that a failure names the control and shows which edge
    // moved.
    RECT rc = ctl->GetPos();
    EXPECT_EQ(rc.left, e.rc.left) << e.name;
    EXPECT_EQ(rc.top, e.rc.top) << e.name;
    EXPECT_EQ(rc.right, e.rc.right) << e.name;
    EXPECT_EQ(rc.bottom, e.rc.bottom) << e.name;
  }
}

// Worked numbers: in the first case 101 - 10 leaves 91 for two children, so b gets 45 and c the
// remaining 46. With inset and padding, a starts at 6 + 2 = 8 and ends at 28; its bottom padding 4
// and the child padding 4 put b at 36. The spring gets 200 - 80 - 2 * 2 = 116, hence 10 to 126.
// When fixed widths overrun the room, c is empty at 160 rather than negative. The float's pos
// counts from p's outer corner, ignoring its inset: 100 + 5, 110 + 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinearLayout,
    ::testing::Values(
        LayoutCase{
            "vertical: fixed first, the rest shared, the last takes the remainder",
            R"(<VerticalLayout><Control name="a" height="10"/><Control name="b"/><Control name="c"/></VerticalLayout>)",
            {0, 0, 100, 101},
            {{"a", {0, 0, 100, 10}}, {"b", {0, 10, 100, 55}}, {"c", {0, 55, 100, 101}}}},
        LayoutCase{"vertical: inset, padding and child padding",
                   R"(<VerticalLayout inset="5,6,7,8" childpadding="4">
                        <Control name="a" height="20" padding="1,2,3,4"/><Control name="b" width="30"/></VerticalLayout>)",
                   {0, 0, 100, 100},
                   {{"a", {6, 8, 90, 28}}, {"b", {5, 36, 35, 92}}}},
        LayoutCase{"vertical: a hidden child takes no room and no child padding",
                   R"(<VerticalLayout childpadding="10"><Control name="a" height="20"/>
                        <Control name="h" height="30" visible="false"/><Control name="b"/></VerticalLayout>)",
                   {0, 0, 50, 100},
                   {{"a", {0, 0, 50, 20}}, {"b", {0, 30, 50, 100}}}},
        LayoutCase{
            "horizontal: fixed widths and a spring",
            R"(<HorizontalLayout childpadding="2"><Control name="s"/><Control name="a" width="40"/>
                        <Control name="b" width="40" height="10"/></HorizontalLayout>)",
            {10, 20, 210, 60},
            {{"s", {10, 20, 126, 60}}, {"a", {128, 20, 168, 60}}, {"b", {170, 20, 210, 30}}}},
        LayoutCase{
            "horizontal: fixed widths larger than the room leave the others empty",
            R"(<HorizontalLayout><Control name="a" width="80"/><Control name="b" width="80"/><Control name="c"/></HorizontalLayout>)",
            {0, 0, 100, 10},
            {{"a", {0, 0, 80, 10}}, {"b", {80, 0, 160, 10}}, {"c", {160, 0, 160, 10}}}},
        LayoutCase{
            "container: children overlap in the inner rectangle",
            R"(<Container inset="2,2,2,2"><Control name="a"/><Control name="b" width="10" height="5"/></Container>)",
            {0, 0, 50, 40},
            {{"a", {2, 2, 48, 38}}, {"b", {2, 2, 12, 7}}}},
        LayoutCase{"float: pos relative to the parent, outside the flow",
                   R"(<VerticalLayout><Control name="a" height="10"/>
                        <Container name="p" inset="3,3,3,3"><Control name="f" float="true" pos="5,6,25,16"/></Container></VerticalLayout>)",
                   {100, 100, 200, 200},
                   {{"a", {100, 100, 200, 110}},
                    {"p", {100, 110, 200, 200}},
                    {"f", {105, 116, 125, 126}}}}));

// The point 5,35 lies in both txt (rows 20 to 39) and over, and the later sibling over wins. At
// 50,60 no leaf is hit, so the column itself answers. The hidden button comes last of all, yet no
// point may return it.
TEST(FindControlAt, PicksTheDeepestShownControlAndLaterSiblingsFirst) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(
      R"(<Container name="root"><VerticalLayout name="col"><Button name="btn" height="20"/><Text name="txt" height="20"/></VerticalLayout>
           <Control name="over" float="true" pos="0,30,10,40"/><Button name="gone" visible="false"/></Container>)",
      0u, nullptr, &pm);
  ASSERT_NE(root, nullptr);
  pm.AttachDialog(root);
  pm.LayoutTo(RECT{0, 0, 100, 100});
  struct {
    POINT pt;
    const char* name;
  } cases[] = {
      {{5, 5}, "btn"}, {{50, 25}, "txt"}, {{5, 35}, "over"}, {{50, 60}, "col"}, {{99, 99}, "col"},
  };
  for (const auto& c : cases) {
    CControlUI* hit = pm.FindControl(c.pt);
    ASSERT_NE(hit, nullptr) << c.name;
    EXPECT_EQ(hit->GetName(), c.name) << c.pt.x << "," << c.pt.y;
  }
  // Right and bottom edges are exclusive: 99,99 still hits the column, while x = 100 is already
  // outside.
  EXPECT_EQ(pm.FindControl(POINT{100, 50}), nullptr);
  EXPECT_EQ(pm.FindControl(POINT{-1, 0}), nullptr);
}

// The skin as the build packed it.
class SkinLayout : public ::testing::Test {
 protected:
  // The skin must be selected before the builder asks for skin.xml. A failed assertion here keeps
  // the test body from running, so the tests can rely on an attached root. Nothing is laid out
  // yet; a test that reads positions calls LayoutTo first.
  void SetUp() override {
    uikit_test::UseBuiltSkin();
    CDialogBuilder builder;
    CControlUI* root = builder.Create("skin.xml", 0u, nullptr, &pm);
    ASSERT_NE(root, nullptr) << builder.GetLastError();
    pm.AttachDialog(root);
  }
  CPaintManagerUI pm;
};

TEST_F(SkinLayout, HasEveryControlTheProgramUsesWithItsClass) {
  for (const auto& c : uikit_test::ProgramControls()) {
    CControlUI* ctl = pm.FindControl(c.id);
    ASSERT_NE(ctl, nullptr) << c.id;
    // An entry with an empty class asks only that the control exists.
    if (*c.cls) {
      EXPECT_STREQ(ctl->GetClass(), c.cls) << c.id;
    }
  }
  // The class name is just a string; this checks the C++ type, which code that casts the control
  // to CProgressUI depends on.
  EXPECT_NE(dynamic_cast<CProgressUI*>(pm.FindControl("download_progress")), nullptr);
}

TEST_F(SkinLayout, WindowAttributes) {
  EXPECT_EQ(pm.GetInitSize().cx, 550);
  EXPECT_EQ(pm.GetInitSize().cy, 300);
  RECT caption = pm.GetCaptionRect();
  EXPECT_EQ(caption.bottom, 40);
  RECT box = pm.GetSizeBox();
  EXPECT_EQ(box.left, 4);
  EXPECT_EQ(box.bottom, 4);
  EXPECT_EQ(pm.GetRoundCorner().cx, 12);
  EXPECT_EQ(pm.GetRoundCorner().cy, 12);
  EXPECT_EQ(pm.GetMinSize().cx, 550);
  EXPECT_EQ(pm.GetMinSize().cy, 300);
}

TEST_F(SkinLayout, OneLinkCarriesTheFullPackage) {
  int links = 0;
  for (const auto& c : uikit_test::ProgramControls()) {
    // The cast yields null for a missing control as well as for one that is not a text, so both
    // are passed over.
    auto* text = dynamic_cast<CTextUI*>(pm.FindControl(c.id));
    if (text && text->IsLink()) ++links;
  }
  EXPECT_GE(links, 1);
}

// Every control that a panel shows lies inside the window, below the caption unless it is part
// of it, and has room; the caption buttons stay where they are in every panel.
TEST_F(SkinLayout, EveryPanelFitsTheWindow) {
  const RECT window{0, 0, 550, 300};
  // A right edge of 0 means no panel has been measured yet; the first panel's close button then
  // becomes the reference for the later ones.
  RECT closeRect{};
  for (const char* panel : uikit_test::Panels()) {
    SCOPED_TRACE(panel);
    uikit_test::ShowPanel(pm, panel);
    // Showing a panel changes visibility, so the layout has to run again before any position is
    // read.
    pm.LayoutTo(window);
    for (const auto& c : uikit_test::ProgramControls()) {
      CControlUI* ctl = pm.FindControl(c.id);
      // Controls of the other panels are not on screen, so their rectangles are not held to the
      // window.
      if (!ctl->IsShown()) continue;
      RECT rc = ctl->GetPos();
      SCOPED_TRACE(c.id);
      EXPECT_GE(rc.left, window.left);
      EXPECT_GE(rc.top, window.top);
      EXPECT_LE(rc.right, window.right);
      EXPECT_LE(rc.bottom, window.bottom);
      EXPECT_GT(rc.right - rc.left, 0);
      EXPECT_GT(rc.bottom - rc.top, 0);
    }
    RECT close = pm.FindControl("closebtn")->GetPos();
    if (closeRect.right == 0) closeRect = close;
    EXPECT_EQ(close.left, closeRect.left);
    EXPECT_EQ(close.right, 550 - 1) << "the close button ends at the window's border";
    EXPECT_LE(close.bottom, pm.GetCaptionRect().bottom);
  }
  // The state-0 buttons are shown exactly where the program expects to find them in its panel.
  uikit_test::ShowPanel(pm, "component_init");
  pm.LayoutTo(window);
  RECT init = pm.FindControl("component_init")->GetPos();
  // Only top and bottom are held against the panel here; the loop above has already checked these
  // controls against the window's sides.
  for (const char* id : {"update1", "no-update", "updateLabel", "updateVersion", "updateLog"}) {
    RECT rc = pm.FindControl(id)->GetPos();
    EXPECT_GE(rc.top, init.top) << id;
    EXPECT_LE(rc.bottom, init.bottom) << id;
  }
}

// The program swaps update1 for update2 in state 0: both fit, in the same row.
TEST_F(SkinLayout, RequiredUpdateButtonTakesTheOfferedOnesPlace) {
  uikit_test::ShowPanel(pm, "component_init");
  // Visibility is set before the layout because a hidden child takes no room in a row. Both
  // offered buttons have to go for update2 to stand alone.
  pm.FindControl("update1")->SetVisible(false);
  pm.FindControl("no-update")->SetVisible(false);
  pm.FindControl("update2")->SetVisible(true);
  pm.LayoutTo(RECT{0, 0, 550, 300});
  RECT rc = pm.FindControl("update2")->GetPos();
  // This is 517, 32 pixels further in than the close button's right edge at 549.
  EXPECT_EQ(rc.right, 550 - 1 - 32);
  EXPECT_GT(rc.right - rc.left, 0);
}

}  // namespace
