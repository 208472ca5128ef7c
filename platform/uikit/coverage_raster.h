// Anti-aliased flat shapes drawn straight into a buffer of premultiplied 0xAARRGGBB pixels: rounded
// rectangles (filled and outlined) and round-capped lines, each pixel taking the share of the
// shape that covers it, and clipped to a stack of (rounded) rectangles. The Windows painter
// draws its shapes with it, since GDI's own round rectangles and lines are aliased.
#pragma once

#include <cstdint>
#include <vector>

namespace uikit {

// A rectangle in pixel edges (right and bottom exclusive) with corners of `radius` pixels.
struct RoundedBox {
  double left, top, right, bottom;
  double radius;
};

class CoverageRaster {
 public:
  // `pixels` has `width` * `height` pixels, rows top-down, and outlives the raster.
  CoverageRaster(uint32_t* pixels, int width, int height);

  // Colours are 0xAARRGGBB, not premultiplied; their alpha scales the coverage. A shape is laid
  // over what is there, so a pixel that nothing covered stays transparent.
  void Fill(const RoundedBox& box, uint32_t color);
  // The band between `box` and `box` inset by `width` (its corners `width` tighter).
  void Stroke(const RoundedBox& box, double width, uint32_t color);
  // A line between two points, `width` wide, with round ends.
  void Line(double x1, double y1, double x2, double y2, double width, uint32_t color);

  // A coverage mask of 0 to 255 a pixel over [left, right) x [top, bottom), `stride` bytes a
  // row, blended in `color`.
  void Mask(int left, int top, int right, int bottom, const uint8_t* coverage, int stride,
            uint32_t color);

  // Drawing is clipped to every pushed box at once.
  void PushClip(const RoundedBox& box);
  void PopClip();

  // The share (0 to 1) of the pixel whose top-left corner is (x, y) that the box covers.
  static double Coverage(const RoundedBox& box, int x, int y);

 private:
  template <typename CoverageAt>
  void Paint(double left, double top, double right, double bottom, uint32_t color,
             CoverageAt coverageAt);
  double ClipCoverage(int x, int y) const;

  uint32_t* pixels_;
  int width_;
  int height_;
  std::vector<RoundedBox> clips_;
};

}  // namespace uikit
