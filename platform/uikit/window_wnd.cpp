// CWindowWnd: a window object bound to its window handle. The class is registered under
// GetWindowClassName on first use; every message goes to HandleMessage, and OnFinalMessage
// follows the last one.
#include <mutex>
#include <set>
#include <string>

#include "platform/uikit/dpi.h"
#include "platform/uikit/uikit.h"

namespace {

// The object whose window is being created on this thread: messages can arrive before
// WM_NCCREATE binds it to the handle.
thread_local CWindowWnd* creating = nullptr;

std::mutex classLock;
std::set<std::string>& RegisteredClasses() {
  static std::set<std::string> names;
  return names;
}

}  // namespace

CWindowWnd::CWindowWnd() = default;
CWindowWnd::~CWindowWnd() = default;

LPCSTR CWindowWnd::GetSuperClassName() const {
  return nullptr;
}
UINT CWindowWnd::GetClassStyle() const {
  return 0;
}
void CWindowWnd::OnFinalMessage(HWND /*hwnd*/) {}

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(m_hWnd, msg, wParam, lParam);
}

bool CWindowWnd::RegisterWindowClass() {
  std::lock_guard<std::mutex> lock(classLock);
  std::string name = GetWindowClassName();
  if (RegisteredClasses().count(name)) return true;
  WNDCLASSA wc{};
  wc.style = GetClassStyle();
  wc.lpfnWndProc = &CWindowWnd::WindowProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // The program's first icon, which Explorer shows for its file: Windows takes the title bar's
  // small icon from the same resource.
  wc.hIcon = LoadIconA(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEA(1));
  wc.lpszClassName = name.c_str();
  if (!RegisterClassA(&wc)) return false;
  RegisteredClasses().insert(name);
  return true;
}

HWND CWindowWnd::Create(HWND parent, LPCSTR name, DWORD style, DWORD exStyle, int x, int y, int cx,
                        int cy, HMENU menu) {
  if (!RegisterWindowClass()) return nullptr;
  CWindowWnd* outer = creating;
  creating = this;
  // The size is given at 96 DPI, as the skin's are: the window opens at the display's scale.
  const int dpi = uikit::WindowDpi(nullptr);
  if (cx > 0) cx = uikit::ScaleForDpi(cx, dpi);
  if (cy > 0) cy = uikit::ScaleForDpi(cy, dpi);
  HWND hwnd = CreateWindowExA(exStyle, GetWindowClassName(), name, style, x, y, cx, cy, parent,
                              menu, CPaintManagerUI::GetInstance(), this);
  creating = outer;
  if (hwnd) m_hWnd = hwnd;
  return hwnd;
}

HWND CWindowWnd::Create(HWND parent, LPCSTR name, DWORD style, DWORD exStyle, const RECT& rc,
                        HMENU menu) {
  return Create(parent, name, style, exStyle, rc.left, rc.top, rc.right - rc.left,
                rc.bottom - rc.top, menu);
}

void CWindowWnd::CenterWindow() {
  if (!m_hWnd) return;
  RECT rc;
  GetWindowRect(m_hWnd, &rc);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoA(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  const RECT& work = mi.rcWork;
  int w = rc.right - rc.left;
  int h = rc.bottom - rc.top;
  int x = work.left + ((work.right - work.left) - w) / 2;
  int y = work.top + ((work.bottom - work.top) - h) / 2;
  // A window larger than the work area keeps its top-left corner inside it.
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::Close(UINT ret) {
  if (m_hWnd) ::PostMessageA(m_hWnd, WM_CLOSE, ret, 0);
}

LRESULT CWindowWnd::SendMessageA(UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageA(m_hWnd, msg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessageA(UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageA(m_hWnd, msg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* self = nullptr;
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<LPCREATESTRUCTA>(lParam);
    self = static_cast<CWindowWnd*>(cs->lpCreateParams);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) self = creating;
  }
  if (!self) return DefWindowProcA(hwnd, msg, wParam, lParam);
  // Written once, so other threads may read the handle while messages flow.
  if (self->m_hWnd != hwnd) self->m_hWnd = hwnd;
  if (msg == WM_NCDESTROY) {
    LRESULT result = self->HandleMessage(msg, wParam, lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    self->m_hWnd = nullptr;
    self->OnFinalMessage(hwnd);  // may delete the object
    return result;
  }
  return self->HandleMessage(msg, wParam, lParam);
}
