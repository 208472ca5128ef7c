// The anti-aliased shapes of the Windows painter, drawn into a small pixel buffer: each covers
// its true area, edges on pixel boundaries stay crisp, curves get partial pixels, and clips hold.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/uikit/coverage_raster.h"

namespace {

using uikit::CoverageRaster;
using uikit::RoundedBox;

constexpr double kPi = 3.14159265358979323846;
constexpr int kSize = 40;

// A white canvas on which shapes are drawn in black, so a pixel's coverage is 1 - its grey.
struct Canvas {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kSize * kSize, 0xFFFFFFFFu);
  CoverageRaster raster{pixels.data(), kSize, kSize};

  double CoverageAt(int x, int y) const {
    return 1.0 - (pixels[static_cast<size_t>(y) * kSize + x] & 0xFF) / 255.0;
  }
  double Ink() const {
    double sum = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) sum += CoverageAt(x, y);
    return sum;
  }
  int Partial() const {
    int n = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) n += CoverageAt(x, y) > 0.02 && CoverageAt(x, y) < 0.98;
    return n;
  }
};

constexpr uint32_t kBlack = 0xFF000000u;

double RoundedArea(double w, double h, double r) {
  return w * h - (4 - kPi) * r * r;
}

struct ShapeCase {
  const char* name;
  void (*draw)(CoverageRaster&);
  double area;
  bool partialPixels;  // whether the edge needs partial pixels at all
};

const ShapeCase kShapes[] = {
    {"square box",
     [](CoverageRaster& r) {
       r.Fill({4, 4, 24, 14, 0}, kBlack);
     },
     200, false},
    {"rounded box",
     [](CoverageRaster& r) {
       r.Fill({4, 4, 34, 24, 6}, kBlack);
     },
     RoundedArea(30, 20, 6), true},
    {"pill (radius beyond half the height)",
     [](CoverageRaster& r) {
       r.Fill({2, 10, 32, 18, 20}, kBlack);
     },
     RoundedArea(30, 8, 4), true},
    {"rounded outline",
     [](CoverageRaster& r) {
       r.Stroke({4, 4, 34, 24, 6}, 1, kBlack);
     },
     RoundedArea(30, 20, 6) - RoundedArea(28, 18, 5), true},
    {"square outline 2 px",
     [](CoverageRaster& r) {
       r.Stroke({4, 4, 24, 24, 0}, 2, kBlack);
     },
     400 - 256, false},
    {"diagonal line", [](CoverageRaster& r) { r.Line(5.5, 5.5, 25.5, 25.5, 1.5, kBlack); },
     std::hypot(20, 20) * 1.5 + kPi * 0.75 * 0.75, true},
    {"horizontal line along a pixel row",
     [](CoverageRaster& r) { r.Line(5.5, 8.5, 25.5, 8.5, 1, kBlack); }, 20 + kPi * 0.25, false},
};

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, CoverTheirAreaWithSmoothEdges) {
  const ShapeCase& shape = GetParam();
  Canvas canvas;
  shape.draw(canvas.raster);
  EXPECT_NEAR(canvas.Ink(), shape.area, 0.02 * shape.area + 0.3);
  if (shape.partialPixels) {
    EXPECT_GT(canvas.Partial(), 0) << "aliased: every pixel is either covered or not";
  } else {
    EXPECT_EQ(canvas.Partial(), 0) << "an edge on pixel boundaries is smeared";
  }
}

INSTANTIATE_TEST_SUITE_P(, Shapes, ::testing::ValuesIn(kShapes), [](const auto& info) {
  std::string n;
  for (const char* c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) n += *c;
  return n;
});

TEST(RoundedCorners, FadeOutwardsAlongTheDiagonal) {
  Canvas canvas;
  canvas.raster.Fill({0, 0, 30, 30, 8}, kBlack);
  // From the corner pixel inwards, coverage never drops and goes from none to whole.
  double previous = -1;
  for (int i = 0; i < 8; ++i) {
    double c = canvas.CoverageAt(i, i);
    EXPECT_GE(c, previous) << "at " << i;
    previous = c;
  }
  EXPECT_EQ(canvas.CoverageAt(0, 0), 0);
  EXPECT_EQ(canvas.CoverageAt(7, 7), 1);
  // The straight edges beside the corner are whole pixels.
  EXPECT_EQ(canvas.CoverageAt(0, 15), 1);
  EXPECT_EQ(canvas.CoverageAt(15, 0), 1);
}

TEST(Clips, HoldForRectanglesAndRoundedShapes) {
  Canvas canvas;
  canvas.raster.PushClip({10, 10, 30, 30, 0});
  canvas.raster.PushClip({0, 0, 20, 40, 10});
  canvas.raster.Fill({0, 0, 40, 40, 0}, kBlack);
  canvas.raster.PopClip();
  canvas.raster.PopClip();
  // The fill is what both clips share: x 10..20, y 10..30, minus the rounded clip's corners,
  // which lie outside y 10..30.
  EXPECT_NEAR(canvas.Ink(), 10 * 20, 0.5);
  EXPECT_EQ(canvas.CoverageAt(9, 15), 0);
  EXPECT_EQ(canvas.CoverageAt(20, 15), 0);
  EXPECT_EQ(canvas.CoverageAt(15, 9), 0);
  // Popped: drawing reaches everywhere again.
  canvas.raster.Fill({0, 0, 2, 2, 0}, kBlack);
  EXPECT_EQ(canvas.CoverageAt(0, 0), 1);
}

TEST(Colours, LayOverWhatIsThereAsPremultipliedPixels) {
  std::vector<uint32_t> pixels = {0xFF0000FFu, 0};
  CoverageRaster raster(pixels.data(), 2, 1);
  raster.Fill({0, 0, 2, 1, 0}, 0x80FF0000u);  // half-transparent red over blue, and over nothing
  EXPECT_EQ(pixels[0], 0xFF80007Fu);
  EXPECT_EQ(pixels[1], 0x80800000u);
  raster.Fill({0, 0, 2, 1, 0}, 0x0000FF00u);  // a colour without alpha draws nothing
  EXPECT_EQ(pixels[0], 0xFF80007Fu);
  EXPECT_EQ(pixels[1], 0x80800000u);
}

TEST(Bounds, ShapesBeyondTheBufferAreCutAtItsEdges) {
  Canvas canvas;
  canvas.raster.Fill({-10, -10, 50, 50, 4}, kBlack);
  canvas.raster.Line(-20, 20, 60, 20, 3, kBlack);
  canvas.raster.Stroke({30, 30, 60, 60, 5}, 2, kBlack);
  EXPECT_NEAR(canvas.Ink(), kSize * kSize, 0.5);
}

}  // namespace
