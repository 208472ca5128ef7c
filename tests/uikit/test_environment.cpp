// Set before any test runs: text is rendered with the CJK font alone (golden images and glyph
// counts depend on nothing else), and windows go to the headless display.
#include <cstdlib>

namespace {

struct Environment {
  Environment() {
    setenv("FONTCONFIG_FILE", UIKIT_TEST_SOURCE_DIR "/fonts.conf", 1);
    setenv("UPDATER_DISPLAY", "headless", 1);
  }
} environment;

}  // namespace
