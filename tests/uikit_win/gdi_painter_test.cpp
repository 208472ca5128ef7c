// The skin from the resource archive beside the program, laid out and painted by the GDI painter:
// colours land inside the controls that carry them and nowhere else, rounded shapes have smooth
// edges, the progress fill keeps inside its track, and every Chinese text shows real glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/uikit/coverage_raster.h"
#include "tests/uikit/uikit_test_support.h"
#include "tests/uikit_win/gdi_test_support.h"

namespace {

using gdi_test::Image;
using gdi_test::Rgb;

constexpr int kWidth = 550;
constexpr int kHeight = 300;
const Rgb kWhite{255, 255, 255};
const Rgb kBlue{0x2F, 0x6F, 0xDE};  // the skin's title bar, buttons and progress fill

// Text drawn in the failure red: red well above green and blue (anti-aliased edges included).
bool Reddish(Rgb c) {
  return c.r > 150 && c.r - c.g > 60 && c.r - c.b > 60;
}

// A colour strictly between two others, channel by channel: a pixel that a shape's edge only
// partly covers.
bool Between(Rgb c, Rgb a, Rgb b) {
  auto within = [](int v, int x, int y) { return v >= std::min(x, y) && v <= std::max(x, y); };
  return c != a && c != b && within(c.r, a.r, b.r) && within(c.g, a.g, b.g) &&
         within(c.b, a.b, b.b);
}

class SkinOnGdi : public ::testing::Test {
 protected:
  void SetUp() override {
    gdi_test::UseSkinBesideProgram();
    CDialogBuilder builder;
    root_ = builder.Create("skin.xml", 0u, nullptr, &manager_, nullptr);
    ASSERT_NE(root_, nullptr) << builder.GetLastError();
    ASSERT_TRUE(manager_.AttachDialog(root_));
  }

  // Shows one panel, as the program does, and paints the window.
  Image Paint(const char* panel) {
    uikit_test::ShowPanel(manager_, panel);
    Image image = gdi_test::Render(manager_, kWidth, kHeight);
    EXPECT_EQ(image.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    return image;
  }

  CPaintManagerUI manager_;
  CControlUI* root_ = nullptr;
};

TEST_F(SkinOnGdi, FillsLandWhereTheLayoutPutsThem) {
  Image image = Paint("component_init");
  ASSERT_FALSE(image.pixels.empty());
  // The title bar's blue, the window's white, the border's grey at the edge.
  EXPECT_EQ(image.At(200, 20), kBlue);
  EXPECT_EQ(image.At(5, 290), kWhite);
  EXPECT_EQ(image.At(0, 150).r, 0xCB);
  // The update button's blue fill, inside its rectangle (corners are rounded, the middle
  // of the left edge is not).
  RECT button = manager_.FindControl("update1")->GetPos();
  EXPECT_EQ(image.At(button.left, (button.top + button.bottom) / 2), kBlue);
  EXPECT_EQ(image.At(button.left - 1, (button.top + button.bottom) / 2), kWhite);
}

TEST_F(SkinOnGdi, TextIsDrawnInsideItsControlOnly) {
  Image image = Paint("component_failed");
  ASSERT_FALSE(image.pixels.empty());
  RECT error = manager_.FindControl("intall_error")->GetPos();
  int inside = 0;
  int outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!Reddish(image.At(x, y))) continue;
      bool in = x >= error.left && x < error.right && y >= error.top && y < error.bottom;
      (in ? inside : outside)++;
    }
  }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
}

TEST_F(SkinOnGdi, AHiddenPanelLeavesNoTrace) {
  Image failed = Paint("component_failed");
  Image install = Paint("component_install");
  ASSERT_FALSE(install.pixels.empty());
  RECT error = manager_.FindControl("intall_error")->GetPos();
  for (int y = error.top; y < error.bottom; ++y) {
    for (int x = error.left; x < error.right; ++x) ASSERT_FALSE(Reddish(install.At(x, y)));
  }
  EXPECT_NE(failed.pixels, install.pixels);
}

// Every corner of a rounded control has pixels between its edge's colour and what lies outside
// it: GDI's own round rectangles would have none (a staircase).
TEST_F(SkinOnGdi, RoundedCornersAreSmooth) {
  struct Case {
    const char* panel;
    const char* control;
  };
  for (Case c :
       {Case{"component_init", "update1"}, Case{"component_init", "no-update"},
        Case{"component_init", "updateLog"}, Case{"component_download", "download_progress"}}) {
    SCOPED_TRACE(c.control);
    Image image = Paint(c.panel);
    ASSERT_FALSE(image.pixels.empty());
    CControlUI* control = manager_.FindControl(c.control);
    RECT rc = control->GetPos();
    int r = control->GetBorderRound();
    ASSERT_GT(r, 1) << "the skin rounds this control";
    int midY = (rc.top + rc.bottom) / 2;
    Rgb edge = image.At(rc.left, midY);
    Rgb outside = image.At(rc.left - 1, midY);
    ASSERT_NE(edge, outside);
    for (int corner = 0; corner < 4; ++corner) {
      int x0 = corner % 2 ? rc.right - r : rc.left;
      int y0 = corner / 2 ? rc.bottom - r : rc.top;
      int smooth = 0;
      for (int y = y0; y < y0 + r; ++y)
        for (int x = x0; x < x0 + r; ++x) smooth += Between(image.At(x, y), edge, outside);
      EXPECT_GE(smooth, 2) << "corner " << corner;
    }
  }
}

// The window's own outline, in the image's alpha: the top corners, which the window's region
// rounds, fade out over partly covered pixels; the bottom ones, which it leaves square, are
// whole to the last pixel.
TEST_F(SkinOnGdi, TheWindowsTopCornersAreSmoothAndItsBottomOnesSquare) {
  Image image = Paint("component_init");
  ASSERT_FALSE(image.pixels.empty());
  SIZE corner = manager_.GetRoundCorner();
  const int r = corner.cx / 2;
  ASSERT_GT(r, 1) << "the skin rounds the window";
  auto alpha = [&](int x, int y) {
    return image.pixels[static_cast<size_t>(y) * kWidth + x] >> 24;
  };
  for (int c = 0; c < 4; ++c) {
    bool right = c % 2 != 0;
    bool bottom = c / 2 != 0;
    int partial = 0;
    int clear = 0;
    for (int dy = 0; dy < r; ++dy) {
      for (int dx = 0; dx < r; ++dx) {
        uint32_t a = alpha(right ? kWidth - 1 - dx : dx, bottom ? kHeight - 1 - dy : dy);
        partial += a > 0 && a < 255;
        clear += a == 0;
      }
    }
    if (bottom) {
      EXPECT_EQ(partial + clear, 0) << "corner " << c;
    } else {
      EXPECT_GE(partial, 2) << "corner " << c;
      EXPECT_GT(clear, 0) << "corner " << c;
    }
  }
}

class ProgressFill : public SkinOnGdi, public ::testing::WithParamInterface<int> {
 protected:
  Image PaintAt(int percent) {
    progress()->SetValue(percent);
    return Paint("component_download");
  }
  CProgressUI* progress() {
    return static_cast<CProgressUI*>(manager_.FindControl("download_progress"));
  }
};

// The fill is the track's rounded shape cut at the value: nothing of it outside the track or
// beyond the value, all of the track at 100 %.
TEST_P(ProgressFill, StaysInsideTheTrackShape) {
  const int percent = GetParam();
  Image empty = PaintAt(0);
  Image image = PaintAt(percent);
  ASSERT_FALSE(image.pixels.empty());
  RECT track = progress()->GetPos();
  int r = progress()->GetBorderRound();
  ASSERT_GT(r, 0) << "the skin rounds the track";
  const uikit::RoundedBox shape{double(track.left), double(track.top), double(track.right),
                                double(track.bottom), double(r)};
  const int filled = (track.right - track.left) * percent / 100;
  const Rgb trackColour = empty.At((track.left + track.right) / 2, (track.top + track.bottom) / 2);
  const int midY = (track.top + track.bottom) / 2;
  int leaks = 0;
  int missing = 0;
  for (int y = track.top - 3; y < track.bottom + 3; ++y) {
    for (int x = track.left - 3; x < track.right + 3; ++x) {
      double cover = uikit::CoverageRaster::Coverage(shape, x, y);
      bool beyond = x >= track.left + filled;
      if ((cover == 0 || beyond) && image.At(x, y) != empty.At(x, y)) ++leaks;
      if (percent == 100 && cover == 1 && image.At(x, y) != kBlue) ++missing;
    }
  }
  EXPECT_EQ(leaks, 0) << "fill pixels outside the track's shape or beyond the value";
  EXPECT_EQ(missing, 0) << "track pixels that a full bar leaves unfilled";
  if (percent > 0) {
    EXPECT_EQ(image.At(track.left + filled / 2, midY), kBlue);
  }
  if (filled >= 2 * r && percent < 100) {
    // The fill's own end is rounded too, and smooth.
    int smooth = 0;
    for (int y = track.top; y < track.top + r; ++y)
      for (int x = track.left + filled - r; x < track.left + filled; ++x)
        smooth += Between(image.At(x, y), kBlue, trackColour);
    EXPECT_GE(smooth, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Percent, ProgressFill, ::testing::Values(0, 1, 2, 50, 99, 100));

// Each Chinese text of a panel replaced by as many characters of the code page's user-defined
// area, which no font has a glyph for: the render that a machine without a CJK font would show.
void ReplaceByMissingGlyphs(CControlUI* control, std::vector<CControlUI*>& changed) {
  if (!control->IsVisibleForLayout()) return;
  std::string text = control->GetText().GetData();
  if (std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) {
    std::string missing;
    for (size_t i = 0; i < text.size(); ++i) {
      if ((text[i] & 0x80) && i + 1 < text.size()) {
        missing += "\xAA\xA1";  // U+E000 in code page 936
        ++i;
      } else {
        missing += text[i];
      }
    }
    control->SetText(missing.c_str());
    changed.push_back(control);
  }
  if (auto* container = dynamic_cast<CContainerUI*>(control)) {
    for (int i = 0; i < container->GetCount(); ++i)
      ReplaceByMissingGlyphs(container->GetItemAt(i), changed);
  }
}

class PanelGlyphs : public SkinOnGdi, public ::testing::WithParamInterface<const char*> {};

TEST_P(PanelGlyphs, ChineseTextsShowRealGlyphs) {
  ASSERT_EQ(GetACP(), 936u) << "the Chinese texts need the GBK code page (the test's locale)";
  uikit_test::FillAsTheProgramDoes(manager_);
  Image real = Paint(GetParam());
  ASSERT_FALSE(real.pixels.empty());
  gdi_test::WritePam(real, std::string(GetParam()) + ".gdi.pam");  // kept as an artifact
  std::vector<CControlUI*> changed;
  ReplaceByMissingGlyphs(root_, changed);
  ASSERT_FALSE(changed.empty()) << "the panel has no Chinese text";
  Image tofu = gdi_test::Render(manager_, kWidth, kHeight);
  for (CControlUI* control : changed) {
    RECT rc = control->GetPos();
    int differing = 0;
    for (int y = std::max<LONG>(0, rc.top); y < std::min<LONG>(kHeight, rc.bottom); ++y)
      for (int x = std::max<LONG>(0, rc.left); x < std::min<LONG>(kWidth, rc.right); ++x)
        differing += real.At(x, y) != tofu.At(x, y);
    EXPECT_GT(differing, 30) << control->GetText().GetData()
                             << ": drawn as a font without Chinese glyphs draws it";
  }
}

INSTANTIATE_TEST_SUITE_P(, PanelGlyphs, ::testing::ValuesIn(uikit_test::Panels()));

}  // namespace
