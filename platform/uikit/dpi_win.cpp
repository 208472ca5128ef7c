// The DPI on Windows. The program declares itself per-monitor aware in its manifest, so the
// system reports the monitor's real DPI. GetDpiForWindow is found at run time: systems before
// Windows 10 lack it, and then the screen's LOGPIXELSX (the system DPI) is the answer.
#include "platform/uikit/dpi.h"

namespace uikit {

int WindowDpi(HWND hwnd) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  using DpiForSystem = UINT(WINAPI*)();
  static const HMODULE user32 = GetModuleHandleA("user32.dll");
  static const auto forWindow = user32 ? reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(
                                             GetProcAddress(user32, "GetDpiForWindow")))
                                       : nullptr;
  static const auto forSystem = user32 ? reinterpret_cast<DpiForSystem>(reinterpret_cast<void*>(
                                             GetProcAddress(user32, "GetDpiForSystem")))
                                       : nullptr;
  UINT dpi = 0;
  if (hwnd && forWindow) dpi = forWindow(hwnd);
  if (!dpi && !hwnd && forSystem) dpi = forSystem();
  if (!dpi) {
    HDC screen = GetDC(nullptr);
    if (screen) {
      dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
      ReleaseDC(nullptr, screen);
    }
  }
  return dpi ? static_cast<int>(dpi) : 96;
}

}  // namespace uikit
