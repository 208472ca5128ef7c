// The faces that the Windows painter draws with: the skin's family when installed, else the CJK
// faces of Chinese Windows, else the system's GUI font; and a bold that is really heavier.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/uikit/gdi_fonts.h"
#include "tests/uikit/uikit_test_support.h"
#include "tests/uikit_win/gdi_test_support.h"

namespace {

struct ChoiceCase {
  const char* name;
  std::set<std::wstring> installed;
  std::wstring skin;
  std::wstring chosen;
};

TEST(FontChoice, FallsBackInOrder) {
  const ChoiceCase cases[] = {
      {"the skin's face first",
       {L"Skin Face", L"Microsoft YaHei", L"SimSun"},
       L"Skin Face",
       L"Skin Face"},
      {"then Microsoft YaHei", {L"Microsoft YaHei", L"SimSun"}, L"Skin Face", L"Microsoft YaHei"},
      {"then SimSun", {L"SimSun", L"Arial"}, L"Skin Face", L"SimSun"},
      {"then the GUI font", {L"Arial"}, L"Skin Face", L"GUI Face"},
      {"a skin without a family", {L"SimSun"}, L"", L"SimSun"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto installed = [&](const std::wstring& face) { return c.installed.count(face) > 0; };
    EXPECT_EQ(uikit::ChooseFontFace(c.skin, installed, L"GUI Face"), c.chosen);
  }
}

TEST(FontChoice, AsksTheSystemWhatIsInstalled) {
  // The CJK font that the project installs, which Wine takes from the host.
  EXPECT_TRUE(uikit::FontFaceInstalled(L"WenQuanYi Micro Hei"));
  EXPECT_EQ(uikit::ChooseFontFace(L"WenQuanYi Micro Hei"), L"WenQuanYi Micro Hei");
  EXPECT_FALSE(uikit::FontFaceInstalled(L"No Such Face Anywhere"));
  EXPECT_FALSE(uikit::FontFaceInstalled(L""));
  std::wstring gui = uikit::DefaultGuiFontFace();
  EXPECT_FALSE(gui.empty());
  std::wstring chosen = uikit::ChooseFontFace(L"No Such Face Anywhere");
  EXPECT_FALSE(chosen.empty());
  EXPECT_NE(chosen, L"No Such Face Anywhere");
  EXPECT_TRUE(chosen == gui || uikit::FontFaceInstalled(chosen));
}

// The title's lines, regular and bold, in a small layout of their own.
class TitleWeight : public ::testing::Test {
 protected:
  struct Weights {
    double regular = 0;
    double bold = 0;
  };
  Weights PaintTitles(const char* family) {
    CDialogBuilder builder;
    std::string xml = uikit_test::TitleWeightLayout(family);
    CControlUI* root = builder.Create(xml.c_str(), 0u, nullptr, &manager_, nullptr);
    EXPECT_NE(root, nullptr) << builder.GetLastError();
    if (!root) return {};
    manager_.AttachDialog(root);
    manager_.FindControl("regular")->SetText(uikit_test::kTitleWeightText);
    manager_.FindControl("bold")->SetText(uikit_test::kTitleWeightText);
    gdi_test::Image image = gdi_test::Render(manager_, 300, 80);
    EXPECT_FALSE(image.pixels.empty());
    if (image.pixels.empty()) return {};
    Weights w{uikit_test::Ink(image.pixels, 300, 0, 40),
              uikit_test::Ink(image.pixels, 300, 40, 80)};
    std::printf("%s: regular ink %.0f, bold ink %.0f (x%.2f)\n", family, w.regular, w.bold,
                w.bold / w.regular);
    return w;
  }

  CPaintManagerUI manager_;
};

// With the skin's font, each weight is as heavy as the Linux painter draws it; GDI's own
// blending drew the regular a quarter lighter.
TEST_F(TitleWeight, MatchesTheLinuxPainter) {
  ASSERT_EQ(GetACP(), 936u) << "the Chinese texts need the GBK code page (the test's locale)";
  Weights w = PaintTitles("WenQuanYi Micro Hei");
  EXPECT_NEAR(w.regular, uikit_test::kLinuxTitleInk.regular,
              0.08 * uikit_test::kLinuxTitleInk.regular);
  EXPECT_NEAR(w.bold, uikit_test::kLinuxTitleInk.bold, 0.08 * uikit_test::kLinuxTitleInk.bold);
}

TEST_F(TitleWeight, BoldIsHeavierInTheFallbackFaceToo) {
  ASSERT_EQ(GetACP(), 936u) << "the Chinese texts need the GBK code page (the test's locale)";
  Weights w = PaintTitles("No Such Face Anywhere");
  EXPECT_GT(w.regular, 300);
  EXPECT_GT(w.bold, 1.2 * w.regular);
}

}  // namespace
