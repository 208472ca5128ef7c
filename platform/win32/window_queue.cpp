// Per-thread message queues: posted and sent messages, input turned into mouse and keyboard
// messages (hit-tested as on Windows), WM_PAINT and WM_TIMER made when nothing else waits, and
// the wake-up that lets another thread's PostMessage or repaint request end a wait at once.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/win32/window_internal.h"

namespace standin::window {
namespace {

std::map<DWORD, std::weak_ptr<Queue>>& Queues() {
  static std::map<DWORD, std::weak_ptr<Queue>> queues;
  return queues;
}

bool g_keys[256];

// Ends the thread's queue with the thread: senders still waiting on it get 0 back.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (!queue) return;
    Guard g(WindowLock());
    Queues().erase(queue->threadId);
    queue->ended = true;
    for (auto& sm : queue->sent) {
      sm->done = true;
      sm->sender->Wake();
    }
    queue->sent.clear();
  }
};
thread_local QueueHolder t_queue;

bool InRange(UINT msg, UINT min, UINT max) {
  if (min == 0 && max == 0) return true;
  return msg >= min && msg <= max;
}

bool Matches(const MSG& m, HWND filter, UINT min, UINT max) {
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd) return false;
  } else if (filter && m.hwnd != filter) {
    return false;
  }
  return InRange(m.message, min, max);
}

void ProcessSent(const std::shared_ptr<Queue>& q) {
  for (;;) {
    std::shared_ptr<SentMessage> sm;
    {
      Guard g(WindowLock());
      if (q->sent.empty()) return;
      sm = q->sent.front();
      q->sent.pop_front();
    }
    LRESULT r = CallProc(sm->hwnd, sm->msg, sm->wParam, sm->lParam);
    Guard g(WindowLock());
    sm->result = r;
    sm->done = true;
    sm->sender->Wake();
  }
}

WPARAM MouseKeys() {
  WPARAM k = 0;
  if (KeyDown(VK_LBUTTON)) k |= MK_LBUTTON;
  if (KeyDown(VK_RBUTTON)) k |= MK_RBUTTON;
  if (KeyDown(VK_SHIFT)) k |= MK_SHIFT;
  if (KeyDown(VK_CONTROL)) k |= MK_CONTROL;
  return k;
}

void LeaveTracked(Queue& q, HWND except) {
  for (auto& w : WindowsLocked()) {
    if (w->queue.get() != &q || !w->trackLeave || w->hwnd == except) continue;
    w->trackLeave = false;
    PostLocked(q, MSG{w->hwnd, WM_MOUSELEAVE, 0, 0, TickNow(), {}});
  }
}

// A wheel notch goes to the window under the pointer (or the one holding the capture), with the
// screen point as WM_MOUSEWHEEL carries it.
void ConvertWheel(const std::shared_ptr<Queue>& q, const RawEvent& e) {
  Guard g(WindowLock());
  HWND target = nullptr;
  if (q->capture && FindWindowLocked(q->capture)) {
    target = q->capture;
  } else if (e.hwnd) {
    if (auto w = FindWindowLocked(e.hwnd)) target = w->hwnd;
  } else if (auto w = WindowAtLocked(e.pt, q.get())) {
    target = w->hwnd;
  }
  if (!target || !FindWindowLocked(target)->enabled) return;
  short delta = e.action == StandinMouseAction::kWheelUp ? WHEEL_DELTA : -WHEEL_DELTA;
  q->ready.push_back(MSG{target, WM_MOUSEWHEEL,
                         MAKEWPARAM(static_cast<WORD>(MouseKeys()), static_cast<WORD>(delta)),
                         MAKELPARAM(e.pt.x, e.pt.y), e.time, e.pt});
}

void ConvertMouse(const std::shared_ptr<Queue>& q, const RawEvent& e) {
  if (e.action == StandinMouseAction::kWheelUp || e.action == StandinMouseAction::kWheelDown) {
    ConvertWheel(q, e);
    return;
  }
  HWND target = nullptr;
  bool captured = false;
  {
    Guard g(WindowLock());
    switch (e.action) {
      case StandinMouseAction::kLeftDown:
      case StandinMouseAction::kLeftUp:
        SetKeyDown(VK_LBUTTON, e.action == StandinMouseAction::kLeftDown);
        break;
      case StandinMouseAction::kRightDown:
      case StandinMouseAction::kRightUp:
        SetKeyDown(VK_RBUTTON, e.action == StandinMouseAction::kRightDown);
        break;
      default:
        break;
    }
    if (q->capture && FindWindowLocked(q->capture)) {
      target = q->capture;
      captured = true;
    } else if (e.hwnd) {
      if (auto w = FindWindowLocked(e.hwnd)) target = w->hwnd;
    } else if (auto w = WindowAtLocked(e.pt, q.get())) {
      target = w->hwnd;
    }
    if (!target) {
      LeaveTracked(*q, nullptr);
      return;
    }
    if (!FindWindowLocked(target)->enabled) return;
  }
  LRESULT hit = HTCLIENT;
  UINT mouseMsg = e.action == StandinMouseAction::kMove        ? WM_MOUSEMOVE
                  : e.action == StandinMouseAction::kLeftDown  ? WM_LBUTTONDOWN
                  : e.action == StandinMouseAction::kLeftUp    ? WM_LBUTTONUP
                  : e.action == StandinMouseAction::kRightDown ? WM_RBUTTONDOWN
                                                               : WM_RBUTTONUP;
  if (!captured) {
    hit = Send(target, WM_NCHITTEST, 0, MAKELPARAM(e.pt.x, e.pt.y));
    {
      Guard g(WindowLock());
      SetCursorWindowLocked(target);
    }
    Send(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
         MAKELPARAM(static_cast<WORD>(hit), mouseMsg));
  }
  if (mouseMsg == WM_LBUTTONDOWN || mouseMsg == WM_RBUTTONDOWN) {
    // A press on an inactive window activates it first, unless it asks not to be.
    bool inactive;
    {
      Guard g(WindowLock());
      inactive = q->active != target;
    }
    if (inactive) {
      LRESULT ma = Send(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(target),
                        MAKELPARAM(static_cast<WORD>(hit), mouseMsg));
      if (ma != 3 /* MA_NOACTIVATE */ && ma != 4 /* MA_NOACTIVATEANDEAT */) {
        ActivateWindow(target);
      }
      if (ma == 2 /* MA_ACTIVATEANDEAT */ || ma == 4) return;
    }
  }

  Guard g(WindowLock());
  auto w = FindWindowLocked(target);
  if (!w) return;
  LeaveTracked(*q, hit == HTCLIENT ? target : nullptr);
  if (hit == HTNOWHERE || hit == HTTRANSPARENT || hit == HTERROR) return;
  bool client = hit == HTCLIENT;
  UINT msg = client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE;
  switch (e.action) {
    case StandinMouseAction::kLeftDown:
      msg = client ? WM_LBUTTONDOWN : WM_NCLBUTTONDOWN;
      break;
    case StandinMouseAction::kLeftUp:
      msg = client ? WM_LBUTTONUP : WM_NCLBUTTONUP;
      break;
    case StandinMouseAction::kRightDown:
      msg = client ? WM_RBUTTONDOWN : WM_NCRBUTTONDOWN;
      break;
    case StandinMouseAction::kRightUp:
      msg = client ? WM_RBUTTONUP : WM_NCRBUTTONUP;
      break;
    default:
      break;
  }
  if (msg == WM_LBUTTONDOWN || msg == WM_NCLBUTTONDOWN || msg == WM_RBUTTONDOWN) {
    // A second press close in time and place is a double click, for classes that ask.
    bool dbl = (w->cls->style & CS_DBLCLKS) && w->lastDownMsg == msg &&
               e.time - w->lastDownTime <= GetDoubleClickTime() &&
               std::abs(e.pt.x - w->lastDownPt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
               std::abs(e.pt.y - w->lastDownPt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2 &&
               w->lastDownHit == hit;
    if (dbl) {
      w->lastDownMsg = 0;
      msg = msg == WM_LBUTTONDOWN     ? WM_LBUTTONDBLCLK
            : msg == WM_NCLBUTTONDOWN ? WM_NCLBUTTONDBLCLK
                                      : WM_RBUTTONDBLCLK;
    } else {
      w->lastDownMsg = msg;
      w->lastDownTime = e.time;
      w->lastDownPt = e.pt;
      w->lastDownHit = static_cast<int>(hit);
    }
  }
  MSG m{target, msg, 0, 0, e.time, e.pt};
  if (client) {
    int x = e.pt.x - w->rect.left - w->client.left;
    int y = e.pt.y - w->rect.top - w->client.top;
    m.wParam = MouseKeys();
    m.lParam = MAKELPARAM(x, y);
  } else {
    m.wParam = static_cast<WPARAM>(hit);
    m.lParam = MAKELPARAM(e.pt.x, e.pt.y);
  }
  q->ready.push_back(m);
}

void ConvertKey(const std::shared_ptr<Queue>& q, const RawEvent& e) {
  Guard g(WindowLock());
  bool wasDown = KeyDown(e.vk);
  SetKeyDown(e.vk, e.down);
  HWND target = q->focus && FindWindowLocked(q->focus) ? q->focus : q->active;
  if (!target || !FindWindowLocked(target)) {
    for (auto& w : WindowsLocked()) {
      if (w->queue == q && w->visible) target = w->hwnd;
    }
  }
  if (!target) return;
  bool alt = KeyDown(VK_MENU) || e.vk == VK_MENU;
  UINT msg = alt ? (e.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (e.down ? WM_KEYDOWN : WM_KEYUP);
  LPARAM l = 1;
  if (alt && e.vk != VK_MENU) l |= 1L << 29;
  if (wasDown) l |= 1L << 30;
  if (!e.down) l |= static_cast<LPARAM>(1UL << 31);
  q->ready.push_back(MSG{target, msg, e.vk, l, e.time, HeadlessCursor()});
}

void ConvertInput(const std::shared_ptr<Queue>& q, const RawEvent& e) {
  switch (e.kind) {
    case RawEvent::kMouse:
      ConvertMouse(q, e);
      break;
    case RawEvent::kKey:
      ConvertKey(q, e);
      break;
    case RawEvent::kClose: {
      Guard g(WindowLock());
      if (FindWindowLocked(e.hwnd)) {
        q->ready.push_back(MSG{e.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0, e.time, e.pt});
      }
      break;
    }
    case RawEvent::kLeave: {
      Guard g(WindowLock());
      if (auto w = FindWindowLocked(e.hwnd); w && w->trackLeave) {
        w->trackLeave = false;
        q->ready.push_back(MSG{e.hwnd, WM_MOUSELEAVE, 0, 0, e.time, e.pt});
      }
      break;
    }
    case RawEvent::kConfigure:
      ApplyConfigure(e.hwnd, e.rect);
      break;
    case RawEvent::kMapped:
    case RawEvent::kUnmapped:
      ApplyMapState(e.hwnd, e.kind == RawEvent::kMapped);
      break;
    case RawEvent::kExposeNoImage:
      InvalidateRect(e.hwnd, nullptr, FALSE);
      break;
  }
}

// The next message for the thread, in Windows' order: sent (delivered here), posted, quit,
// input, paint, timer.
bool Retrieve(const std::shared_ptr<Queue>& q, MSG* out, HWND filter, UINT min, UINT max,
              bool remove) {
  for (;;) {
    ProcessSent(q);
    Guard g(WindowLock());
    for (auto* list : {&q->ready, &q->posted}) {
      for (auto it = list->begin(); it != list->end(); ++it) {
        if (!Matches(*it, filter, min, max)) continue;
        *out = *it;
        if (remove) list->erase(it);
        q->lastTime = out->time;
        return true;
      }
    }
    if (q->quit) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, TickNow(), {}};
      if (remove) q->quit = false;
      return true;
    }
    if (!q->input.empty()) {
      RawEvent e = q->input.front();
      q->input.pop_front();
      g.unlock();
      ConvertInput(q, e);
      continue;
    }
    if (InRange(WM_PAINT, min, max)) {
      for (auto& w : WindowsLocked()) {
        if (w->queue != q || !w->dirty || !w->visible || w->iconic) continue;
        if (filter && filter != w->hwnd) continue;
        *out = MSG{w->hwnd, WM_PAINT, 0, 0, TickNow(), {}};
        return true;  // stays until the window is validated, as on Windows
      }
    }
    if (InRange(WM_TIMER, min, max)) {
      DWORD now = TickNow();
      for (Timer& t : q->timers) {
        if (static_cast<int32_t>(now - t.due) < 0) continue;
        if (filter && filter != t.hwnd) continue;
        *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now, {}};
        if (remove) t.due = now + t.interval;
        return true;
      }
    }
    return false;
  }
}

int NextTimerMs(const Queue& q) {
  int best = -1;
  DWORD now = TickNow();
  for (const Timer& t : q.timers) {
    int left = std::max(0, static_cast<int>(static_cast<int32_t>(t.due - now)));
    if (best < 0 || left < best) best = left;
  }
  return best;
}

bool WaitUntilMessage(const std::shared_ptr<Queue>& q, MSG* out, HWND filter, UINT min, UINT max) {
  for (;;) {
    if (Retrieve(q, out, filter, min, max, true)) return true;
    int timeout;
    {
      Guard g(WindowLock());
      timeout = NextTimerMs(*q);
    }
    WaitForWork(*q, timeout);
  }
}

}  // namespace

std::recursive_mutex& WindowLock() {
  static std::recursive_mutex m;
  return m;
}

DWORD CurrentThreadId() {
  return static_cast<DWORD>(syscall(SYS_gettid));
}

DWORD TickNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<DWORD>(ts.tv_sec * 1000ULL + ts.tv_nsec / 1000000);
}

Queue::~Queue() {
  if (wakeFd >= 0) close(wakeFd);
}

void Queue::Wake() {
  uint64_t one = 1;
  if (wakeFd >= 0) (void)!write(wakeFd, &one, sizeof one);
}

std::shared_ptr<Queue> CurrentQueue() {
  if (!t_queue.queue) {
    auto q = std::make_shared<Queue>();
    q->threadId = CurrentThreadId();
    q->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Guard g(WindowLock());
    Queues()[q->threadId] = q;
    t_queue.queue = q;
  }
  return t_queue.queue;
}

std::shared_ptr<Queue> QueueOfThread(DWORD threadId) {
  Guard g(WindowLock());
  auto it = Queues().find(threadId);
  return it == Queues().end() ? nullptr : it->second.lock();
}

void PostLocked(Queue& q, const MSG& m) {
  q.posted.push_back(m);
  q.Wake();
}

void WaitForWork(Queue& q, int timeoutMs) {
  int displayFd = -1;
  {
    Guard g(WindowLock());
    if (q.nativeWindows > 0) {
      Display& d = CurrentDisplay();
      d.Drain();
      displayFd = d.Fd();
    }
    if (!q.input.empty() || !q.sent.empty() || !q.posted.empty() || !q.ready.empty()) {
      return;
    }
  }
  pollfd fds[2] = {{q.wakeFd, POLLIN, 0}, {displayFd, POLLIN, 0}};
  poll(fds, displayFd >= 0 ? 2 : 1, timeoutMs);
  uint64_t count;
  (void)!read(q.wakeFd, &count, sizeof count);
}

bool PumpOne(const std::shared_ptr<Queue>& q, MSG* out) {
  return WaitUntilMessage(q, out, nullptr, 0, 0);
}

void SetKeyDown(UINT vk, bool down) {
  g_keys[vk & 0xFF] = down;
}
bool KeyDown(UINT vk) {
  return g_keys[vk & 0xFF];
}

void ForgetWindowLocked(Queue& q, HWND h) {
  auto gone = [h](const MSG& m) { return m.hwnd == h; };
  q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), gone), q.posted.end());
  q.ready.erase(std::remove_if(q.ready.begin(), q.ready.end(), gone), q.ready.end());
  q.timers.erase(
      std::remove_if(q.timers.begin(), q.timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
      q.timers.end());
  if (q.capture == h) q.capture = nullptr;
  if (q.active == h) q.active = nullptr;
  if (q.focus == h) q.focus = nullptr;
}

LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  WNDPROC proc;
  {
    Guard g(WindowLock());
    auto win = FindWindowLocked(h);
    if (!win) return 0;
    proc = win->proc;
  }
  return proc ? proc(h, msg, w, l) : 0;
}

LRESULT Send(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto self = CurrentQueue();
  std::shared_ptr<SentMessage> sm;
  {
    Guard g(WindowLock());
    auto win = FindWindowLocked(h);
    if (!win) return 0;
    if (win->queue != self) {
      if (win->queue->ended) return 0;
      sm = std::make_shared<SentMessage>(SentMessage{h, msg, w, l, 0, false, self});
      win->queue->sent.push_back(sm);
      win->queue->Wake();
    }
  }
  if (!sm) return CallProc(h, msg, w, l);
  for (;;) {
    // Messages sent to this thread meanwhile are delivered, so two threads sending to each other
    // do not deadlock.
    ProcessSent(self);
    {
      Guard g(WindowLock());
      if (sm->done) return sm->result;
    }
    WaitForWork(*self, -1);
  }
}

}  // namespace standin::window

using namespace standin::window;

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) return -1;
  if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !IsWindow(hWnd)) return -1;
  WaitUntilMessage(CurrentQueue(), lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
  return lpMsg->message != WM_QUIT;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
  if (!lpMsg) return FALSE;
  auto q = CurrentQueue();
  {
    Guard g(WindowLock());
    if (q->nativeWindows > 0) CurrentDisplay().Drain();
  }
  return Retrieve(q, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0);
}

BOOL WINAPI WaitMessage() {
  auto q = CurrentQueue();
  MSG m;
  if (Retrieve(q, &m, nullptr, 0, 0, false)) return TRUE;
  int timeout;
  {
    Guard g(WindowLock());
    timeout = NextTimerMs(*q);
  }
  WaitForWork(*q, timeout);
  return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  return lpMsg && (lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_SYSKEYDOWN);
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
    proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, lpMsg->time);
    return 0;
  }
  if (!lpMsg->hwnd) return 0;
  {
    Guard g(WindowLock());
    auto w = FindWindowLocked(lpMsg->hwnd);
    if (!w || w->queue != CurrentQueue()) return 0;
  }
  return CallProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!hWnd) return PostThreadMessageA(CurrentQueue()->threadId, Msg, wParam, lParam);
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  POINT pt = HeadlessCursor();
  PostLocked(*w->queue, MSG{hWnd, Msg, wParam, lParam, TickNow(), pt});
  return TRUE;
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto q = idThread == CurrentThreadId() ? CurrentQueue() : QueueOfThread(idThread);
  if (!q) return FALSE;
  Guard g(WindowLock());
  PostLocked(*q, MSG{nullptr, Msg, wParam, lParam, TickNow(), {}});
  return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return Send(hWnd, Msg, wParam, lParam);
}

VOID WINAPI PostQuitMessage(int nExitCode) {
  auto q = CurrentQueue();
  Guard g(WindowLock());
  q->quit = true;
  q->quitCode = nExitCode;
  q->Wake();
}

DWORD WINAPI GetMessageTime() {
  auto q = CurrentQueue();
  Guard g(WindowLock());
  return q->lastTime;
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  static UINT_PTR nextId = 0x7F00;
  std::shared_ptr<Queue> q;
  Guard g(WindowLock());
  if (hWnd) {
    auto w = FindWindowLocked(hWnd);
    if (!w) return 0;
    q = w->queue;
  } else {
    q = CurrentQueue();
    nIDEvent = ++nextId;
  }
  uElapse = std::max<UINT>(uElapse, 10);
  for (Timer& t : q->timers) {
    if (t.hwnd == hWnd && t.id == nIDEvent) {
      t.interval = uElapse;
      t.due = TickNow() + uElapse;
      t.proc = lpTimerFunc;
      q->Wake();
      return hWnd ? 1 : nIDEvent;
    }
  }
  q->timers.push_back(Timer{hWnd, nIDEvent, uElapse, TickNow() + uElapse, lpTimerFunc});
  q->Wake();  // the owner recomputes how long it may sleep
  return hWnd ? (nIDEvent ? nIDEvent : 1) : nIDEvent;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  std::shared_ptr<Queue> q;
  Guard g(WindowLock());
  if (hWnd) {
    auto w = FindWindowLocked(hWnd);
    if (!w) return FALSE;
    q = w->queue;
  } else {
    q = CurrentQueue();
  }
  auto before = q->timers.size();
  q->timers.erase(
      std::remove_if(q->timers.begin(), q->timers.end(),
                     [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; }),
      q->timers.end());
  return q->timers.size() != before;
}

SHORT WINAPI GetKeyState(int nVirtKey) {
  Guard g(WindowLock());
  return KeyDown(static_cast<UINT>(nVirtKey)) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT WINAPI GetAsyncKeyState(int vKey) {
  return GetKeyState(vKey);
}

UINT WINAPI GetDoubleClickTime() {
  return 500;
}
