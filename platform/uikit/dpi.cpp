// The DPI on the windowing stand-in, which reads it from the display.
#include "platform/uikit/dpi.h"

namespace uikit {

int WindowDpi(HWND hwnd) {
  UINT dpi = hwnd ? GetDpiForWindow(hwnd) : GetDpiForSystem();
  return dpi ? static_cast<int>(dpi) : 96;
}

}  // namespace uikit
