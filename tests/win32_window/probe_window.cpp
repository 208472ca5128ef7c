/*
 * Creates test windows whose shared procedure logs messages into a Probe, offers them to its hook,
 * then does its own hit-testing or falls through to DefWindowProcA. CreateProbe passes the Probe
 * as the creation parameter and the window keeps that raw pointer, so the Probe must outlive its
 * window. PumpIdle brings queued messages to the procedure, so tests call it before reading the
 * log.
 */
#include "tests/win32_window/probe_window.h"

#include <algorithm>

namespace {

LRESULT CALLBACK ProbeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // A message arriving before WM_NCCREATE finds no Probe below and gets default handling,
  // unlogged.
  if (m == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
    SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* p = reinterpret_cast<Probe*>(GetWindowLongPtrA(h, GWLP_USERDATA));
  if (!p) return DefWindowProcA(h, m, w, l);
  // Logged ahead of the hook, so messages the hook answers are counted too.
  p->log.push_back(ProbeMessage{m, w, l});
  if (p->hook) {
    bool handled = false;
    LRESULT r = p->hook(h, m, w, l, &handled);
    if (handled) return r;
  }
  if (m == WM_NCHITTEST && p->skinnedHitTest) {
    // WM_NCHITTEST carries screen coordinates; these macros keep the sign of negative ones.
    POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    ScreenToClient(h, &pt);
    RECT rc;
    GetClientRect(h, &rc);
    if (!PtInRect(&rc, pt)) return HTNOWHERE;
    int b = p->border;
    // Corners win over edges: with border 5 in a 550 x 300 client area, (2,2) is HTTOPLEFT and
    // (100,2) HTTOP. Maximised, (100,2) falls through to the caption test.
    if (!IsZoomed(h) && b > 0) {
      bool left = pt.x < rc.left + b, right = pt.x >= rc.right - b;
      if (pt.y < rc.top + b) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
      if (pt.y >= rc.bottom - b) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
      if (left) return HTLEFT;
      if (right) return HTRIGHT;
    }
    if (pt.y < p->captionHeight && !PtInRect(&p->button, pt)) return HTCAPTION;
    return HTCLIENT;
  }
  return DefWindowProcA(h, m, w, l);
}

}  // namespace

int Probe::Count(UINT message) const {
  return static_cast<int>(std::count_if(
      log.begin(), log.end(), [&](const ProbeMessage& p) { return p.message == message; }));
}

std::vector<UINT> Probe::Messages() const {
  std::vector<UINT> all;
  for (const auto& p : log) all.push_back(p.message);
  return all;
}

const char* ProbeClassName(bool doubleClicks) {
  static bool registered = [] {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ProbeProc;
    wc.lpszClassName = "ProbeWindow";
    bool ok = RegisterClassA(&wc) != 0;
    wc.style = 0;
    wc.lpszClassName = "ProbeWindowSingleClicks";
    return ok && RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return doubleClicks ? "ProbeWindow" : "ProbeWindowSingleClicks";
}

HWND CreateProbe(Probe* probe, RECT r, DWORD style, const char* text, bool doubleClicks) {
  return CreateWindowExA(0, ProbeClassName(doubleClicks), text, style, r.left, r.top,
                         r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, probe);
}

void PumpIdle() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    // PM_REMOVE has already taken the quit message, so it is posted again; without the return this
    // loop would keep fetching it.
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));  // left for the test to see
      return;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}
