// The headless display: no server; windows keep their presented image, input is injected.
#include <algorithm>
#include <cstring>

#include "platform/win32/window_internal.h"

namespace standin::window {
namespace {

// Stands for a screen that exists just as numbers: windows get no native handle, and showing one
// merely sets a flag. The screen, work area and DPI are shared globals changed under the windowing
// lock, and the pointer is a shared point that injected mouse input moves. Capture reads back the
// image kept in the window.
RECT g_screen{0, 0, 1920, 1080};
RECT g_work{0, 0, 1920, 1080};
UINT g_dpi = 96;

class HeadlessDisplay : public Display {
 public:
  StandinDisplayKind Kind() const override { return StandinDisplayKind::kHeadless; }
  RECT Screen() override { return g_screen; }
  RECT WorkArea() override { return g_work; }
  void Create(Window&) override {}
  void Destroy(Window&) override {}
  void SetTitle(Window&) override {}
  void SetGeometry(Window&) override {}
  void SetStyle(Window&) override {}
  void Map(Window& w) override { w.nativeMapped = true; }
  void Unmap(Window& w) override { w.nativeMapped = false; }
  void Iconify(Window& w) override { w.nativeMapped = false; }
  void SetShape(Window&) override {}
  void Present(Window&) override {}
  // The result has the client's size and starts as zeros; the overlap with the stored image is
  // then copied row by row. A 100x50 client with an 80x60 image gets 80 columns of 50 rows.
  bool Capture(Window& w, StandinImage* out) override {
    out->width = w.client.right - w.client.left;
    out->height = w.client.bottom - w.client.top;
    out->pixels.assign(static_cast<size_t>(std::max(0, out->width)) * std::max(0, out->height), 0);
    int cw = std::min(out->width, w.imageWidth), ch = std::min(out->height, w.imageHeight);
    for (int y = 0; y < ch; ++y) {
      memcpy(&out->pixels[static_cast<size_t>(y) * out->width],
             &w.image[static_cast<size_t>(y) * w.imageWidth], static_cast<size_t>(cw) * 4);
    }
    return true;
  }
  bool CursorPos(POINT* pt) override {
    *pt = HeadlessCursor();
    return true;
  }
  void Grab(Window&, bool) override {}
  void Raise(Window&) override {}
  void SetCursorShape(Window&, ULONG_PTR) override {}
  UINT Dpi() override { return g_dpi; }
  // There is no connection, hence no descriptor to wait on.
  int Fd() override { return -1; }
  void Drain() override {}
};

}  // namespace

POINT& HeadlessCursor() {
  static POINT pt{0, 0};
  return pt;
}

std::unique_ptr<Display> MakeHeadlessDisplay() {
  return std::make_unique<HeadlessDisplay>();
}

}  // namespace standin::window

// Without a work area the whole screen is used. Existing windows are not moved or resized.
BOOL StandinSetHeadlessScreen(int width, int height, const RECT* workArea) {
  using namespace standin::window;
  if (width <= 0 || height <= 0) return FALSE;
  Guard g(WindowLock());
  g_screen = RECT{0, 0, width, height};
  g_work = workArea ? *workArea : g_screen;
  return TRUE;
}

// Accepts 48 to 960, the range the X11 display also accepts.
BOOL StandinSetHeadlessDpi(UINT dpi) {
  using namespace standin::window;
  if (dpi < 48 || dpi > 960) return FALSE;
  Guard g(WindowLock());
  g_dpi = dpi;
  return TRUE;
}
