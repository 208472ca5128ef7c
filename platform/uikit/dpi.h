// The scale the kit draws at, in dots per inch (96 is 100 %).
#pragma once

#include "platform/win32.h"

namespace uikit {

// The DPI of the monitor a window is on; of the primary one for no window.
int WindowDpi(HWND hwnd);

// v at `dpi`, for a size given at 96, rounded to the nearest pixel.
inline int ScaleForDpi(int v, int dpi) {
  return v >= 0 ? (v * dpi + 48) / 96 : -((-v * dpi + 48) / 96);
}

}  // namespace uikit
