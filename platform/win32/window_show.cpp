// Show and size states: showing and hiding, minimising, maximising through WM_GETMINMAXINFO and
// restoring, placing (SetWindowPos and what the display reports), coordinates and monitors.
#include <algorithm>

#include "platform/win32/window_internal.h"

namespace standin::window {

namespace {

// Keeps the window's rectangle, client area and shown, minimised and maximised flags in step with
// the display and with the messages the window expects. Program requests go through ShowWindow and
// SetWindowPos to the state functions and Reposition, which store the result and tell the display;
// reports from the display enter through ApplyConfigure and ApplyMapState, which store it and send
// the messages. Window state is read and written under WindowLock, but messages are sent with it
// released, since a handler may call back in or destroy the window. So code that needs the window
// after a message looks it up again. The variable below lends its address as the one monitor
// handle.
int g_monitorToken;

// The handle is compared, not dereferenced: GetMonitorInfoA accepts this address and no other.
HMONITOR PrimaryMonitor() {
  return reinterpret_cast<HMONITOR>(&g_monitorToken);
}

// Records a new window rectangle and client area; false when the window is gone.
bool StorePlacement(HWND h, const RECT& r, const RECT& client, bool tellDisplay, bool sized) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(h);
  if (!w) return false;
  w->rect = r;
  w->client = client;
  // Skipped for placements the display itself reported, which would otherwise be sent back to it.
  if (tellDisplay) CurrentDisplay().SetGeometry(*w);
  if (sized && w->region) CurrentDisplay().SetShape(*w);
  return true;
}

}  // namespace

// The three state bits come from the flags, so stale ones in the stored style are masked out
// first. A window minimised while maximised has both flags set and reports both bits.
DWORD StyleOf(const Window& w) {
  DWORD s = w.style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  if (w.visible) s |= WS_VISIBLE;
  if (w.iconic) s |= WS_MINIMIZE;
  if (w.zoomed) s |= WS_MAXIMIZE;
  return s;
}

// Minimised wins over maximised, because zoomed stays set while a maximised window is minimised.
WPARAM SizeKind(const Window& w) {
  return w.iconic ? SIZE_MINIMIZED : w.zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
}

// Asks the window for its client area inside `rect` (window coordinates result).
RECT CalcClient(HWND h, const RECT& rect, bool resize) {
  NCCALCSIZE_PARAMS p{};
  p.rgrc[0] = rect;
  p.rgrc[1] = rect;
  p.rgrc[2] = rect;
  if (resize) {
    // With TRUE the message carries the whole parameter block, with FALSE a single rectangle;
    // either way the answer is read from rgrc[0].
    Send(h, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
  } else {
    Send(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&p.rgrc[0]));
  }
  RECT c = p.rgrc[0];
  // The handler answers in the coordinates of `rect`. For a window at {100,50,500,350} an answer
  // of {104,80,496,346} becomes {4,30,396,296}, measured from the window's corner.
  OffsetRect(&c, -rect.left, -rect.top);
  return c;
}

// Moves and sizes the window as SetWindowPos does: WM_WINDOWPOSCHANGING may adjust the
// request, then WM_NCCALCSIZE and WM_WINDOWPOSCHANGED (whose default sends WM_MOVE and WM_SIZE).
void Reposition(HWND h, RECT want, UINT flags, bool stateChanged) {
  RECT old;
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return;
    old = w->rect;
  }
  // With the old rectangle {100,100,300,250} and a request of {0,0,400,300}, SWP_NOMOVE gives
  // {100,100,500,400}. SWP_NOSIZE instead keeps the 200 by 150 size at the requested corner.
  if (flags & SWP_NOMOVE) OffsetRect(&want, old.left - want.left, old.top - want.top);
  if (flags & SWP_NOSIZE) {
    want.right = want.left + Width(old);
    want.bottom = want.top + Height(old);
  }
  WINDOWPOS pos{h, nullptr, want.left, want.top, Width(want), Height(want), flags};
  Send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  // The handler may have changed the position and size, so they are read back from pos; a negative
  // size becomes zero.
  RECT r{pos.x, pos.y, pos.x + std::max(0, pos.cx), pos.y + std::max(0, pos.cy)};
  bool moved = r.left != old.left || r.top != old.top;
  bool sized = Width(r) != Width(old) || Height(r) != Height(old);
  // A state change goes on even with the same rectangle, so that maximising a window that already
  // fills the area still announces its new state.
  if (!moved && !sized && !stateChanged && !(flags & SWP_FRAMECHANGED)) return;
  // CalcClient sends a message, and as an argument it runs before StorePlacement takes the lock.
  // The result is false if a handler destroyed the window.
  if (!StorePlacement(h, r, CalcClient(h, r, true), moved || sized, sized)) return;
  if (sized) {
    Send(h, WM_NCPAINT, 1, 0);
    InvalidateRect(h, nullptr, TRUE);
  }
  pos.flags = flags;
  // After a state change both flags are left as the caller gave them, so the default handling
  // still reports the move and the size.
  if (!moved && !stateChanged) pos.flags |= SWP_NOMOVE;
  if (!sized && !stateChanged) pos.flags |= SWP_NOSIZE;
  Send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

MINMAXINFO QueryMinMax(HWND h) {
  MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
  GetMonitorInfoA(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &mi);
  MINMAXINFO mmi{};
  // The maximised position is relative to the monitor's corner. With a monitor of {0,0,1920,1080}
  // and a work area of {0,30,1920,1080} it is {0,30}, with a size of 1920 by 1050.
  mmi.ptMaxPosition = {mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
  mmi.ptMaxSize = {Width(mi.rcWork), Height(mi.rcWork)};
  mmi.ptMinTrackSize = {32, 32};
  mmi.ptMaxTrackSize = {Width(mi.rcMonitor) * 2, Height(mi.rcMonitor) * 2};
  Send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  Guard g(WindowLock());
  // The handler may have raised or lowered the least size, so it is stored after the message.
  if (auto w = FindWindowLocked(h)) w->minTrack = SIZE{mmi.ptMinTrackSize.x, mmi.ptMinTrackSize.y};
  return mmi;
}

void Minimize(HWND h) {
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w || w->iconic) return;
    // Restore reads this to tell the window which state it returns to; zoomed itself stays as it
    // was.
    w->zoomBeforeIconic = w->zoomed;
    w->iconic = true;
    if (w->visible) CurrentDisplay().Iconify(*w);
  }
  Send(h, WM_SIZE, SIZE_MINIMIZED, 0);
  Deactivate(h);
}

void Maximize(HWND h) {
  bool wasIconic;
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return;
    wasIconic = w->iconic;
    if (w->zoomed && !w->iconic) return;
    // A window minimised while maximised is still zoomed, and its rect is the maximised one;
    // saving that would lose the rectangle to restore to.
    if (!w->zoomed) w->normal = w->rect;
    w->iconic = false;
    if (wasIconic && w->visible) CurrentDisplay().Map(*w);
  }
  MINMAXINFO mmi = QueryMinMax(h);
  MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
  GetMonitorInfoA(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &mi);
  // Adds the monitor's corner back, as ptMaxPosition is relative to it.
  RECT r{mi.rcMonitor.left + mmi.ptMaxPosition.x, mi.rcMonitor.top + mmi.ptMaxPosition.y, 0, 0};
  r.right = r.left + mmi.ptMaxSize.x;
  r.bottom = r.top + mmi.ptMaxSize.y;
  {
    Guard g(WindowLock());
    // Set before Reposition, so that handlers of its messages already find the window maximised.
    if (auto w = FindWindowLocked(h)) w->zoomed = true;
  }
  Reposition(h, r, SWP_NOZORDER, true);
  Activate(h);
}

void Restore(HWND h) {
  bool wasIconic, zoomBack, wasZoomed;
  RECT normal;
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return;
    wasIconic = w->iconic;
    zoomBack = w->zoomBeforeIconic;
    wasZoomed = w->zoomed;
    normal = w->normal;
    if (wasIconic) {
      w->iconic = false;
      if (w->visible) CurrentDisplay().Map(*w);
    }
  }
  // Minimising left the rectangle alone, so coming back needs the size message and a repaint but
  // no placement. A window that was maximised is maximised again, and a second Restore takes it to
  // its normal rectangle.
  if (wasIconic) {
    RECT r;
    GetClientRect(h, &r);
    Send(h, WM_SIZE, zoomBack ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
    InvalidateRect(h, nullptr, TRUE);
  } else if (wasZoomed) {
    {
      Guard g(WindowLock());
      if (auto w = FindWindowLocked(h)) w->zoomed = false;
    }
    Reposition(h, normal, SWP_NOZORDER, true);
  }
  Activate(h);
}

void Show(HWND h, bool activate) {
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w || w->visible) return;
  }
  Send(h, WM_SHOWWINDOW, TRUE, 0);
  // The least size is the window manager's to keep from the first map on, before anything
  // sizes the window.
  QueryMinMax(h);
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return;
    w->visible = true;
    // A minimised window becomes visible without being mapped; Restore or Maximize maps it later.
    if (!w->iconic) CurrentDisplay().Map(*w);
  }
  Send(h, WM_NCPAINT, 1, 0);  // the frame is the window's own to draw, if it has one
  InvalidateRect(h, nullptr, TRUE);
  if (activate) Activate(h);
}

void Hide(HWND h) {
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w || !w->visible) return;
  }
  // Sent while the window still counts as visible, so a handler sees the state before the change.
  // The minimised and maximised flags survive hiding.
  Send(h, WM_SHOWWINDOW, FALSE, 0);
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return;
    w->visible = false;
    CurrentDisplay().Unmap(*w);
  }
  Deactivate(h);
}

void ApplyConfigure(HWND h, const RECT& r) {
  RECT old;
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return;
    old = w->rect;
  }
  // A report of the rectangle already stored, such as one Reposition set, ends here without
  // messages.
  if (EqualRect(&old, &r)) return;
  bool sized = Width(r) != Width(old) || Height(r) != Height(old);
  // The display placed it already: only the shape follows.
  if (!StorePlacement(h, r, CalcClient(h, r, true), false, sized)) return;
  if (sized) InvalidateRect(h, nullptr, TRUE);
  WINDOWPOS pos{h, nullptr, r.left, r.top, Width(r), Height(r), SWP_NOZORDER | SWP_NOACTIVATE};
  // SWP_NOMOVE stays clear, so a resize from the bottom right corner is announced as a move too.
  if (!sized) pos.flags |= SWP_NOSIZE;
  Send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

void ApplyMapState(HWND h, bool mapped) {
  bool iconified = false, restored = false;
  WPARAM kind = SIZE_RESTORED;
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w || w->nativeMapped == mapped) return;  // our own request coming back
    w->nativeMapped = mapped;
    // A hidden window records the mapping but keeps its minimised state.
    if (!w->visible) return;
    // A visible window unmapped from outside counts as minimised. The display has already acted,
    // so Iconify and Map are not called here.
    if (!mapped && !w->iconic) {
      w->iconic = true;
      w->zoomBeforeIconic = w->zoomed;
      iconified = true;
    } else if (mapped && w->iconic) {
      w->iconic = false;
      restored = true;
    }
    // Taken after the flags change, so a window that was maximised before it was minimised reports
    // SIZE_MAXIMIZED.
    kind = SizeKind(*w);
  }
  if (iconified) Send(h, WM_SIZE, SIZE_MINIMIZED, 0);
  if (restored) {
    RECT r;
    GetClientRect(h, &r);
    Send(h, WM_SIZE, kind, MAKELPARAM(r.right, r.bottom));
    InvalidateRect(h, nullptr, TRUE);
  }
}

}  // namespace standin::window

using namespace standin::window;

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  return w && w->visible;
}

BOOL WINAPI IsIconic(HWND hWnd) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  return w && w->iconic;
}

BOOL WINAPI IsZoomed(HWND hWnd) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  // A window minimised from the maximised state does not count as maximised until it comes back.
  return w && w->zoomed && !w->iconic;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  // Read before anything changes: the result is the earlier visibility, not success.
  BOOL was = IsWindowVisible(hWnd);
  if (!IsWindow(hWnd)) return FALSE;
  switch (nCmdShow) {
    case SW_HIDE:
      Hide(hWnd);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      // Show comes first so that the window is visible when Restore runs, which maps a minimised
      // window only if it is visible.
      Show(hWnd, true);
      Restore(hWnd);
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      // Show makes the window visible without activating it; Minimize then asks the display to
      // iconify it, which it does for visible windows.
      Show(hWnd, false);
      Minimize(hWnd);
      break;
    case SW_SHOWMAXIMIZED:
      Show(hWnd, true);
      Maximize(hWnd);
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      Show(hWnd, false);
      break;
    default:  // SW_SHOW
      Show(hWnd, true);
      break;
  }
  return was;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(hWnd);
    if (!w) return FALSE;
    // Having nothing to paint is success; otherwise WM_PAINT is sent directly and handled before
    // the call returns.
    if (!w->dirty || !w->visible || w->iconic) return TRUE;
  }
  Send(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                         UINT uFlags) {
  if (!IsWindow(hWnd)) return FALSE;
  // As on Windows, placing a maximised window keeps it maximised; restoring goes back to the
  // rectangle it had before.
  Reposition(hWnd, RECT{X, Y, X + cx, Y + cy}, uFlags, false);
  // HWND_TOP is the null handle, so passing no window raises this one unless SWP_NOZORDER is
  // given, as MoveWindow does.
  if (!(uFlags & SWP_NOZORDER) &&
      (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST)) {
    Guard g(WindowLock());
    RaiseLocked(hWnd);
  }
  // Runs after the placement, so a hidden window first appears at its new rectangle.
  if (uFlags & SWP_SHOWWINDOW) Show(hWnd, !(uFlags & SWP_NOACTIVATE));
  if (uFlags & SWP_HIDEWINDOW) Hide(hWnd);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                      SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w || !lpRect) return FALSE;
  *lpRect = w->rect;
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w || !lpRect) return FALSE;
  *lpRect = RECT{0, 0, Width(w->client), Height(w->client)};
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w || !lpPoint) return FALSE;
  // The client origin on screen is the window's corner plus the client offset. With the corner at
  // 100,50 and an offset of 4,30, screen point 114,90 is client point 10,10.
  lpPoint->x -= w->rect.left + w->client.left;
  lpPoint->y -= w->rect.top + w->client.top;
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w || !lpPoint) return FALSE;
  lpPoint->x += w->rect.left + w->client.left;
  lpPoint->y += w->rect.top + w->client.top;
  return TRUE;
}

HWND WINAPI WindowFromPoint(POINT Point) {
  Guard g(WindowLock());
  auto w = WindowAtLocked(Point, nullptr);
  return w ? w->hwnd : nullptr;
}

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD dwFlags) {
  RECT r;
  // A window that is gone has no rectangle, so the flag alone decides the answer.
  if (!GetWindowRect(hwnd, &r))
    return dwFlags == MONITOR_DEFAULTTONULL ? nullptr : PrimaryMonitor();
  return MonitorFromRect(&r, dwFlags);
}

HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD dwFlags) {
  RECT s;
  {
    Guard g(WindowLock());
    s = CurrentDisplay().Screen();
  }
  // With one monitor, nearest and primary mean the same, so a point off the screen yields null
  // only for MONITOR_DEFAULTTONULL. The right and bottom edges count as outside.
  if (PtInRect(&s, pt) || dwFlags != MONITOR_DEFAULTTONULL) return PrimaryMonitor();
  return nullptr;
}

HMONITOR WINAPI MonitorFromRect(LPCRECT lprc, DWORD dwFlags) {
  RECT s, i;
  {
    Guard g(WindowLock());
    s = CurrentDisplay().Screen();
  }
  // A null rectangle is treated as one that misses the screen.
  if ((lprc && IntersectRect(&i, lprc, &s)) || dwFlags != MONITOR_DEFAULTTONULL) {
    return PrimaryMonitor();
  }
  return nullptr;
}

BOOL WINAPI GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi) {
  // The caller must set cbSize first, or the call fails and leaves the structure untouched.
  if (hMonitor != PrimaryMonitor() || !lpmi || lpmi->cbSize < sizeof(MONITORINFO)) return FALSE;
  Guard g(WindowLock());
  Display& d = CurrentDisplay();
  lpmi->rcMonitor = d.Screen();
  lpmi->rcWork = d.WorkArea();
  lpmi->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

// One monitor, so the window's DPI is the system's.
UINT WINAPI GetDpiForSystem() {
  Guard g(WindowLock());
  return CurrentDisplay().Dpi();
}

UINT WINAPI GetDpiForWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return 0;
  return GetDpiForSystem();
}

int WINAPI GetSystemMetrics(int nIndex) {
  Guard g(WindowLock());
  Display& d = CurrentDisplay();
  switch (nIndex) {
    case SM_CXSCREEN:
      return Width(d.Screen());
    case SM_CYSCREEN:
      return Height(d.Screen());
    case SM_CXMAXIMIZED:
      return Width(d.WorkArea());
    case SM_CYMAXIMIZED:
      return Height(d.WorkArea());
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    default:
      // Metrics not listed here read as 0, the same value Windows gives on failure.
      return 0;
  }
}
