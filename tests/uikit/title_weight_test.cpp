// The title's weight as the real program draws it on Linux: with the system's font
// configuration (not the pinned one of the other kit tests), whose synthetic bold gives the
// skin's font, which has no bold face, its bold titles. The Windows painter's tests compare
// GDI's drawing with these figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/uikit/uikit_test_support.h"

namespace {

TEST(TitleWeight, LinuxFiguresHold) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  std::string xml = uikit_test::TitleWeightLayout("WenQuanYi Micro Hei");
  CControlUI* root = builder.Create(xml.c_str(), 0u, nullptr, &pm, nullptr);
  ASSERT_NE(root, nullptr) << builder.GetLastError();
  pm.AttachDialog(root);
  pm.FindControl("regular")->SetText(uikit_test::kTitleWeightText);
  pm.FindControl("bold")->SetText(uikit_test::kTitleWeightText);
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(pm.RenderImage(300, 80, pixels));
  double regular = uikit_test::Ink(pixels, 300, 0, 40);
  double bold = uikit_test::Ink(pixels, 300, 40, 80);
  // Within 2 %: a change of font, hinting or bold shows here first.
  EXPECT_NEAR(regular, uikit_test::kLinuxTitleInk.regular,
              0.02 * uikit_test::kLinuxTitleInk.regular);
  EXPECT_NEAR(bold, uikit_test::kLinuxTitleInk.bold, 0.02 * uikit_test::kLinuxTitleInk.bold);
}

}  // namespace
