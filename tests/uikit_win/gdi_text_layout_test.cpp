// What the GDI painter says of a text's lines is where it draws them: the kit scrolls the
// release notes by the measured line height, so a wrong figure would cut lines or show half ones.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/uikit/painter.h"
#include "tests/uikit/uikit_test_support.h"
#include "tests/uikit_win/gdi_test_support.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 900;

struct LayoutCase {
  const char* name;
  std::string text;
  int minLines;  // at least this many lines (wrapped texts: more than their paragraphs)
};

std::string NumberedLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += (i > 1 ? "\n" : "") + std::to_string(i) + ". 修复问题 fix";
  return text;
}

class MeasuredLines : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MeasuredLines, HoldTheInkOfEachLine) {
  ASSERT_EQ(GetACP(), 936u) << "the Chinese texts need the GBK code page (the test's locale)";
  const LayoutCase& c = GetParam();
  CPaintManagerUI manager;
  CDialogBuilder builder;
  std::string xml =
      "<Window size=\"240,900\"><Font id=\"0\" name=\"WenQuanYi Micro Hei\" "
      "size=\"12\" default=\"true\"/><VerticalLayout bkcolor=\"#FFFFFFFF\">"
      "<Text name=\"notes\" wordbreak=\"true\" valign=\"top\" "
      "textcolor=\"#FF000000\"/></VerticalLayout></Window>";
  CControlUI* root = builder.Create(xml.c_str(), 0u, nullptr, &manager, nullptr);
  ASSERT_NE(root, nullptr) << builder.GetLastError();
  manager.AttachDialog(root);
  manager.FindControl("notes")->SetText(c.text.c_str());
  gdi_test::Image image = gdi_test::Render(manager, kWidth, kHeight);
  ASSERT_FALSE(image.pixels.empty());

  std::unique_ptr<IUIWindowPainter> painter = CreateWindowPainter(8, 8);
  UITextExtent extent =
      painter->MeasureText(kWidth, c.text.c_str(), manager.GetFont(0), DT_UI_WORDBREAK);
  ASSERT_GE(extent.lines, c.minLines);
  ASSERT_GT(extent.lineHeight, 10);
  ASSERT_LT(extent.lines * extent.lineHeight, kHeight);
  // Every measured line has ink, and there is none past the last.
  for (int line = 0; line < extent.lines; ++line) {
    EXPECT_GT(uikit_test::Ink(image.pixels, kWidth, line * extent.lineHeight,
                              (line + 1) * extent.lineHeight),
              5)
        << "line " << line << " of " << extent.lines << " is empty";
  }
  EXPECT_EQ(uikit_test::Ink(image.pixels, kWidth, extent.lines * extent.lineHeight, kHeight), 0)
      << "ink below the measured lines";
}

INSTANTIATE_TEST_SUITE_P(
    , MeasuredLines,
    ::testing::Values(
        LayoutCase{"ThirtyLines", NumberedLines(30), 30},
        LayoutCase{"WrappedChinese",
                   "新增美颜滤镜和虚拟背景，优化了启动速度与内存占用，修复了直播推流偶发卡顿的问题",
                   2},
        LayoutCase{"WrappedAddress",
                   "详情见 http://update.example/vellumcast/releases/1.0.0.5/notes.html 页面", 2}),
    [](const auto& info) { return info.param.name; });

TEST(Measure, NothingToMeasure) {
  std::unique_ptr<IUIWindowPainter> painter = CreateWindowPainter(8, 8);
  UIFont font;
  EXPECT_EQ(painter->MeasureText(100, "", font, DT_UI_WORDBREAK).lines, 0);
  EXPECT_EQ(painter->MeasureText(0, "text", font, DT_UI_WORDBREAK).lines, 0);
  EXPECT_EQ(painter->MeasureText(100, "one line", font, 0).lines, 1);
}

}  // namespace
