// The system's modal move and size loop, entered by SC_MOVE and SC_SIZE.
#include <algorithm>

#include "platform/win32/window_internal.h"

namespace standin::window {

// The move or size loop of a press on the caption or an edge: it runs until the button is
// released, dispatching everything else (painting goes on), as the system's modal loop does.
void TrackMoveSize(HWND h, int hit, POINT start) {
  RECT startRect;
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w || w->zoomed || w->iconic || !KeyDown(VK_LBUTTON)) return;
    startRect = w->rect;
  }
  MINMAXINFO mmi = QueryMinMax(h);
  Send(h, WM_ENTERSIZEMOVE, 0, 0);
  SetCapture(h);
  auto q = CurrentQueue();
  for (;;) {
    MSG m;
    PumpOne(q, &m);
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) break;
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      Reposition(h, startRect, SWP_NOZORDER, false);
      break;
    }
    if (m.message == WM_MOUSEMOVE && m.hwnd == h) {
      int dx = m.pt.x - start.x, dy = m.pt.y - start.y;
      RECT r = startRect;
      if (hit == HTCAPTION) {
        OffsetRect(&r, dx, dy);
      } else {
        auto clampW = [&](int v) {
          return std::clamp(v, static_cast<int>(mmi.ptMinTrackSize.x),
                            static_cast<int>(mmi.ptMaxTrackSize.x));
        };
        auto clampH = [&](int v) {
          return std::clamp(v, static_cast<int>(mmi.ptMinTrackSize.y),
                            static_cast<int>(mmi.ptMaxTrackSize.y));
        };
        if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT) {
          r.left = r.right - clampW(Width(startRect) - dx);
        }
        if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT) {
          r.right = r.left + clampW(Width(startRect) + dx);
        }
        if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT) {
          r.top = r.bottom - clampH(Height(startRect) - dy);
        }
        if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT) {
          r.bottom = r.top + clampH(Height(startRect) + dy);
        }
      }
      Reposition(h, r, SWP_NOZORDER, false);
      continue;
    }
    if (m.message == WM_CAPTURECHANGED) break;
    TranslateMessage(&m);
    DispatchMessageA(&m);
    if (!IsWindow(h)) return;
  }
  if (GetCapture() == h) ReleaseCapture();
  Send(h, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace standin::window
