// Window classes, and windows: creation and destruction with their messages, styles, window
// data, text and class names.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/win32/base.h"
#include "platform/win32/window_internal.h"

namespace standin::window {

namespace {

// Keeps a process-wide table of window classes and builds windows from it, entering each new
// window in the shared map and z-order before its first message. The windowing lock covers the
// table work and is released before messages are sent, because a window procedure may call back in
// or destroy its own window; creation therefore looks the handle up again after sending.
// Destruction runs in two halves: DestroyWindow sends the messages, then FinishDestroy removes the
// native window and the table entry. Handles step by 0x10 and are not reused.
uintptr_t g_nextHandle = 0x10;

std::map<std::string, std::shared_ptr<Class>>& Classes() {
  static std::map<std::string, std::shared_ptr<Class>> classes;
  return classes;
}

// A value that fits in 16 bits is taken as an integer and not read as a pointer, so 5 becomes
// "#5". Real names are lowercased, which makes "MyClass" and "MYCLASS" the same class.
std::string Key(LPCSTR name) {
  std::string k;
  if (reinterpret_cast<ULONG_PTR>(name) >> 16 == 0) {
    return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
  }
  for (const char* p = name; *p; ++p) k += static_cast<char>(std::tolower(*p));
  return k;
}

}  // namespace

// Ends a window's life without sending messages, so the caller must have sent WM_NCDESTROY
// already. The local shared_ptr keeps the Window alive past the erase from the map, and a handle
// that is already gone is ignored.
void FinishDestroy(HWND h) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(h);
  if (!w) return;
  if (w->queue->capture == h) CurrentDisplay().Grab(*w, false);
  ForgetWindowLocked(*w->queue, h);
  // Counted down before Display::Destroy, because the X11 display sets native to 0 there and the
  // count would then stay too high.
  if (w->native) w->queue->nativeWindows--;
  CurrentDisplay().Destroy(*w);
  RemoveFromZOrderLocked(h);
  Windows().erase(h);
}

}  // namespace standin::window

using namespace standin::window;

// Atoms count up from 0xC000 and a number is used up only by a successful registration; a return
// of 0 means failure, with the reason in the last error.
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
  // The class keeps the caller's spelling for GetClassNameA, while the lowercased key serves
  // lookups.
  c->name = reinterpret_cast<ULONG_PTR>(wc->lpszClassName) >> 16 ? wc->lpszClassName : key;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->clsExtra = wc->cbClsExtra;
  // A negative count becomes 0, since CreateWindowExA casts it to size_t, where -1 would turn into
  // a huge allocation.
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

// The instance is ignored, as one table serves the whole process. A window under destruction still
// blocks this until FinishDestroy has erased it.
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

// The instance and class name in the answer are the caller's own arguments, not the registered
// ones. Icons and menu name are null because registration does not keep them.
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
    // Must follow CurrentDisplay(), whose first call chooses the display and sets this flag.
    if (DisplayMissingLocked()) {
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
    // The three state bits are not stored. The untouched dwStyle still reaches the handlers
    // through CREATESTRUCTA and decides at the end how the window is shown.
    w->style = dwStyle & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = dwExStyle;
    w->instance = hInstance;
    w->parent = hWndParent;
    w->id = reinterpret_cast<LONG_PTR>(hMenu);
    w->extra.assign(static_cast<size_t>(it->second->wndExtra), 0);
    w->text = lpWindowName ? lpWindowName : "";
    w->queue = CurrentQueue();
    RECT work = d.WorkArea();
    // A default width also replaces the height: a 1920x1080 work area gives 960x540. The defaults
    // must be resolved before the rectangle is computed, since CW_USEDEFAULT is itself an extreme
    // integer.
    if (nWidth == CW_USEDEFAULT) {
      nWidth = Width(work) / 2;
      nHeight = Height(work) / 2;
    }
    if (X == CW_USEDEFAULT) {
      X = work.left;
      Y = work.top;
    }
    // A negative size collapses to empty: X = 100 with nWidth = -5 gives left and right both 100.
    w->rect = RECT{X, Y, X + std::max(0, nWidth), Y + std::max(0, nHeight)};
    w->normal = w->rect;
    w->client = RECT{0, 0, Width(w->rect), Height(w->rect)};
    // Entered before WM_NCCREATE is sent, so that calls made by the handler with this handle find
    // the window.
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
  // A refusal here comes before the native window exists, so there is no WM_DESTROY, just
  // WM_NCDESTROY and the removal.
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
    // The native window waits until the client area is known. The headless display leaves native
    // at 0, so such windows are not counted here nor discounted in FinishDestroy.
    CurrentDisplay().Create(*w);
    if (w->native) w->queue->nativeWindows++;
  }
  // By now the window is complete, so a refusal takes the full DestroyWindow path, including
  // WM_DESTROY and any children.
  if (Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(h);
    if (!w) return nullptr;
    w->created = true;
    // Read again because the WM_CREATE handler may have moved or resized the window.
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
  // A handler for the size, move or show messages may have destroyed the window, in which case the
  // caller gets null instead of a dead handle.
  return IsWindow(h) ? h : nullptr;
}

// Message order is WM_DESTROY to the window, then the destruction of its children, then
// WM_NCDESTROY to the window itself. Handles are collected under the lock and destroyed outside
// it, since destroying changes the map being walked.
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
    // A handler that calls DestroyWindow again on the same window ends here, so the messages are
    // not sent twice.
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

HWND WINAPI GetParent(HWND hWnd) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  return w ? w->parent : nullptr;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return nullptr;
  // One field holds both parent and owner; WS_CHILD tells which it is.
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

// Negative indices name fixed fields, the others are byte offsets into the extra bytes. Zero is
// also a legal value, so it does not by itself mean failure.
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
  // Tries a pointer-sized slot first, then a LONG. With 12 extra bytes and 8-byte pointers, offset
  // 4 reads eight bytes, offset 8 reads four, and offset 9 fails. memcpy is used because an offset
  // need not be aligned.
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
      // Visibility and the minimised or maximised state cannot be changed through the style; those
      // bits are dropped, as at creation.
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
  // Kept apart from SetWindowLongPtrA, which would write a pointer-sized value where it fits and
  // so overwrite the neighbouring slot.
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
    // Going through DWORD stops sign extension: 0x80000000 stays that value in a 64-bit LONG_PTR
    // instead of gaining set upper bits.
    return static_cast<LONG>(SetWindowLongPtrA(hWnd, nIndex, static_cast<DWORD>(dwNewLong)));
  }
  return static_cast<LONG>(SetWindowLongPtrA(hWnd, nIndex, dwNewLong));
}

// Sent as a message so that the window procedure can see or refuse the text; DefWindowProcA is
// what stores it.
BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  if (!IsWindow(hWnd)) return FALSE;
  return Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : "")) != 0;
}

// Reads the stored text directly. It must not send WM_GETTEXT, because DefWindowProcA answers that
// message by calling this function. "Notepad" into a buffer of 4 gives "Not" and returns 3.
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
