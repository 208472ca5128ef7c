// The table of windows and their z-order, the display chosen at first use, and the stand-in's
// own calls that inject input and name the native window.
#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include "platform/win32/window_internal.h"

namespace standin::window {

namespace {

// Lives as long as the process: its X connection may outlive the server at exit, and closing
// it then would only report the broken connection.
Display* g_display = nullptr;
bool g_displayMissing = false;  // X11 was insisted on and did not connect

}  // namespace

std::map<HWND, std::shared_ptr<Window>>& Windows() {
  static std::map<HWND, std::shared_ptr<Window>> windows;
  return windows;
}

std::vector<HWND>& ZOrder() {  // top-most first
  static std::vector<HWND> z;
  return z;
}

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

void RaiseLocked(HWND h) {
  RemoveFromZOrderLocked(h);
  ZOrder().insert(ZOrder().begin(), h);
  if (auto w = FindWindowLocked(h)) CurrentDisplay().Raise(*w);
}

void RemoveFromZOrderLocked(HWND h) {
  auto& z = ZOrder();
  z.erase(std::remove(z.begin(), z.end(), h), z.end());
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

bool DisplayMissingLocked() {
  return g_displayMissing;
}

}  // namespace standin::window

using namespace standin::window;

StandinDisplayKind StandinGetDisplayKind() {
  Guard g(WindowLock());
  return CurrentDisplay().Kind();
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
