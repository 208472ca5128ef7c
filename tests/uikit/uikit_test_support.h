// Shared by the kit's tests on both targets: the packed skin, and a manager holding it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/uikit.h"

namespace uikit_test {

#ifdef UIKIT_TEST_RESOURCES
// Points the kit at the skin the build packed.
inline void UseBuiltSkin() {
  CPaintManagerUI::SetResourcePath(UIKIT_TEST_RESOURCES);
  CPaintManagerUI::SetResourceZip("res_update.zip", false);
}
#endif

// The ids the program looks up, with the class each must have ("" for any).
struct NamedControl {
  const char* id;
  const char* cls;
};
inline const std::vector<NamedControl>& ProgramControls() {
  static const std::vector<NamedControl> controls = {
      {"closebtn", "Button"},     {"minbtn", "Button"},       {"update1", "Button"},
      {"update2", "Button"},      {"no-update", "Button"},    {"updateLabel", "Text"},
      {"updateVersion", "Text"},  {"updateLog", "Text"},      {"download_percent", "Text"},
      {"download_speed", "Text"}, {"download_info", "Text"},  {"download_progress", "Progress"},
      {"install_desc", "Text"},   {"intall_error", "Text"},   {"download_installer1", ""},
      {"component_init", ""},     {"component_download", ""}, {"component_install", ""},
      {"component_failed", ""},
  };
  return controls;
}

inline const std::vector<const char*>& Panels() {
  static const std::vector<const char*> panels = {"component_init", "component_download",
                                                  "component_install", "component_failed"};
  return panels;
}

// Shows one panel and hides the others, as the program's states do.
inline void ShowPanel(CPaintManagerUI& pm, const char* panel) {
  for (const char* p : Panels()) pm.FindControl(p)->SetVisible(std::string(p) == panel);
}

inline const char* const kReleaseNotes =
    "1. 修复了直播推流偶发卡顿的问题\n2. 优化了启动速度与内存占用\n3. 新增美颜滤镜和虚拟背景";

// Fills the panels with texts as the program's states and progress reports leave them.
inline void FillAsTheProgramDoes(CPaintManagerUI& pm) {
  pm.FindControl("updateLabel")->SetText("已检测到最新版本 v1.0.0.5");
  pm.FindControl("updateVersion")->SetText("版本更新 1.0.0.4 > 1.0.0.5");
  pm.FindControl("updateLog")->SetText(kReleaseNotes);
  static_cast<CProgressUI*>(pm.FindControl("download_progress"))->SetValue(42);
  pm.FindControl("download_percent")->SetText("42 %");
  pm.FindControl("download_speed")->SetText("下载速度 1.25M");
  pm.FindControl("download_info")->SetText("升级包大小60.08M/143.05M");
  pm.FindControl("install_desc")->SetText("文件校应中...");
}

// A small layout of two lines of the same title in `family` at the skin's title size: "regular"
// above "bold", black on white, each 40 pixels high, 300 wide.
inline std::string TitleWeightLayout(const char* family) {
  return std::string("<Window size=\"300,80\"><Font id=\"0\" name=\"") + family +
         "\" size=\"18\"/><Font id=\"1\" name=\"" + family +
         "\" size=\"18\" bold=\"true\"/>"
         "<VerticalLayout bkcolor=\"#FFFFFFFF\">"
         "<Text name=\"regular\" height=\"40\" font=\"0\" textcolor=\"#FF000000\"/>"
         "<Text name=\"bold\" height=\"40\" font=\"1\" textcolor=\"#FF000000\"/>"
         "</VerticalLayout></Window>";
}
inline const char* const kTitleWeightText = "正在下载升级包 Update";

// The ink of rows [top, bottom) of a 0xAARRGGBB image `width` wide, black on white: how many
// pixels' worth of black the text put there.
inline double Ink(const std::vector<uint32_t>& pixels, int width, int top, int bottom) {
  double ink = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < width; ++x)
      ink += (255 - ((pixels[static_cast<size_t>(y) * width + x] >> 8) & 0xFF)) / 255.0;
  return ink;
}

// The title lines' ink as the Linux painter draws them with the skin's font (WenQuanYi Micro
// Hei, which has no bold face: the bold is the synthetic one that fontconfig asks for), and
// with the system's font configuration, as the real program runs. Both painters are held to it.
struct TitleInk {
  double regular;
  double bold;
};
inline constexpr TitleInk kLinuxTitleInk{846, 1315};

}  // namespace uikit_test
