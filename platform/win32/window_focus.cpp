// Activation, focus, enabling, mouse capture, leave tracking and the cursor.

#include "platform/win32/window_internal.h"

namespace standin::window {

namespace {

HCURSOR g_cursor = nullptr;
HWND g_cursorWindow = nullptr;

}  // namespace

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

void ActivateWindow(HWND h) {
  Activate(h);
}

void SetCursorWindowLocked(HWND h) {
  g_cursorWindow = h;
}

}  // namespace standin::window

using namespace standin::window;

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
