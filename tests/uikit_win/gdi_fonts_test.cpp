// The faces that the Windows painter draws with: the skin's family when installed, else the CJK
// faces of Chinese Windows, else the system's GUI font; and a bold that is really heavier.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/uikit/gdi_fonts.h"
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

// Two lines of the same title, regular and bold, in a small layout of their own.
class TitleWeight : public ::testing::Test {
 protected:
  gdi_test::Image PaintTitles(const char* family) {
    std::string xml = std::string("<Window size=\"300,80\"><Font id=\"0\" name=\"") + family +
                      "\" size=\"18\"/><Font id=\"1\" name=\"" + family +
                      "\" size=\"18\" bold=\"true\"/>"
                      "<VerticalLayout bkcolor=\"#FFFFFFFF\">"
                      "<Text name=\"regular\" height=\"40\" font=\"0\" textcolor=\"#FF000000\"/>"
                      "<Text name=\"bold\" height=\"40\" font=\"1\" textcolor=\"#FF000000\"/>"
                      "</VerticalLayout></Window>";
    CDialogBuilder builder;
    CControlUI* root = builder.Create(xml.c_str(), 0u, nullptr, &manager_, nullptr);
    EXPECT_NE(root, nullptr) << builder.GetLastError();
    if (!root) return {};
    manager_.AttachDialog(root);
    manager_.FindControl("regular")->SetText("正在下载升级包 Update");
    manager_.FindControl("bold")->SetText("正在下载升级包 Update");
    return gdi_test::Render(manager_, 300, 80);
  }

  // Ink in rows [top, bottom): how much black the text put there, in pixels.
  static double Ink(const gdi_test::Image& image, int top, int bottom) {
    double ink = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < image.width; ++x) ink += (255 - image.At(x, y).g) / 255.0;
    return ink;
  }

  CPaintManagerUI manager_;
};

TEST_F(TitleWeight, BoldIsHeavierThanRegular) {
  ASSERT_EQ(GetACP(), 936u) << "the Chinese texts need the GBK code page (the test's locale)";
  for (const char* family : {"WenQuanYi Micro Hei", "No Such Face Anywhere"}) {
    SCOPED_TRACE(family);
    gdi_test::Image image = PaintTitles(family);
    ASSERT_FALSE(image.pixels.empty());
    double regular = Ink(image, 0, 40);
    double bold = Ink(image, 40, 80);
    EXPECT_GT(regular, 300);
    EXPECT_GT(bold, 1.2 * regular);
    std::printf("%s: regular ink %.0f, bold ink %.0f (x%.2f)\n", family, regular, bold,
                bold / regular);
  }
}

}  // namespace
