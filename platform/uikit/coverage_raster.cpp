/*
 * Fill, Stroke, Line and Mask each hand Paint a bounding box and a function giving a pixel's
 * coverage. Paint cuts the box to the pushed clips and the image, multiplies the coverage by
 * ClipCoverage and lets Blend write the pixel. Mask reads its coverage from stored bytes, while
 * the others derive it from a signed distance taken at the pixel's centre.
 */
#include "platform/uikit/coverage_raster.h"

#include <algorithm>
#include <cmath>

namespace uikit {

namespace {

// Coverage from the signed distance between a pixel's centre and a shape's edge (negative
// inside): a pixel whose centre lies on the edge is half covered, one a half pixel inside is
// whole. Edges on pixel boundaries therefore stay crisp, and curves get their partial pixels.
double FromDistance(double distance) {
  return std::clamp(0.5 - distance, 0.0, 1.0);
}

// Folds the pixel into one quadrant and measures from the corner circle's centre. For a 10 by 10
// box at the origin with radius 2, the centre (0.5, 0.5) gives qx = qy = 1.5, so the distance is
// 2.12 - 2 = 0.12 and the coverage 0.38.
double BoxDistance(const RoundedBox& box, double px, double py) {
  double hx = (box.right - box.left) / 2;
  double hy = (box.bottom - box.top) / 2;
  // An empty or inverted box counts as far away, hence uncovered. Stroke relies on this: once the
  // width uses up the box, the inner one subtracts nothing and the outline becomes solid.
  if (hx <= 0 || hy <= 0) return 1e9;
  double r = std::clamp(box.radius, 0.0, std::min(hx, hy));
  double qx = std::fabs(px - (box.left + hx)) - (hx - r);
  double qy = std::fabs(py - (box.top + hy)) - (hy - r);
  double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  double inside = std::min(std::max(qx, qy), 0.0);
  return outside + inside - r;
}

double SegmentDistance(double px, double py, double x1, double y1, double x2, double y2) {
  double dx = x2 - x1;
  double dy = y2 - y1;
  double length2 = dx * dx + dy * dy;
  // Clamping t to the end points rounds the line's ends; a zero-length segment takes t = 0, which
  // avoids a division by zero and draws a dot.
  double t = length2 > 0 ? std::clamp(((px - x1) * dx + (py - y1) * dy) / length2, 0.0, 1.0) : 0;
  return std::hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

uint32_t Blend(uint32_t dst, uint32_t color, double share) {
  // The colour is not premultiplied but dst is, so only the colour's channels are scaled by a.
  // Opaque white at half coverage over an empty pixel gives a = 128 and the result 0x80808080.
  auto a = static_cast<uint32_t>(std::lround(share * ((color >> 24) & 0xFF)));
  if (a == 0) return dst;
  // Premultiplied "over": the colour's share plus what the rest of the pixel lets through.
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t s = (color >> shift) & 0xFF;
    uint32_t d = (dst >> shift) & 0xFF;
    out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
  }
  uint32_t da = dst >> 24;
  return out | ((255 * a + da * (255 - a) + 127) / 255) << 24;
}

}  // namespace

CoverageRaster::CoverageRaster(uint32_t* pixels, int width, int height)
    : pixels_(pixels), width_(width), height_(height) {}

double CoverageRaster::Coverage(const RoundedBox& box, int x, int y) {
  return FromDistance(BoxDistance(box, x + 0.5, y + 0.5));
}

void CoverageRaster::Fill(const RoundedBox& box, uint32_t color) {
  Paint(box.left, box.top, box.right, box.bottom, color,
        [&](int x, int y) { return Coverage(box, x, y); });
}

void CoverageRaster::Stroke(const RoundedBox& box, double width, uint32_t color) {
  RoundedBox inner{box.left + width, box.top + width, box.right - width, box.bottom - width,
                   std::max(0.0, box.radius - width)};
  Paint(box.left, box.top, box.right, box.bottom, color,
        [&](int x, int y) { return std::max(0.0, Coverage(box, x, y) - Coverage(inner, x, y)); });
}

void CoverageRaster::Line(double x1, double y1, double x2, double y2, double width,
                          uint32_t color) {
  double half = width / 2;
  // Coverage reaches half a pixel past the edge, so the extra pixel of margin keeps the soft rim
  // in range.
  Paint(std::min(x1, x2) - half - 1, std::min(y1, y2) - half - 1, std::max(x1, x2) + half + 1,
        std::max(y1, y2) + half + 1, color, [&](int x, int y) {
          return FromDistance(SegmentDistance(x + 0.5, y + 0.5, x1, y1, x2, y2) - half);
        });
}

void CoverageRaster::Mask(int left, int top, int right, int bottom, const uint8_t* coverage,
                          int stride, uint32_t color) {
  Paint(left, top, right, bottom, color, [&](int x, int y) {
    // Paint only narrows the range, so both offsets stay non-negative: with left = -3, the image's
    // column 0 reads byte 3 of its row.
    return coverage[static_cast<size_t>(y - top) * stride + (x - left)] / 255.0;
  });
}

void CoverageRaster::PushClip(const RoundedBox& box) {
  clips_.push_back(box);
}

void CoverageRaster::PopClip() {
  if (!clips_.empty()) clips_.pop_back();
}

double CoverageRaster::ClipCoverage(int x, int y) const {
  double share = 1;
  for (const RoundedBox& clip : clips_) {
    // A square clip keeps or drops whole pixels by their top-left corner; a rounded one gives
    // partial shares, which multiply where clips overlap.
    share *= clip.radius > 0
                 ? Coverage(clip, x, y)
                 : (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom);
    if (share <= 0) break;
  }
  return share;
}

template <typename CoverageAt>
void CoverageRaster::Paint(double left, double top, double right, double bottom, uint32_t color,
                           CoverageAt coverageAt) {
  if (!pixels_ || (color >> 24) == 0) return;
  for (const RoundedBox& clip : clips_) {
    left = std::max(left, clip.left);
    top = std::max(top, clip.top);
    right = std::min(right, clip.right);
    bottom = std::min(bottom, clip.bottom);
  }
  int x0 = std::max(0, static_cast<int>(std::floor(left)));
  int y0 = std::max(0, static_cast<int>(std::floor(top)));
  int x1 = std::min(width_, static_cast<int>(std::ceil(right)));
  int y1 = std::min(height_, static_cast<int>(std::ceil(bottom)));
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = pixels_ + static_cast<size_t>(y) * width_;
    for (int x = x0; x < x1; ++x) {
      double share = coverageAt(x, y);
      if (share > 0 && !clips_.empty()) share *= ClipCoverage(x, y);
      if (share > 0) row[x] = Blend(row[x], color, share);
    }
  }
}

}  // namespace uikit
