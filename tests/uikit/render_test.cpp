// Painting headless: each panel of the skin, at the least size and maximised, long and
// scrolled notes, notes with an address, and the progress bar, against golden images painted as
// the window paints them (the skin's font with the system's hinting and synthetic bold, pinned by
// fonts.conf), within a tolerance; and no text of the program without glyphs.
//
// UIKIT_UPDATE_GOLDENS=1 rewrites the golden images from what the kit paints now; look at them
// before committing.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/cairo_painter.h"
#include "tests/uikit/uikit_test_support.h"

namespace {

// Thirty numbered lines of notes, as a long manifest gives them.
std::string LongNotes() {
  std::string notes;
  for (int i = 1; i <= 30; ++i)
    notes += (i > 1 ? "\n" : "") + std::to_string(i) + ". 优化了直播推流的稳定性与启动速度";
  return notes;
}

void SetProgress(CPaintManagerUI& pm, int percent) {
  static_cast<CProgressUI*>(pm.FindControl("download_progress"))->SetValue(percent);
  pm.FindControl("download_percent")->SetText((std::to_string(percent) + " %").c_str());
}

// One reference image: a panel, filled as the program fills it, at a size, after a change.
struct GoldenCase {
  const char* name;
  const char* panel;
  int width = 550;  // the window's least size, at which it opens
  int height = 300;
  std::function<void(CPaintManagerUI&)> change = [](CPaintManagerUI&) {};
  // Scrolls the notes this many lines once they are laid out.
  int scrollLines = 0;
  // The display's scale: 96 is 100 %, 144 is 150 %, 192 is 200 %.
  int dpi = 96;
};
std::ostream& operator<<(std::ostream& o, const GoldenCase& c) {
  return o << c.name;
}

const auto kUnchanged = [](CPaintManagerUI&) {};

// Maximised on a 1280 x 800 screen whose work area is the screen.
constexpr int kMaxWidth = 1280, kMaxHeight = 800;

const GoldenCase kGoldens[] = {
    {"component_init", "component_init"},
    {"component_download", "component_download"},
    {"component_install", "component_install"},
    {"component_failed", "component_failed"},
    {"component_init_maximised", "component_init", kMaxWidth, kMaxHeight},
    {"component_download_maximised", "component_download", kMaxWidth, kMaxHeight},
    {"component_install_maximised", "component_install", kMaxWidth, kMaxHeight},
    {"component_failed_maximised", "component_failed", kMaxWidth, kMaxHeight},
    {"notes_long_top", "component_init", 550, 300,
     [](CPaintManagerUI& pm) { pm.FindControl("updateLog")->SetText(LongNotes().c_str()); }},
    {"notes_long_end", "component_init", 550, 300,
     [](CPaintManagerUI& pm) { pm.FindControl("updateLog")->SetText(LongNotes().c_str()); }, 1000},
    {"notes_url", "component_init", 550, 300,
     [](CPaintManagerUI& pm) {
       pm.FindControl("updateLog")
           ->SetText(
               "1. "
               "完整安装包：http://updates.example.com/releases/2.0.0.15/"
               "QRV_Setup_2.0.0.15_full.exe\n"
               "2. 插件目录 C:\\Program Files\\QRV\\plugins\\chat_overlay_renderer.dll 已更新\n"
               "3. 版本 2.0.0.15-beta.3+build.20261230 修复了推流卡顿");
     }},
    {"progress_0", "component_download", 550, 300, [](CPaintManagerUI& pm) { SetProgress(pm, 0); }},
    {"progress_1", "component_download", 550, 300, [](CPaintManagerUI& pm) { SetProgress(pm, 1); }},
    {"progress_50", "component_download", 550, 300,
     [](CPaintManagerUI& pm) { SetProgress(pm, 50); }},
    {"progress_100", "component_download", 550, 300,
     [](CPaintManagerUI& pm) { SetProgress(pm, 100); }},
    // At 150 % and 200 %, at the least size the window then has.
    {"component_init_150", "component_init", 825, 450, kUnchanged, 0, 144},
    {"component_download_150", "component_download", 825, 450, kUnchanged, 0, 144},
    {"component_install_150", "component_install", 825, 450, kUnchanged, 0, 144},
    {"component_failed_150", "component_failed", 825, 450, kUnchanged, 0, 144},
    {"notes_long_end_150", "component_init", 825, 450,
     [](CPaintManagerUI& pm) { pm.FindControl("updateLog")->SetText(LongNotes().c_str()); }, 1000,
     144},
    {"component_init_200", "component_init", 1100, 600, kUnchanged, 0, 192},
    {"component_download_200", "component_download", 1100, 600, kUnchanged, 0, 192},
    {"component_install_200", "component_install", 1100, 600, kUnchanged, 0, 192},
    {"component_failed_200", "component_failed", 1100, 600, kUnchanged, 0, 192},
};

// The built skin's layout attached to pm, as the window attaches it.
::testing::AssertionResult AttachBuiltSkin(CPaintManagerUI& pm) {
  uikit_test::UseBuiltSkin();
  CDialogBuilder builder;
  CControlUI* root = builder.Create("skin.xml", 0u, nullptr, &pm);
  if (!root) return ::testing::AssertionFailure() << builder.GetLastError();
  pm.AttachDialog(root);
  return ::testing::AssertionSuccess();
}

class PanelImage : public ::testing::TestWithParam<GoldenCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AttachBuiltSkin(pm));
    uikit_test::FillAsTheProgramDoes(pm);
  }
  // The case painted as the window paints it.
  std::unique_ptr<CairoPainter> Paint(const GoldenCase& c) {
    pm.SetDpi(c.dpi);
    uikit_test::ShowPanel(pm, c.panel);
    c.change(pm);
    auto painter = std::make_unique<CairoPainter>(c.width, c.height);
    painter->Clear();
    pm.PaintTo(*painter, RECT{0, 0, c.width, c.height});
    if (c.scrollLines) {
      pm.FindControl("updateLog")->ScrollLines(c.scrollLines);
      painter->Clear();
      pm.PaintTo(*painter, RECT{0, 0, c.width, c.height});
    }
    return painter;
  }
  CPaintManagerUI pm;
};

// A channel differs when it is off by more than kChannel; an image matches while at most
// kPixels pixels differ. A change of font version or rasteriser moves a few edge pixels; a
// missing bold or a control one pixel off moves hundreds (PanelImage.ToleranceCatches...).
constexpr int kChannel = 48;
constexpr int kPixels = 40;

struct Difference {
  int pixels = 0;
  int firstX = -1, firstY = -1;
};

Difference Compare(cairo_surface_t* expected, CairoPainter& got) {
  Difference d;
  cairo_surface_flush(expected);
  const auto* want = cairo_image_surface_get_data(expected);
  const int wantStride = cairo_image_surface_get_stride(expected);
  const auto* have = reinterpret_cast<const unsigned char*>(got.Pixels());
  for (int y = 0; y < got.Height(); ++y) {
    const auto* w = reinterpret_cast<const uint32_t*>(want + y * wantStride);
    const auto* g = reinterpret_cast<const uint32_t*>(have + y * got.Stride());
    for (int x = 0; x < got.Width(); ++x) {
      bool differs = false;
      for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((w[x] >> shift) & 0xFF),
            b = static_cast<int>((g[x] >> shift) & 0xFF);
        differs = differs || std::abs(a - b) > kChannel;
      }
      if (differs && d.pixels++ == 0) {
        d.firstX = x;
        d.firstY = y;
      }
    }
  }
  return d;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface LoadGolden(const std::string& name) {
  const std::string path = std::string(UIKIT_TEST_SOURCE_DIR) + "/golden/" + name + ".png";
  return Surface(cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy);
}

TEST_P(PanelImage, MatchesGolden) {
  const GoldenCase& c = GetParam();
  auto painter = Paint(c);
  EXPECT_EQ(painter->UnknownGlyphs(), 0) << "a text of the skin has no glyph in the skin's font";

  const std::string golden = std::string(UIKIT_TEST_SOURCE_DIR) + "/golden/" + c.name + ".png";
  const std::string actual = std::string(UIKIT_TEST_BINARY_DIR) + "/" + c.name + ".png";
  ASSERT_TRUE(painter->WritePng(actual.c_str()));
  const char* update = std::getenv("UIKIT_UPDATE_GOLDENS");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(painter->WritePng(golden.c_str()));
    GTEST_SKIP() << "rewrote " << golden;
  }
  Surface expected = LoadGolden(c.name);
  ASSERT_EQ(cairo_surface_status(expected.get()), CAIRO_STATUS_SUCCESS) << "no golden " << golden;
  ASSERT_EQ(cairo_image_surface_get_width(expected.get()), c.width);
  ASSERT_EQ(cairo_image_surface_get_height(expected.get()), c.height);
  Difference d = Compare(expected.get(), *painter);
  EXPECT_LE(d.pixels, kPixels) << d.pixels << " pixels differ, the first at " << d.firstX << ","
                               << d.firstY << "; painted image kept as " << actual;
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelImage, ::testing::ValuesIn(kGoldens),
                         [](const auto& info) { return std::string(info.param.name); });

// The tolerance is no blanket: the start panel with its title in the regular weight, or with
// the headline one pixel lower, is told from its golden.
TEST_F(PanelImage, ToleranceCatchesAMissingBoldAndAShiftedControl) {
  Surface expected = LoadGolden("component_init");
  ASSERT_EQ(cairo_surface_status(expected.get()), CAIRO_STATUS_SUCCESS);
  UIFont regular = pm.GetFont(2);
  regular.bold = false;
  pm.AddFont(2, regular, false);
  EXPECT_GT(Compare(expected.get(), *Paint(kGoldens[0])).pixels, kPixels) << "a missing bold";

  SetUp();  // the skin as it is
  pm.FindControl("updateLabel")->SetAttribute("padding", "0,1,0,0");
  pm.NeedUpdate(true);
  EXPECT_GT(Compare(expected.get(), *Paint(kGoldens[0])).pixels, kPixels) << "a shifted headline";
}

// The link's underline is one crisp row the width of its text: a row of the link's colour with
// background right under it, not a line smeared over two half-covered rows.
TEST_F(PanelImage, TheLinksUnderlineIsOneCrispRow) {
  auto painter = Paint(GoldenCase{"failed", "component_failed"});
  CControlUI* link = pm.FindControl("download_installer1");
  const RECT text = link->ActiveRect();
  const uint32_t* px = painter->Pixels();
  const int stride = painter->Stride() / 4;
  // How many pixels of a row, across the text, are of the link's colour or near white.
  auto count = [&](int y, bool linkColoured) {
    int n = 0;
    for (int x = text.left + 2; x < text.right - 2; ++x) {
      const uint32_t p = px[y * stride + x];
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      n += linkColoured
               ? (std::abs(r - 0x2F) < 24 && std::abs(g - 0x6F) < 24 && std::abs(b - 0xDE) < 24)
               : (r > 0xF0 && g > 0xF0 && b > 0xF0);
    }
    return n;
  };
  const int width = text.right - text.left - 4;
  std::vector<int> full;
  const RECT box = link->GetPos();
  for (int y = box.top; y < box.bottom; ++y)
    if (count(y, true) > width * 9 / 10) full.push_back(y);
  ASSERT_EQ(full.size(), 1u) << "rows of the link's colour across the text";
  EXPECT_EQ(count(full[0] + 1, false), width) << "background right under the line";
}

// The window's region, as the program gives itself one for the layout's round corners (w by h):
// a rounded rectangle from the top joined with a rectangle from w down, one pixel beyond the
// window's size on the right and at the bottom.
HRGN WindowRegion(int width, int height, SIZE corner) {
  HRGN region = CreateRectRgn(0, corner.cx, width + 1, height + 1);
  HRGN rounded = CreateRoundRectRgn(0, 0, width + 1, height + 1 - corner.cx, corner.cx, corner.cy);
  CombineRgn(region, region, rounded, RGN_OR);
  DeleteObject(rounded);
  return region;
}

// Where the window's outline is in each row: the region's first and last pixel, and the first and
// last pixel that the paint covers at least half.
TEST(Frame, PaintedOutlineAndBorderFollowTheWindowRegion) {
  CPaintManagerUI pm;
  ASSERT_TRUE(AttachBuiltSkin(pm));
  const SIZE corner = pm.GetRoundCorner();
  ASSERT_GE(corner.cx, 8) << "corners this small are not seen";
  constexpr int kW = 550, kH = 300;
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(pm.RenderImage(kW, kH, pixels));
  HRGN region = WindowRegion(kW, kH, corner);
  auto painted = [&](int x, int y) {
    return (pixels[static_cast<size_t>(y) * kW + x] >> 24) >= 128;
  };
  const uint32_t titleBlue = 0xFF2F6FDE;
  std::vector<int> rows;
  for (int y = 0; y < corner.cx; ++y) rows.push_back(y);
  rows.push_back(kH - 1);
  for (int y : rows) {
    SCOPED_TRACE("row " + std::to_string(y));
    int regionLeft = 0, paintLeft = 0, regionRight = kW - 1, paintRight = kW - 1;
    while (regionLeft < kW && !PtInRegion(region, regionLeft, y)) ++regionLeft;
    while (paintLeft < kW && !painted(paintLeft, y)) ++paintLeft;
    while (regionRight >= 0 && !PtInRegion(region, regionRight, y)) --regionRight;
    while (paintRight >= 0 && !painted(paintRight, y)) --paintRight;
    EXPECT_NEAR(paintLeft, regionLeft, 1);
    EXPECT_NEAR(paintRight, regionRight, 1);
    // The outline is the border's, not the title bar's showing past it.
    EXPECT_NE(pixels[static_cast<size_t>(y) * kW + regionLeft], titleBlue);
    EXPECT_NE(pixels[static_cast<size_t>(y) * kW + regionRight], titleBlue);
  }
  // Visibly round: the top row starts well inside, the bottom row at the corner.
  int topLeft = 0;
  while (topLeft < kW && !painted(topLeft, 0)) ++topLeft;
  EXPECT_GE(topLeft, corner.cx / 4);
  EXPECT_TRUE(painted(0, kH - 1));
  EXPECT_TRUE(PtInRegion(region, 0, kH - 1));
  DeleteObject(region);
}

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
  CPaintManagerUI pm;
  ASSERT_TRUE(AttachBuiltSkin(pm));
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
