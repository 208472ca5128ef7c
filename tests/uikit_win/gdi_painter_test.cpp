// The skin from the resource archive beside the program, laid out and painted by the GDI painter:
// colours land inside the controls that carry them and nowhere else.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/uikit/uikit.h"

namespace {

constexpr int kWidth = 550;
constexpr int kHeight = 300;
const char* const kPanels[] = {"component_init", "component_download", "component_install",
                               "component_failed"};

struct Rgb {
  int r, g, b;
};

Rgb At(const std::vector<uint32_t>& image, int x, int y) {
  uint32_t p = image[static_cast<size_t>(y) * kWidth + x];
  return Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
             static_cast<int>(p & 0xFF)};
}

// Text drawn in the failure red: red well above green and blue (anti-aliased edges included).
bool Reddish(Rgb c) {
  return c.r > 150 && c.r - c.g > 60 && c.r - c.b > 60;
}

class SkinOnGdi : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::SetResourcePath(
        (CPaintManagerUI::GetInstancePath() + "resources\\dxres").GetData());
    CPaintManagerUI::SetResourceZip("res_update.zip");
    CDialogBuilder builder;
    root_ = builder.Create("skin.xml", 0u, nullptr, &manager_, nullptr);
    ASSERT_NE(root_, nullptr) << builder.GetLastError();
    ASSERT_TRUE(manager_.AttachDialog(root_));
  }

  // Shows one panel, as the program does, and paints the window.
  std::vector<uint32_t> Paint(const char* panel) {
    for (const char* p : kPanels) manager_.FindControl(p)->SetVisible(p == std::string(panel));
    std::vector<uint32_t> image;
    EXPECT_TRUE(manager_.RenderImage(kWidth, kHeight, image));
    EXPECT_EQ(image.size(), static_cast<size_t>(kWidth) * kHeight);
    return image;
  }

  CPaintManagerUI manager_;
  CControlUI* root_ = nullptr;
};

TEST_F(SkinOnGdi, FillsLandWhereTheLayoutPutsThem) {
  std::vector<uint32_t> image = Paint("component_init");
  ASSERT_FALSE(image.empty());
  // The title bar's blue, the window's white, the border's grey at the edge.
  Rgb title = At(image, 200, 20);
  EXPECT_EQ(title.r, 0x2F);
  EXPECT_EQ(title.g, 0x6F);
  EXPECT_EQ(title.b, 0xDE);
  Rgb body = At(image, 5, 290);
  EXPECT_EQ(body.r + body.g + body.b, 3 * 255);
  Rgb border = At(image, 0, 150);
  EXPECT_EQ(border.r, 0xCB);
  // The update button's blue fill, inside its rectangle (corners are rounded, the middle
  // of the left edge is not).
  RECT button = manager_.FindControl("update1")->GetPos();
  Rgb edge = At(image, button.left + 1, (button.top + button.bottom) / 2);
  EXPECT_EQ(edge.b, 0xDE);
  Rgb outside = At(image, button.left - 2, (button.top + button.bottom) / 2);
  EXPECT_EQ(outside.r + outside.g + outside.b, 3 * 255);
}

TEST_F(SkinOnGdi, TextIsDrawnInsideItsControlOnly) {
  std::vector<uint32_t> image = Paint("component_failed");
  ASSERT_FALSE(image.empty());
  RECT error = manager_.FindControl("intall_error")->GetPos();
  int inside = 0;
  int outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!Reddish(At(image, x, y))) continue;
      bool in = x >= error.left && x < error.right && y >= error.top && y < error.bottom;
      (in ? inside : outside)++;
    }
  }
  // "Vellumcast" alone is dozens of glyph pixels, whatever the code page does to the rest.
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
}

TEST_F(SkinOnGdi, AHiddenPanelLeavesNoTrace) {
  std::vector<uint32_t> failed = Paint("component_failed");
  std::vector<uint32_t> install = Paint("component_install");
  ASSERT_FALSE(install.empty());
  RECT error = manager_.FindControl("intall_error")->GetPos();
  for (int y = error.top; y < error.bottom; ++y) {
    for (int x = error.left; x < error.right; ++x) ASSERT_FALSE(Reddish(At(install, x, y)));
  }
  EXPECT_NE(failed, install);
}

}  // namespace
