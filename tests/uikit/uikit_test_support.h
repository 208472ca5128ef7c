// Shared by the kit's tests: the packed skin, and a manager holding it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/uikit.h"

namespace uikit_test {

// Points the kit at the skin the build packed.
inline void UseBuiltSkin() {
  CPaintManagerUI::SetResourcePath(UIKIT_TEST_RESOURCES);
  CPaintManagerUI::SetResourceZip("res_update.zip", false);
}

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

}  // namespace uikit_test
