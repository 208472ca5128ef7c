// Regions: construction and combination, and a window region shaping what the window shows
// and where it takes input.
#include <gtest/gtest.h>

#include "tests/win32_window/probe_window.h"

namespace {

struct PointCase {
  int x, y;
  bool inside;
};

// Each point carries its own expectation, and a mismatch prints the coordinates because the loop
// hides which point failed.
void ExpectPoints(HRGN r, std::initializer_list<PointCase> points) {
  for (const PointCase& p : points) {
    EXPECT_EQ(PtInRegion(r, p.x, p.y) != FALSE, p.inside) << p.x << "," << p.y;
  }
}

TEST(RegionTest, RectangleExcludesItsRightAndBottomEdges) {
  HRGN r = CreateRectRgn(10, 20, 30, 40);
  ExpectPoints(r, {{10, 20, true}, {29, 39, true}, {30, 39, false}, {29, 40, false}});
  RECT box;
  EXPECT_EQ(GetRgnBox(r, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 30);
  EXPECT_TRUE(DeleteObject(r));
  // The first delete ends the handle, so a second delete and a hit test through it must both
  // report failure.
  EXPECT_FALSE(DeleteObject(r));
  EXPECT_FALSE(PtInRegion(r, 10, 20));
  // Zero width is enough to make a region empty, whatever its height: here left and right are both
  // 5 while the height is 4.
  RECT empty{5, 5, 5, 9};
  HRGN e = CreateRectRgnIndirect(&empty);
  EXPECT_EQ(GetRgnBox(e, &box), NULLREGION);
  DeleteObject(e);
}

TEST(RegionTest, RoundRectangleCutsItsCornersAndIsOnePixelSmaller) {
  // Right 551 and bottom 297 give a box ending at 550 and 296, so the last column inside is 549
  // and the last row 295. The 4 x 4 corner ellipse removes (0,0) but leaves (2,0) and (0,2).
  HRGN r = CreateRoundRectRgn(0, 0, 551, 297, 4, 4);
  RECT box;
  EXPECT_EQ(GetRgnBox(r, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 550);
  EXPECT_EQ(box.bottom, 296);
  ExpectPoints(r, {{0, 0, false},
                   {549, 0, false},
                   {0, 295, false},
                   {549, 295, false},
                   {2, 0, true},
                   {0, 2, true},
                   {275, 150, true},
                   {550, 150, false}});
  DeleteObject(r);
  // With a zero ellipse the corners stay square, yet the shape is still one pixel smaller: 11 x 11
  // equals a plain 10 x 10 rectangle.
  HRGN square = CreateRoundRectRgn(0, 0, 11, 11, 0, 0);
  HRGN rect = CreateRectRgn(0, 0, 10, 10);
  EXPECT_TRUE(EqualRgn(square, rect));
  DeleteObject(square);
  DeleteObject(rect);
}

// One combine mode with the region kind CombineRgn should return and sample points of the result.
// The stream operator lets a failing case be reported by its name.
struct CombineCase {
  const char* name;
  int mode;
  int kind;
  std::vector<PointCase> points;
  friend std::ostream& operator<<(std::ostream& o, const CombineCase& c) { return o << c.name; }
};

class CombineTest : public ::testing::TestWithParam<CombineCase> {};

TEST_P(CombineTest, ModesGiveTheirSets) {
  const CombineCase& c = GetParam();
  // The squares overlap where x and y both run from 10 to 19. That overlap is one rectangle, hence
  // SIMPLEREGION for And, while Or, Xor and Diff leave shapes that no single rectangle can
  // describe.
  HRGN a = CreateRectRgn(0, 0, 20, 20);
  HRGN b = CreateRectRgn(10, 10, 30, 30);
  // CombineRgn replaces the contents of an existing region and does not create one, so an empty
  // one is made first.
  HRGN dst = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(dst, a, b, c.mode), c.kind);
  for (const PointCase& p : c.points) {
    EXPECT_EQ(PtInRegion(dst, p.x, p.y) != FALSE, p.inside) << p.x << "," << p.y;
  }
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(dst);
}

// Points: only in a (5,5), in both (15,15), only in b (25,25), in neither (25,5).
INSTANTIATE_TEST_SUITE_P(
    Modes, CombineTest,
    ::testing::Values(CombineCase{"Or",
                                  RGN_OR,
                                  COMPLEXREGION,
                                  {{5, 5, true}, {15, 15, true}, {25, 25, true}, {25, 5, false}}},
                      CombineCase{"And",
                                  RGN_AND,
                                  SIMPLEREGION,
                                  {{5, 5, false}, {15, 15, true}, {25, 25, false}, {10, 10, true}}},
                      CombineCase{"Xor",
                                  RGN_XOR,
                                  COMPLEXREGION,
                                  {{5, 5, true}, {15, 15, false}, {25, 25, true}, {25, 5, false}}},
                      CombineCase{"Diff",
                                  RGN_DIFF,
                                  COMPLEXREGION,
                                  {{5, 5, true}, {15, 15, false}, {25, 25, false}, {19, 9, true}}},
                      CombineCase{"Copy", RGN_COPY, SIMPLEREGION, {{5, 5, true}, {25, 25, false}}}),
    [](const ::testing::TestParamInfo<CombineCase>& i) { return std::string(i.param.name); });

TEST(RegionTest, CombineIntoOneOfItsSources) {
  // The rectangle covers rows 4 to 300 and the rounded shape adds rows 0 to 3, so the joined box
  // runs from 0 to 301.
  HRGN a = CreateRectRgn(0, 4, 551, 301);
  HRGN b = CreateRoundRectRgn(0, 0, 551, 297, 4, 4);
  EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), COMPLEXREGION);
  RECT box;
  GetRgnBox(a, &box);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.bottom, 301);
  // RGN_OR needs both sources; a null second one is an error, unlike with RGN_COPY, which uses
  // just the first.
  EXPECT_EQ(CombineRgn(a, a, nullptr, RGN_OR), ERROR);
  DeleteObject(a);
  DeleteObject(b);
}

// The shape a skinned 550 x 300 window gives itself: rounded top corners, square bottom ones.
HRGN SkinShape() {
  // Starting at row 4 leaves the top corners to the rounded shape alone. Its lower corners, ending
  // at row 295, lie inside the rectangle, so the union fills them in and the bottom stays square.
  HRGN rect = CreateRectRgn(0, 4, 551, 301);
  HRGN round = CreateRoundRectRgn(0, 0, 551, 297, 4, 4);
  CombineRgn(rect, rect, round, RGN_OR);
  DeleteObject(round);
  // The caller owns the result until a successful SetWindowRgn takes it over.
  return rect;
}

TEST(RegionTest, WindowRegionShapesImageAndInput) {
  // Both probes are declared before their windows and the windows are destroyed before the test
  // returns, since each window holds a pointer to its probe.
  Probe below, probe;
  // Created first, so the smaller window opens above it and this one can be hit through the cut
  // corners.
  HWND under = CreateProbe(&below, RECT{0, 0, 800, 600}, WS_POPUP | WS_VISIBLE);
  HWND h = CreateProbe(&probe, RECT{100, 100, 650, 400}, WS_POPUP | WS_VISIBLE);
  HRGN shape = SkinShape();
  ASSERT_TRUE(SetWindowRgn(h, shape, TRUE));
  EXPECT_FALSE(DeleteObject(shape));  // the system owns it now

  // GetWindowRgn copies into a region that must already exist; this copy remains the test's to
  // delete.
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(h, copy), COMPLEXREGION);
  // Region points are relative to the window's top-left corner, so (0,0) here is (100,100) on the
  // screen.
  ExpectPoints(copy, {{0, 0, false},
                      {549, 0, false},
                      {0, 299, true},
                      {549, 299, true},
                      {275, 0, true},
                      {0, 4, true}});

  // The image is opaque white throughout, so a zero pixel at (0,0) in the capture can come from
  // the region alone and not from the image.
  std::vector<uint32_t> white(550 * 300, 0xFFFFFFFFu);
  StandinPresentImage(h, white.data(), 550, 300, 550 * 4);
  StandinImage shot;
  ASSERT_TRUE(StandinCaptureWindow(h, &shot));
  EXPECT_EQ(shot.At(0, 0), 0u);
  EXPECT_EQ(shot.At(275, 0), 0xFFFFFFFFu);
  EXPECT_EQ(shot.At(549, 299), 0xFFFFFFFFu);

  // The cut corner belongs to the window below.
  EXPECT_EQ(WindowFromPoint(POINT{100, 100}), under);
  // Screen (102,101) is window point (2,1), just inside the rounded corner.
  EXPECT_EQ(WindowFromPoint(POINT{102, 101}), h);
  StandinInjectMouse(StandinMouseAction::kLeftDown, 100, 100);
  StandinInjectMouse(StandinMouseAction::kLeftUp, 100, 100);
  // Whatever is still queued must be delivered before the counts are read.
  PumpIdle();
  EXPECT_EQ(probe.Count(WM_LBUTTONDOWN), 0);
  EXPECT_EQ(below.Count(WM_LBUTTONDOWN), 1);

  // Minimising does not touch the region; removing it makes the window rectangular.
  ShowWindow(h, SW_MINIMIZE);
  ShowWindow(h, SW_RESTORE);
  EXPECT_EQ(GetWindowRgn(h, copy), COMPLEXREGION);
  // A null region removes the shape. ERROR from GetWindowRgn then means that no region is set, and
  // the corner point that reached the lower window now hits this one.
  SetWindowRgn(h, nullptr, TRUE);
  EXPECT_EQ(GetWindowRgn(h, copy), ERROR);
  EXPECT_EQ(WindowFromPoint(POINT{100, 100}), h);
  DeleteObject(copy);
  DestroyWindow(h);
  DestroyWindow(under);
}

}  // namespace
