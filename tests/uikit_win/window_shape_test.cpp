// The updater's own window under Wine: the region that it gives itself and the border that the
// painter draws at its edge agree, corner by corner, so no corner shows a border cut off by the
// region or unpainted pixels inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/uikit_win/gdi_test_support.h"
#include "updater/update_main_form.h"

namespace {

// Painted at least half: every colour of the window's edge has a channel above 200, the
// image's unpainted pixels are black.
bool Painted(gdi_test::Rgb c) {
  return std::max({c.r, c.g, c.b}) >= 110;
}

TEST(WindowShape, RegionAndPaintedBorderAgree) {
  gdi_test::UseSkinBesideProgram();
  auto* form = new UpdateMainForm();  // freed by its window's final message
  HWND hwnd = form->Create(nullptr, "QrvUpdater", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                           WS_EX_STATICEDGE | WS_EX_APPWINDOW, 0, 0, 550, 300, nullptr);
  ASSERT_NE(hwnd, nullptr);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(hwnd, region), ERROR) << "the window has no region";
  RECT client{};
  GetClientRect(hwnd, &client);
  const int width = client.right;
  const int height = client.bottom;
  gdi_test::Image image = gdi_test::Render(form->paintManager, width, height);
  ASSERT_FALSE(image.pixels.empty());
  SIZE corner = form->paintManager.GetRoundCorner();
  const int zone = std::max(corner.cx, corner.cy) / 2 + 3;

  // Row by row from each corner inwards: where the region starts and where the painting does.
  int worst = 0;
  for (int c = 0; c < 4; ++c) {
    bool right = c % 2 != 0;
    bool bottom = c / 2 != 0;
    for (int dy = 0; dy < zone; ++dy) {
      int y = bottom ? height - 1 - dy : dy;
      int inRegion = zone;
      int painted = zone;
      for (int dx = zone - 1; dx >= 0; --dx) {
        int x = right ? width - 1 - dx : dx;
        if (PtInRegion(region, x, y)) inRegion = dx;
        if (Painted(image.At(x, y))) painted = dx;
      }
      worst = std::max(worst, std::abs(inRegion - painted));
      EXPECT_LE(std::abs(inRegion - painted), 1)
          << "corner " << c << ", row " << dy << ": the region starts at " << inRegion
          << " px from the edge, the painted window at " << painted;
    }
  }
  std::printf("round corner %ldx%ld: region and painting differ by %d px at most\n", corner.cx,
              corner.cy, worst);
  DeleteObject(region);
  DestroyWindow(hwnd);
}

}  // namespace
