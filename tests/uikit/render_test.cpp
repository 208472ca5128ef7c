// Painting headless: each panel of the skin against its golden image (exact, with the pinned
// font), and no text of the program without glyphs.
//
// UIKIT_UPDATE_GOLDENS=1 rewrites the golden images from what the kit paints now; look at them
// before committing.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/uikit/cairo_painter.h"
#include "tests/uikit/uikit_test_support.h"

namespace {

class PanelImage : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    uikit_test::UseBuiltSkin();
    CDialogBuilder builder;
    CControlUI* root = builder.Create("skin.xml", 0u, nullptr, &pm);
    ASSERT_NE(root, nullptr) << builder.GetLastError();
    pm.AttachDialog(root);
    uikit_test::FillAsTheProgramDoes(pm);
  }
  CPaintManagerUI pm;
};

TEST_P(PanelImage, MatchesGolden) {
  const std::string panel = GetParam();
  uikit_test::ShowPanel(pm, panel.c_str());
  CairoPainter painter(550, 300);
  painter.Clear();
  pm.PaintTo(painter, RECT{0, 0, 550, 300});
  EXPECT_EQ(painter.UnknownGlyphs(), 0) << "a text of the skin has no glyph in the skin's font";

  const std::string golden = std::string(UIKIT_TEST_SOURCE_DIR) + "/golden/" + panel + ".png";
  const std::string actual = std::string(UIKIT_TEST_BINARY_DIR) + "/" + panel + ".png";
  ASSERT_TRUE(painter.WritePng(actual.c_str()));
  const char* update = std::getenv("UIKIT_UPDATE_GOLDENS");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(painter.WritePng(golden.c_str()));
    GTEST_SKIP() << "rewrote " << golden;
  }

  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owned(
      cairo_image_surface_create_from_png(golden.c_str()), &cairo_surface_destroy);
  cairo_surface_t* expected = owned.get();
  ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << "no golden image " << golden;
  ASSERT_EQ(cairo_image_surface_get_width(expected), 550);
  ASSERT_EQ(cairo_image_surface_get_height(expected), 300);
  cairo_surface_flush(expected);
  const auto* want = cairo_image_surface_get_data(expected);
  int wantStride = cairo_image_surface_get_stride(expected);
  const auto* got = reinterpret_cast<const unsigned char*>(painter.Pixels());
  int differing = 0;
  int firstX = -1, firstY = -1;
  for (int y = 0; y < 300; ++y) {
    const auto* w = reinterpret_cast<const uint32_t*>(want + y * wantStride);
    const auto* g = reinterpret_cast<const uint32_t*>(got + y * painter.Stride());
    for (int x = 0; x < 550; ++x) {
      if (w[x] != g[x]) {
        if (differing++ == 0) {
          firstX = x;
          firstY = y;
        }
      }
    }
  }
  EXPECT_EQ(differing, 0) << "first at " << firstX << "," << firstY << "; painted image kept as "
                          << actual;
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelImage, ::testing::ValuesIn(uikit_test::Panels()),
                         [](const auto& info) { return std::string(info.param); });

// Every text the program puts in the window or its logs, as it formats them.
const char* kProgramTexts[] = {
    "QrvUpdater",
    "Vellumcast升级失败!",
    "不合法的JSON格式",
    "-----------------",
    "version = 1.0.0.5",
    "请升级至最新版本!",
    "已检测到最新版本 v1.0.0.5",
    "版本更新 1.0.0.4 > 1.0.0.5",
    "下载速度 1024.00B",
    "下载速度 1.00kB",
    "下载速度 12.50M",
    "下载速度 1.20G",
    "升级包大小0.00B/0.00B",
    "升级包大小71.53M/143.05M",
    "0 %",
    "100 %",
    "正在安装中...",
    "文件校应中...",
    "正在执行回滚操作...",
    "正在删除临时文件...",
    uikit_test::kReleaseNotes,
};

TEST(Glyphs, EveryTextOfTheProgramHasGlyphsInEveryFontOfTheSkin) {
  uikit_test::UseBuiltSkin();
  CPaintManagerUI pm;
  CDialogBuilder builder;
  CControlUI* root = builder.Create("skin.xml", 0u, nullptr, &pm);
  ASSERT_NE(root, nullptr) << builder.GetLastError();
  pm.AttachDialog(root);
  CairoPainter painter(8, 8);
  for (int font = 0; font < 4; ++font) {
    for (const char* text : kProgramTexts) {
      EXPECT_EQ(painter.CountUnknownGlyphs(text, pm.GetFont(font)), 0)
          << "font " << font << ": " << text;
    }
  }
}

TEST(Glyphs, ATextOutsideTheFontIsCounted) {
  CairoPainter painter(8, 8);
  UIFont font;
  font.family = "WenQuanYi Micro Hei";
  // Egyptian hieroglyphs: no font that the tests allow has them.
  EXPECT_EQ(painter.CountUnknownGlyphs("\xF0\x93\x80\x80\xF0\x93\x80\x81", font), 2);
  // A byte that is not UTF-8 is drawn as a replacement mark, which the font has.
  EXPECT_EQ(painter.CountUnknownGlyphs("a\xFF"
                                       "b",
                                       font),
            0);
}

}  // namespace
