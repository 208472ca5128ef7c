// Window classes and windows: creation and destruction with their messages, styles and window
// data, the default window procedure (hit-test results acted on, system commands, Alt+F4),
// showing, minimising, maximising through WM_GETMINMAXINFO, moving and sizing, painting, mouse
// capture, monitors, and the display chosen at first use.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/base.h"
#include "platform/win32/window_internal.h"

namespace standin::window {
namespace {

std::map<std::string, std::shared_ptr<Class>>& Classes() {
  static std::map<std::string, std::shared_ptr<Class>> classes;
  return classes;
}

std::map<HWND, std::shared_ptr<Window>>& Windows() {
  static std::map<HWND, std::shared_ptr<Window>> windows;
  return windows;
}

std::vector<HWND>& ZOrder() {  // top-most first
  static std::vector<HWND> z;
  return z;
}

// Lives as long as the process: its X connection may outlive the server at exit, and closing
// it then would only report the broken connection.
Display* g_display = nullptr;
bool g_displayMissing = false;  // X11 was insisted on and did not connect
uintptr_t g_nextHandle = 0x10;
HCURSOR g_cursor = nullptr;
HWND g_cursorWindow = nullptr;
int g_monitorToken;

HMONITOR PrimaryMonitor() {
  return reinterpret_cast<HMONITOR>(&g_monitorToken);
}

std::string Key(LPCSTR name) {
  std::string k;
  if (reinterpret_cast<ULONG_PTR>(name) >> 16 == 0) {
    return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
  }
  for (const char* p = name; *p; ++p) k += static_cast<char>(std::tolower(*p));
  return k;
}

int Width(const RECT& r) {
  return r.right - r.left;
}
int Height(const RECT& r) {
  return r.bottom - r.top;
}

DWORD StyleOf(const Window& w) {
  DWORD s = w.style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  if (w.visible) s |= WS_VISIBLE;
  if (w.iconic) s |= WS_MINIMIZE;
  if (w.zoomed) s |= WS_MAXIMIZE;
  return s;
}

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
    Send(h, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
  } else {
    Send(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&p.rgrc[0]));
  }
  RECT c = p.rgrc[0];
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
  if (flags & SWP_NOMOVE) OffsetRect(&want, old.left - want.left, old.top - want.top);
  if (flags & SWP_NOSIZE) {
    want.right = want.left + Width(old);
    want.bottom = want.top + Height(old);
  }
  WINDOWPOS pos{h, nullptr, want.left, want.top, Width(want), Height(want), flags};
  Send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  RECT r{pos.x, pos.y, pos.x + std::max(0, pos.cx), pos.y + std::max(0, pos.cy)};
  bool moved = r.left != old.left || r.top != old.top;
  bool sized = Width(r) != Width(old) || Height(r) != Height(old);
  if (!moved && !sized && !stateChanged && !(flags & SWP_FRAMECHANGED)) return;
  RECT client = CalcClient(h, r, true);
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return;
    w->rect = r;
    w->client = client;
    if (moved || sized) CurrentDisplay().SetGeometry(*w);
    if (sized && w->region) CurrentDisplay().SetShape(*w);
  }
  if (sized) {
    Send(h, WM_NCPAINT, 1, 0);
    InvalidateRect(h, nullptr, TRUE);
  }
  pos.flags = flags;
  if (!moved && !stateChanged) pos.flags |= SWP_NOMOVE;
  if (!sized && !stateChanged) pos.flags |= SWP_NOSIZE;
  Send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

MINMAXINFO QueryMinMax(HWND h) {
  MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
  GetMonitorInfoA(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &mi);
  MINMAXINFO mmi{};
  mmi.ptMaxPosition = {mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
  mmi.ptMaxSize = {Width(mi.rcWork), Height(mi.rcWork)};
  mmi.ptMinTrackSize = {32, 32};
  mmi.ptMaxTrackSize = {Width(mi.rcMonitor) * 2, Height(mi.rcMonitor) * 2};
  Send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  return mmi;
}

void Activate(HWND h) {
  HWND previous;
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w || w->queue->active == h) return;
    previous = w->queue->active;
    w->queue->active = h;
    w->queue->focus = h;
    RaiseLocked(h);
  }
  if (previous && IsWindow(previous)) {
    Send(previous, WM_NCACTIVATE, FALSE, 0);
    Send(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
  }
  Send(h, WM_NCACTIVATE, TRUE, 0);
  Send(h, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
}

void Deactivate(HWND h) {
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w || w->queue->active != h) return;
    w->queue->active = nullptr;
    if (w->queue->focus == h) w->queue->focus = nullptr;
  }
  Send(h, WM_NCACTIVATE, FALSE, 0);
  Send(h, WM_ACTIVATE, WA_INACTIVE, 0);
}

void Minimize(HWND h) {
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w || w->iconic) return;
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
    if (!w->zoomed) w->normal = w->rect;
    w->iconic = false;
    if (wasIconic && w->visible) CurrentDisplay().Map(*w);
  }
  MINMAXINFO mmi = QueryMinMax(h);
  MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
  GetMonitorInfoA(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &mi);
  RECT r{mi.rcMonitor.left + mmi.ptMaxPosition.x, mi.rcMonitor.top + mmi.ptMaxPosition.y, 0, 0};
  r.right = r.left + mmi.ptMaxSize.x;
  r.bottom = r.top + mmi.ptMaxSize.y;
  {
    Guard g(WindowLock());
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
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return;
    w->visible = true;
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

void FinishDestroy(HWND h) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(h);
  if (!w) return;
  if (w->queue->capture == h) CurrentDisplay().Grab(*w, false);
  ForgetWindowLocked(*w->queue, h);
  if (w->native) w->queue->nativeWindows--;
  CurrentDisplay().Destroy(*w);
  RemoveFromZOrderLocked(h);
  Windows().erase(h);
}

}  // namespace

std::shared_ptr<Window> FindWindowLocked(HWND h) {
  auto it = Windows().find(h);
  return it == Windows().end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> WindowsLocked() {
  std::vector<std::shared_ptr<Window>> all;
  for (auto& [h, w] : Windows()) all.push_back(w);
  return all;  // handles grow, so map order is creation order
}

std::shared_ptr<Window> WindowAtLocked(POINT pt, const Queue* onlyQueue) {
  for (HWND h : ZOrder()) {
    auto w = FindWindowLocked(h);
    if (!w || !w->visible || w->iconic || w->destroying) continue;
    if (onlyQueue && w->queue.get() != onlyQueue) continue;
    if (!PtInRect(&w->rect, pt)) continue;
    if (w->region && !RegionContains(*w->region, pt.x - w->rect.left, pt.y - w->rect.top)) {
      continue;
    }
    return w;
  }
  return nullptr;
}

void ActivateWindow(HWND h) {
  Activate(h);
}

void SetCursorWindowLocked(HWND h) {
  g_cursorWindow = h;
}

void RaiseLocked(HWND h) {
  RemoveFromZOrderLocked(h);
  ZOrder().insert(ZOrder().begin(), h);
  if (auto w = FindWindowLocked(h)) CurrentDisplay().Raise(*w);
}

void RemoveFromZOrderLocked(HWND h) {
  auto& z = ZOrder();
  z.erase(std::remove(z.begin(), z.end(), h), z.end());
}

void ApplyConfigure(HWND h, const RECT& r) {
  RECT old;
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return;
    old = w->rect;
  }
  if (EqualRect(&old, &r)) return;
  bool sized = Width(r) != Width(old) || Height(r) != Height(old);
  RECT client = CalcClient(h, r, true);
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return;
    w->rect = r;
    w->client = client;
    if (sized && w->region) CurrentDisplay().SetShape(*w);
  }
  if (sized) InvalidateRect(h, nullptr, TRUE);
  WINDOWPOS pos{h, nullptr, r.left, r.top, Width(r), Height(r), SWP_NOZORDER | SWP_NOACTIVATE};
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
    if (!w->visible) return;
    if (!mapped && !w->iconic) {
      w->iconic = true;
      w->zoomBeforeIconic = w->zoomed;
      iconified = true;
    } else if (mapped && w->iconic) {
      w->iconic = false;
      restored = true;
    }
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

Display& CurrentDisplay() {
  Guard g(WindowLock());
  if (!g_display) {
    const char* want = getenv("UPDATER_DISPLAY");
    std::string kind = want ? want : "";
    std::unique_ptr<Display> d;
    if (kind != "headless") d = MakeX11Display(kind == "x11");
    if (!d) {
      g_displayMissing = kind == "x11";
      if (g_displayMissing) fprintf(stderr, "windowing: UPDATER_DISPLAY=x11 but no X display\n");
      d = MakeHeadlessDisplay();
    }
    g_display = d.release();
  }
  return *g_display;
}

}  // namespace standin::window

using namespace standin::window;

// ---- Classes ----

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  static ATOM nextAtom = 0xC000;
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Guard g(WindowLock());
  std::string key = Key(wc->lpszClassName);
  if (Classes().count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<Class>();
  c->name = reinterpret_cast<ULONG_PTR>(wc->lpszClassName) >> 16 ? wc->lpszClassName : key;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->clsExtra = wc->cbClsExtra;
  c->wndExtra = std::max(0, wc->cbWndExtra);
  c->instance = wc->hInstance;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  Classes()[key] = c;
  return nextAtom++;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) return 0;
  WNDCLASSEXA ex{sizeof(WNDCLASSEXA), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                 wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                 wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExA(&ex);
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  Guard g(WindowLock());
  std::string key = Key(lpClassName);
  auto it = Classes().find(key);
  if (it == Classes().end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  for (auto& [h, w] : Windows()) {
    if (w->cls == it->second) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  }
  Classes().erase(it);
  return TRUE;
}

BOOL WINAPI GetClassInfoExA(HINSTANCE hInstance, LPCSTR lpszClass, LPWNDCLASSEXA wc) {
  Guard g(WindowLock());
  auto it = Classes().find(Key(lpszClass));
  if (it == Classes().end() || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  const Class& c = *it->second;
  *wc = WNDCLASSEXA{sizeof(WNDCLASSEXA), c.style,   c.proc,    c.clsExtra,
                    c.wndExtra,          hInstance, nullptr,   c.cursor,
                    c.background,        nullptr,   lpszClass, nullptr};
  return TRUE;
}

// ---- Windows ----

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
  HWND h;
  {
    Guard g(WindowLock());
    auto it = Classes().find(Key(lpClassName ? lpClassName : ""));
    if (it == Classes().end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    Display& d = CurrentDisplay();
    if (g_displayMissing) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    if (hWndParent && !FindWindowLocked(hWndParent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    auto w = std::make_shared<Window>();
    h = reinterpret_cast<HWND>(g_nextHandle);
    g_nextHandle += 0x10;
    w->hwnd = h;
    w->cls = it->second;
    w->proc = it->second->proc;
    w->style = dwStyle & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = dwExStyle;
    w->instance = hInstance;
    w->parent = hWndParent;
    w->id = reinterpret_cast<LONG_PTR>(hMenu);
    w->extra.assign(static_cast<size_t>(it->second->wndExtra), 0);
    w->text = lpWindowName ? lpWindowName : "";
    w->queue = CurrentQueue();
    RECT work = d.WorkArea();
    if (nWidth == CW_USEDEFAULT) {
      nWidth = Width(work) / 2;
      nHeight = Height(work) / 2;
    }
    if (X == CW_USEDEFAULT) {
      X = work.left;
      Y = work.top;
    }
    w->rect = RECT{X, Y, X + std::max(0, nWidth), Y + std::max(0, nHeight)};
    w->normal = w->rect;
    w->client = RECT{0, 0, Width(w->rect), Height(w->rect)};
    Windows()[h] = w;
    ZOrder().insert(ZOrder().begin(), h);
  }

  CREATESTRUCTA cs{lpParam,
                   hInstance,
                   hMenu,
                   hWndParent,
                   nHeight,
                   nWidth,
                   Y,
                   X,
                   static_cast<LONG>(dwStyle),
                   lpWindowName,
                   lpClassName,
                   dwExStyle};
  if (!Send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    Send(h, WM_NCDESTROY, 0, 0);
    FinishDestroy(h);
    return nullptr;
  }
  RECT rect;
  GetWindowRect(h, &rect);
  RECT client = CalcClient(h, rect, false);
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return nullptr;
    w->client = client;
    CurrentDisplay().Create(*w);
    if (w->native) w->queue->nativeWindows++;
  }
  if (Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return nullptr;
    w->created = true;
    client = w->client;
    rect = w->rect;
  }
  Send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(client), Height(client)));
  Send(h, WM_MOVE, 0, MAKELPARAM(rect.left + client.left, rect.top + client.top));
  if (dwStyle & WS_VISIBLE) {
    if (dwStyle & WS_MAXIMIZE) {
      ShowWindow(h, SW_SHOWMAXIMIZED);
    } else if (dwStyle & WS_MINIMIZE) {
      ShowWindow(h, SW_SHOWMINIMIZED);
    } else {
      ShowWindow(h, SW_SHOW);
    }
  }
  return IsWindow(h) ? h : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  std::vector<HWND> children;
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->queue != CurrentQueue()) {
      SetLastError(ERROR_ACCESS_DENIED);  // only the owning thread may destroy a window
      return FALSE;
    }
    if (w->destroying) return TRUE;
    w->destroying = true;
    for (auto& [h, other] : Windows()) {
      if (other->parent == hWnd) children.push_back(h);
    }
  }
  Hide(hWnd);
  Send(hWnd, WM_DESTROY, 0, 0);
  for (HWND c : children) DestroyWindow(c);
  Send(hWnd, WM_NCDESTROY, 0, 0);
  FinishDestroy(hWnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
  Guard g(WindowLock());
  return FindWindowLocked(hWnd) != nullptr;
}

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
  return w && w->zoomed && !w->iconic;
}

HWND WINAPI GetParent(HWND hWnd) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  return w ? w->parent : nullptr;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return nullptr;
  if (uCmd == GW_OWNER) return (w->style & WS_CHILD) ? nullptr : w->parent;
  if (uCmd == GW_CHILD) {
    for (auto& [h, other] : Windows()) {
      if (other->parent == hWnd && (other->style & WS_CHILD)) return h;
    }
  }
  return nullptr;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return 0;
  if (lpdwProcessId) *lpdwProcessId = static_cast<DWORD>(getpid());
  return w->queue->threadId;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (nIndex) {
    case GWL_STYLE:
      return static_cast<LONG>(StyleOf(*w));
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID:
      return w->id;
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    default:
      break;
  }
  if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR v;
    memcpy(&v, &w->extra[nIndex], sizeof v);
    return v;
  }
  if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG) <= w->extra.size()) {
    LONG v;
    memcpy(&v, &w->extra[nIndex], sizeof v);
    return v;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR value) {
  LONG_PTR old = GetWindowLongPtrA(hWnd, nIndex);
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return 0;
  switch (nIndex) {
    case GWL_STYLE: {
      DWORD s = static_cast<DWORD>(value);
      w->style = s & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
      if (w->native) CurrentDisplay().SetStyle(*w);
      return old;
    }
    case GWL_EXSTYLE:
      w->exStyle = static_cast<DWORD>(value);
      return old;
    case GWLP_USERDATA:
      w->userData = value;
      return old;
    case GWLP_WNDPROC:
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_ID:
      w->id = value;
      return old;
    case GWLP_HINSTANCE:
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    default:
      break;
  }
  if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG_PTR) <= w->extra.size()) {
    memcpy(&w->extra[nIndex], &value, sizeof value);
    return old;
  }
  if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG) <= w->extra.size()) {
    LONG v = static_cast<LONG>(value);
    memcpy(&w->extra[nIndex], &v, sizeof v);
    return old;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
  return static_cast<LONG>(GetWindowLongPtrA(hWnd, nIndex));
}

LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
  if (nIndex >= 0) {
    // A LONG slot of the extra bytes: only four bytes are written.
    LONG old = GetWindowLongA(hWnd, nIndex);
    Guard g(WindowLock());
    auto w = FindWindowLocked(hWnd);
    if (!w || static_cast<size_t>(nIndex) + sizeof(LONG) > w->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    }
    memcpy(&w->extra[nIndex], &dwNewLong, sizeof dwNewLong);
    return old;
  }
  if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE) {
    return static_cast<LONG>(SetWindowLongPtrA(hWnd, nIndex, static_cast<DWORD>(dwNewLong)));
  }
  return static_cast<LONG>(SetWindowLongPtrA(hWnd, nIndex, dwNewLong));
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  if (!IsWindow(hWnd)) return FALSE;
  return Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : "")) != 0;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w || !lpString || nMaxCount <= 0) return 0;
  size_t n = std::min(w->text.size(), static_cast<size_t>(nMaxCount - 1));
  memcpy(lpString, w->text.data(), n);
  lpString[n] = 0;
  return static_cast<int>(n);
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w || !lpClassName || nMaxCount <= 0) return 0;
  size_t n = std::min(w->cls->name.size(), static_cast<size_t>(nMaxCount - 1));
  memcpy(lpClassName, w->cls->name.data(), n);
  lpClassName[n] = 0;
  return static_cast<int>(n);
}

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                               LPARAM lParam) {
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      Guard g(WindowLock());
      if (auto w = FindWindowLocked(hWnd); w && cs && cs->lpszName) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_NCCALCSIZE:
      return 0;  // no frame of ours: the whole window is client area
    case WM_NCHITTEST: {
      RECT r;
      GetWindowRect(hWnd, &r);
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      return PtInRect(&r, pt) ? HTCLIENT : HTNOWHERE;
    }
    case WM_NCPAINT:
      return 0;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_SETTEXT: {
      Guard g(WindowLock());
      auto w = FindWindowLocked(hWnd);
      if (!w) return FALSE;
      w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
      if (w->native) CurrentDisplay().SetTitle(*w);
      return TRUE;
    }
    case WM_GETTEXT:
      return GetWindowTextA(hWnd, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH: {
      Guard g(WindowLock());
      auto w = FindWindowLocked(hWnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      RECT client, rect;
      WPARAM kind;
      {
        Guard g(WindowLock());
        auto w = FindWindowLocked(hWnd);
        if (!w) return 0;
        client = w->client;
        rect = w->rect;
        kind = SizeKind(*w);
      }
      if (!pos || !(pos->flags & SWP_NOMOVE)) {
        Send(hWnd, WM_MOVE, 0, MAKELPARAM(rect.left + client.left, rect.top + client.top));
      }
      if (!pos || !(pos->flags & SWP_NOSIZE)) {
        Send(hWnd, WM_SIZE, kind, MAKELPARAM(Width(client), Height(client)));
      }
      return 0;
    }
    case WM_NCLBUTTONDOWN: {
      int hit = static_cast<int>(wParam);
      if (hit == HTCAPTION) {
        Activate(hWnd);
        Send(hWnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
      } else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) {
        DWORD style = static_cast<DWORD>(GetWindowLongA(hWnd, GWL_STYLE));
        if (style & WS_THICKFRAME) {
          Send(hWnd, WM_SYSCOMMAND, SC_SIZE | static_cast<WPARAM>(hit - HTLEFT + 1), lParam);
        }
      } else if (hit == HTCLOSE) {
        Send(hWnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
      } else if (hit == HTMINBUTTON) {
        Send(hWnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
      } else if (hit == HTMAXBUTTON) {
        Send(hWnd, WM_SYSCOMMAND, IsZoomed(hWnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      }
      return 0;
    }
    case WM_NCLBUTTONDBLCLK: {
      DWORD style = static_cast<DWORD>(GetWindowLongA(hWnd, GWL_STYLE));
      if (wParam == HTCAPTION && (style & WS_MAXIMIZEBOX)) {
        Send(hWnd, WM_SYSCOMMAND, IsZoomed(hWnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      }
      return 0;
    }
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & (1L << 29))) {
        Send(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCOMMAND: {
      DWORD style = static_cast<DWORD>(GetWindowLongA(hWnd, GWL_STYLE));
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
          Minimize(hWnd);
          break;
        case SC_MAXIMIZE:
          if (style & WS_MAXIMIZEBOX || !(style & WS_CHILD)) Maximize(hWnd);
          break;
        case SC_RESTORE:
          Restore(hWnd);
          break;
        case SC_CLOSE:
          Send(hWnd, WM_CLOSE, 0, 0);
          break;
        case SC_MOVE: {
          POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
          if (!lParam) GetCursorPos(&pt);
          TrackMoveSize(hWnd, HTCAPTION, pt);
          break;
        }
        case SC_SIZE: {
          int edge = static_cast<int>(wParam & 0xF);
          POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
          if (!lParam) GetCursorPos(&pt);
          if (edge >= 1 && edge <= 8) TrackMoveSize(hWnd, HTLEFT + edge - 1, pt);
          break;
        }
        default:
          break;
      }
      return 0;
    }
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    case WM_SETCURSOR: {
      LPCSTR id = IDC_ARROW;
      switch (static_cast<short>(LOWORD(lParam))) {
        case HTLEFT:
        case HTRIGHT:
          id = IDC_SIZEWE;
          break;
        case HTTOP:
        case HTBOTTOM:
          id = IDC_SIZENS;
          break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
          id = IDC_SIZENWSE;
          break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
          id = IDC_SIZENESW;
          break;
        case HTCLIENT: {
          Guard g(WindowLock());
          auto w = FindWindowLocked(hWnd);
          if (w && w->cls->cursor) id = reinterpret_cast<LPCSTR>(w->cls->cursor);
          break;
        }
        default:
          break;
      }
      SetCursor(LoadCursorA(nullptr, id));
      return TRUE;
    }
    default:
      return 0;
  }
}

// ---- Showing and placing ----

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  BOOL was = IsWindowVisible(hWnd);
  if (!IsWindow(hWnd)) return FALSE;
  switch (nCmdShow) {
    case SW_HIDE:
      Hide(hWnd);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      Show(hWnd, true);
      Restore(hWnd);
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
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
  if (!(uFlags & SWP_NOZORDER) &&
      (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST)) {
    Guard g(WindowLock());
    RaiseLocked(hWnd);
  }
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

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  if (!IsWindow(hWnd)) return FALSE;
  Activate(hWnd);
  return TRUE;
}

HWND WINAPI GetForegroundWindow() {
  Guard g(WindowLock());
  for (HWND h : ZOrder()) {
    auto w = FindWindowLocked(h);
    if (w && w->queue->active == h) return h;
  }
  return nullptr;
}

HWND WINAPI GetActiveWindow() {
  auto q = CurrentQueue();
  Guard g(WindowLock());
  return q->active;
}

HWND WINAPI SetFocus(HWND hWnd) {
  auto q = CurrentQueue();
  Guard g(WindowLock());
  HWND old = q->focus;
  if (hWnd && !FindWindowLocked(hWnd)) return nullptr;
  q->focus = hWnd;
  return old;
}

HWND WINAPI GetFocus() {
  auto q = CurrentQueue();
  Guard g(WindowLock());
  return q->focus;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  BOOL wasDisabled = !w->enabled;
  w->enabled = bEnable != FALSE;
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  return w && w->enabled;
}

// ---- Painting ----

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w || !lpPaint) return nullptr;
  *lpPaint = PAINTSTRUCT{};
  lpPaint->hdc = reinterpret_cast<HDC>(hWnd);
  lpPaint->rcPaint = w->dirty ? w->dirtyRect : RECT{0, 0, 0, 0};
  lpPaint->fErase = FALSE;
  w->dirty = false;
  w->painting = true;
  return lpPaint->hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT*) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  w->painting = false;
  return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL) {
  Guard g(WindowLock());
  std::vector<std::shared_ptr<Window>> targets;
  if (hWnd) {
    auto w = FindWindowLocked(hWnd);
    if (!w) return FALSE;
    targets.push_back(w);
  } else {
    targets = WindowsLocked();
  }
  for (auto& w : targets) {
    RECT all{0, 0, Width(w->client), Height(w->client)};
    RECT r;
    if (!IntersectRect(&r, lpRect ? lpRect : &all, &all)) continue;
    if (w->dirty) {
      UnionRect(&w->dirtyRect, &w->dirtyRect, &r);
    } else {
      w->dirtyRect = r;
      w->dirty = true;
    }
    w->queue->Wake();  // a repaint asked from another thread ends the owner's wait
  }
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  if (!lpRect) {
    w->dirty = false;
  } else if (w->dirty) {
    RECT rest;
    if (!SubtractRect(&rest, &w->dirtyRect, lpRect)) {
      w->dirty = false;
    } else {
      w->dirtyRect = rest;
    }
  }
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  if (lpRect) *lpRect = w->dirty ? w->dirtyRect : RECT{0, 0, 0, 0};
  return w->dirty;
}

HDC WINAPI GetDC(HWND hWnd) {
  return IsWindow(hWnd) ? reinterpret_cast<HDC>(hWnd) : nullptr;
}

int WINAPI ReleaseDC(HWND, HDC hDC) {
  return hDC ? 1 : 0;
}

// ---- Regions on windows ----

int WINAPI SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return 0;
  std::unique_ptr<Region> r;
  if (hRgn) {
    r = TakeRegion(hRgn);
    if (!r) return 0;
  }
  w->region = std::move(r);
  CurrentDisplay().SetShape(*w);
  if (bRedraw) InvalidateRect(hWnd, nullptr, TRUE);
  return 1;
}

// ---- Mouse and cursor ----

HWND WINAPI SetCapture(HWND hWnd) {
  HWND old;
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(hWnd);
    if (!w) return nullptr;
    old = w->queue->capture;
    w->queue->capture = hWnd;
    if (old != hWnd) {
      if (auto o = FindWindowLocked(old)) CurrentDisplay().Grab(*o, false);
      CurrentDisplay().Grab(*w, true);
    }
  }
  if (old && old != hWnd) Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
  return old;
}

BOOL WINAPI ReleaseCapture() {
  auto q = CurrentQueue();
  HWND old;
  {
    Guard g(WindowLock());
    old = q->capture;
    if (!old) return TRUE;
    q->capture = nullptr;
    if (auto w = FindWindowLocked(old)) CurrentDisplay().Grab(*w, false);
  }
  Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture() {
  auto q = CurrentQueue();
  Guard g(WindowLock());
  return q->capture;
}

BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT e) {
  if (!e || e->cbSize < sizeof(TRACKMOUSEEVENT)) return FALSE;
  POINT pt;
  GetCursorPos(&pt);
  Guard g(WindowLock());
  auto w = FindWindowLocked(e->hwndTrack);
  if (!w) return FALSE;
  if (e->dwFlags & TME_CANCEL) {
    if (e->dwFlags & TME_LEAVE) w->trackLeave = false;
    return TRUE;
  }
  if (e->dwFlags & TME_LEAVE) {
    auto under = WindowAtLocked(pt, nullptr);
    if (under != w) {
      PostLocked(*w->queue, MSG{w->hwnd, WM_MOUSELEAVE, 0, 0, TickNow(), pt});
    } else {
      w->trackLeave = true;
    }
  }
  return TRUE;
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint) return FALSE;
  Guard g(WindowLock());
  return CurrentDisplay().CursorPos(lpPoint);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR lpCursorName) {
  return reinterpret_cast<HCURSOR>(const_cast<char*>(lpCursorName));
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
  Guard g(WindowLock());
  HCURSOR old = g_cursor;
  g_cursor = hCursor;
  // X11 shapes per window: the cursor goes to the window the pointer is over.
  if (auto w = FindWindowLocked(g_cursorWindow); w && hCursor) {
    CurrentDisplay().SetCursorShape(*w, reinterpret_cast<ULONG_PTR>(hCursor));
  }
  return old;
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR lpIconName) {
  return reinterpret_cast<HICON>(const_cast<char*>(lpIconName));
}

// ---- Monitors and metrics (one monitor: the screen) ----

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD dwFlags) {
  RECT r;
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
  if (PtInRect(&s, pt) || dwFlags != MONITOR_DEFAULTTONULL) return PrimaryMonitor();
  return nullptr;
}

HMONITOR WINAPI MonitorFromRect(LPCRECT lprc, DWORD dwFlags) {
  RECT s, i;
  {
    Guard g(WindowLock());
    s = CurrentDisplay().Screen();
  }
  if ((lprc && IntersectRect(&i, lprc, &s)) || dwFlags != MONITOR_DEFAULTTONULL) {
    return PrimaryMonitor();
  }
  return nullptr;
}

BOOL WINAPI GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi) {
  if (hMonitor != PrimaryMonitor() || !lpmi || lpmi->cbSize < sizeof(MONITORINFO)) return FALSE;
  Guard g(WindowLock());
  Display& d = CurrentDisplay();
  lpmi->rcMonitor = d.Screen();
  lpmi->rcWork = d.WorkArea();
  lpmi->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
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
      return 0;
  }
}

// ---- Extensions ----

StandinDisplayKind StandinGetDisplayKind() {
  Guard g(WindowLock());
  return CurrentDisplay().Kind();
}

BOOL StandinPresentImage(HWND hWnd, const uint32_t* pixels, int width, int height, int stride) {
  if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return FALSE;
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  w->image.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row =
        reinterpret_cast<const unsigned char*>(pixels) + static_cast<size_t>(y) * stride;
    memcpy(&w->image[static_cast<size_t>(y) * width], row, static_cast<size_t>(width) * 4);
  }
  w->imageWidth = width;
  w->imageHeight = height;
  CurrentDisplay().Present(*w);
  return TRUE;
}

BOOL StandinCaptureWindow(HWND hWnd, StandinImage* image) {
  if (!image) return FALSE;
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  if (!CurrentDisplay().Capture(*w, image)) return FALSE;
  if (w->region) {
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) {
        if (!RegionContains(*w->region, x + w->client.left, y + w->client.top)) {
          image->pixels[static_cast<size_t>(y) * image->width + x] = 0;
        }
      }
    }
  }
  return TRUE;
}

BOOL StandinWriteImagePpm(const StandinImage& image, const char* path) {
  FILE* f = fopen(path, "wb");
  if (!f) return FALSE;
  fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
  std::vector<unsigned char> row(static_cast<size_t>(image.width) * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.At(x, y);
      row[x * 3] = static_cast<unsigned char>(p >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(p >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(p);
    }
    fwrite(row.data(), 1, row.size(), f);
  }
  return fclose(f) == 0;
}

BOOL StandinInjectMouse(StandinMouseAction action, int screenX, int screenY) {
  Guard g(WindowLock());
  if (CurrentDisplay().Kind() != StandinDisplayKind::kHeadless) return FALSE;
  POINT pt{screenX, screenY};
  HeadlessCursor() = pt;
  // The thread that will see it: the one holding the capture, else the one whose window is
  // under the point; the final target is chosen again when the event is delivered.
  std::shared_ptr<Queue> q;
  for (auto& w : WindowsLocked()) {
    if (w->queue->capture) q = w->queue;
  }
  if (!q) {
    if (auto w = WindowAtLocked(pt, nullptr)) q = w->queue;
  }
  if (!q) {
    // Nothing under the pointer now; by delivery a window may hold the capture.
    auto all = WindowsLocked();
    if (all.empty()) return TRUE;
    q = all.front()->queue;
  }
  RawEvent e;
  e.kind = RawEvent::kMouse;
  e.action = action;
  e.pt = pt;
  e.time = TickNow();
  q->input.push_back(e);
  q->Wake();
  return TRUE;
}

BOOL StandinInjectKey(UINT virtualKey, BOOL down) {
  Guard g(WindowLock());
  if (CurrentDisplay().Kind() != StandinDisplayKind::kHeadless) return FALSE;
  std::shared_ptr<Queue> q;
  for (auto& w : WindowsLocked()) {
    if (w->queue->active == w->hwnd || (!q && w->visible)) q = w->queue;
  }
  if (!q) return FALSE;
  RawEvent e;
  e.kind = RawEvent::kKey;
  e.vk = virtualKey;
  e.down = down != FALSE;
  e.time = TickNow();
  q->input.push_back(e);
  q->Wake();
  return TRUE;
}

BOOL StandinInjectCloseRequest(HWND hWnd) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  RawEvent e;
  e.kind = RawEvent::kClose;
  e.hwnd = hWnd;
  e.time = TickNow();
  w->queue->input.push_back(e);
  w->queue->Wake();
  return TRUE;
}

unsigned long StandinGetNativeWindow(HWND hWnd) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  return w ? w->native : 0;
}
