// The default window procedure: non-client messages of a window without a frame of its own,
// hit-test results acted on, system commands, Alt+F4, window text and cursors.

#include <algorithm>

#include "platform/win32/window_internal.h"

using namespace standin::window;

// Supplies the behaviour a window gets for messages its own procedure passes on. Input on the
// non-client area becomes WM_SYSCOMMAND, which in turn becomes a minimise, maximise, restore,
// close or tracking call; the steps go through Send, so the window's procedure can step in at each
// message. Position changes are likewise split into WM_MOVE and WM_SIZE. The windowing lock is
// held just to read or change window fields, not while messages are sent.
LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                               LPARAM lParam) {
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// Messages without a case return 0. The non-zero answers matter to the sender: TRUE for
// WM_NCCREATE, for example, is what lets CreateWindowExA go on.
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
      // The coordinates are signed 16-bit halves, so a low word of 0xFFF6 is -10, a point left of
      // the screen's origin.
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      return PtInRect(&r, pt) ? HTCLIENT : HTNOWHERE;
    }
    case WM_NCPAINT:
      return 0;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_ERASEBKGND:
      return 1;
    // Nothing is drawn, but the begin and end pair is still needed: under Win32 rules WM_PAINT
    // keeps returning until the update region is validated.
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    // A program that wants to ask before closing must handle WM_CLOSE itself and not pass it on.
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
    // The length excludes the terminator, while WM_GETTEXT takes a buffer size that includes it:
    // "abc" gives 3 and needs 4.
    case WM_GETTEXTLENGTH: {
      Guard g(WindowLock());
      auto w = FindWindowLocked(hWnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_WINDOWPOSCHANGING: {
      // A sizable window is kept within the sizes its WM_GETMINMAXINFO answer allows, for
      // SetWindowPos as for the size loop.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!pos || (pos->flags & SWP_NOSIZE)) return 0;
      DWORD style = static_cast<DWORD>(GetWindowLongA(hWnd, GWL_STYLE));
      // Limits apply to windows with WS_THICKFRAME and to those that are neither popup nor child.
      // A plain WS_POPUP keeps the size asked for, and so does a minimised window.
      if ((style & WS_MINIMIZE) || (!(style & WS_THICKFRAME) && (style & (WS_POPUP | WS_CHILD))))
        return 0;
      MINMAXINFO mmi = QueryMinMax(hWnd);
      // std::clamp needs its lower bound not above the upper, so the minimum wins a conflict:
      // minimum 200, maximum 100 and a request of 150 give 200. The result is written back into
      // the sender's structure.
      pos->cx = std::clamp<int>(pos->cx, mmi.ptMinTrackSize.x,
                                std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
      pos->cy = std::clamp<int>(pos->cy, mmi.ptMinTrackSize.y,
                                std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
      return 0;
    }
    // WM_MOVE and WM_SIZE come from here, so a procedure that keeps this message to itself does
    // not get them by this path. A null position sends both.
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
        // The position is that of the client area on screen: a window at 100 with a client offset
        // of 8 reports 108.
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
          // The edge travels in the low four bits, counted from 1: HTRIGHT is 11, so 11 - 10 + 1 =
          // 2. SC_SIZE reverses this with HTLEFT + 2 - 1 = 11.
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
      // Bit 29 is set when Alt was held during the key press.
      if (wParam == VK_F4 && (lParam & (1L << 29))) {
        Send(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCOMMAND: {
      DWORD style = static_cast<DWORD>(GetWindowLongA(hWnd, GWL_STYLE));
      // The low four bits hold a hit code or edge and must be masked off before comparing: 0xF012
      // is SC_MOVE with HTCAPTION.
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
          Minimize(hWnd);
          break;
        case SC_MAXIMIZE:
          // Refused just for a child window without a maximise box.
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
          // A zero lParam means that no position came with the command, so tracking starts at the
          // cursor. A genuine press at (0, 0) packs to zero too and takes the same path.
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
          // The class cursor applies in the client area alone; a class without one keeps the
          // arrow.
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
