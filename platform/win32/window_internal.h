// Shared state of the windowing stand-in. One lock (WindowLock) guards every window, queue and
// region, and every call into the display; window procedures always run without it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/window.h"

namespace standin::window {

std::recursive_mutex& WindowLock();
using Guard = std::unique_lock<std::recursive_mutex>;

DWORD CurrentThreadId();
DWORD TickNow();

// ---- Regions ----

struct Region {
  std::vector<RECT> rects;  // disjoint, sorted by top then left
};
Region* RegionFromHandle(HRGN h);  // nullptr when h is not a live region
bool RegionContains(const Region& r, int x, int y);
std::vector<RECT> RegionClip(const Region& r, int width, int height);
std::unique_ptr<Region> TakeRegion(HRGN h);  // the handle dies; nullptr when not a region

// ---- Raw input: what a display reports, turned into messages by the window's thread ----

struct RawEvent {
  enum Kind { kMouse, kKey, kClose, kLeave, kConfigure, kMapped, kUnmapped, kExposeNoImage };
  Kind kind = kMouse;
  HWND hwnd = nullptr;  // the window the display names (X11), or none (headless: by point)
  StandinMouseAction action = StandinMouseAction::kMove;
  POINT pt{};  // screen coordinates
  UINT vk = 0;
  bool down = false;
  RECT rect{};  // kConfigure: the new window rectangle in screen coordinates
  DWORD time = 0;
};

struct Queue;

struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<Queue> sender;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval;
  DWORD due;
  TIMERPROC proc;
};

struct Queue {
  DWORD threadId = 0;
  int wakeFd = -1;  // eventfd written whenever something arrives for this thread
  std::deque<MSG> posted;
  std::deque<MSG> ready;  // input already turned into messages (kept by PM_NOREMOVE)
  std::deque<RawEvent> input;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  HWND capture = nullptr;
  HWND active = nullptr;
  HWND focus = nullptr;
  DWORD lastTime = 0;
  int nativeWindows = 0;  // windows with an X11 window: this thread reads the display
  bool ended = false;     // the thread has exited: nothing sent to it is answered
  ~Queue();
  void Wake();
};

std::shared_ptr<Queue> CurrentQueue();  // made on first use
std::shared_ptr<Queue> QueueOfThread(DWORD threadId);

// ---- Windows ----

struct Class {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<Class> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;
  std::vector<unsigned char> extra;
  std::string text;
  std::shared_ptr<Queue> queue;

  RECT rect{};          // window rectangle, screen coordinates
  RECT client{};        // client rectangle, window coordinates (from WM_NCCALCSIZE)
  RECT normal{};        // rectangle to come back to from maximised
  SIZE minTrack{0, 0};  // the least size of the last WM_GETMINMAXINFO answer
  bool visible = false;
  bool iconic = false;
  bool zoomed = false;
  bool zoomBeforeIconic = false;
  bool enabled = true;
  bool destroying = false;
  bool created = false;

  bool dirty = false;
  RECT dirtyRect{};  // client coordinates
  bool painting = false;

  std::unique_ptr<Region> region;  // window coordinates; owned by the system

  std::vector<uint32_t> image;  // last presented client image
  int imageWidth = 0;
  int imageHeight = 0;

  bool trackLeave = false;
  UINT lastDownMsg = 0;
  DWORD lastDownTime = 0;
  POINT lastDownPt{};
  int lastDownHit = 0;

  unsigned long native = 0;  // X11 window id
  unsigned int cursorShape = 0;
  std::deque<RECT> geometryRequests;  // asked of the X server, not yet confirmed
  bool nativeMapped = false;
};

std::shared_ptr<Window> FindWindowLocked(HWND h);
std::vector<std::shared_ptr<Window>> WindowsLocked();  // creation order
std::shared_ptr<Window> WindowAtLocked(POINT screen, const Queue* onlyQueue);

// Sends on the calling thread when it owns the window, across threads otherwise.
LRESULT Send(HWND h, UINT msg, WPARAM w, LPARAM l);
LRESULT CallProc(HWND h, UINT msg, WPARAM w, LPARAM l);
void ApplyConfigure(HWND h, const RECT& r);  // the display moved or sized the window
void ApplyMapState(HWND h, bool mapped);     // the window manager iconified or restored it

// ---- Displays ----

class Display {
 public:
  virtual ~Display() = default;
  virtual StandinDisplayKind Kind() const = 0;
  virtual RECT Screen() = 0;
  virtual RECT WorkArea() = 0;
  virtual void Create(Window& w) = 0;
  virtual void Destroy(Window& w) = 0;
  virtual void SetTitle(Window& w) = 0;
  virtual void SetGeometry(Window& w) = 0;  // w.rect
  virtual void SetStyle(Window& w) = 0;     // decorations follow WS_CAPTION
  virtual void Map(Window& w) = 0;
  virtual void Unmap(Window& w) = 0;
  virtual void Iconify(Window& w) = 0;
  virtual void SetShape(Window& w) = 0;  // w.region, or none
  virtual void Present(Window& w) = 0;   // w.image
  virtual bool Capture(Window& w, StandinImage* out) = 0;
  virtual bool CursorPos(POINT* pt) = 0;
  virtual void Grab(Window& w, bool on) = 0;
  virtual void Raise(Window& w) = 0;
  virtual void SetCursorShape(Window& w, ULONG_PTR cursorId) = 0;  // IDC_* number
  virtual UINT Dpi() { return 96; }
  virtual int Fd() = 0;      // -1 when there is nothing to poll
  virtual void Drain() = 0;  // moves pending display events into the queues
};

Display& CurrentDisplay();  // chosen on first use
std::unique_ptr<Display> MakeHeadlessDisplay();
std::unique_ptr<Display> MakeX11Display(bool required);  // nullptr when none connects

// Headless: the injected pointer position.
POINT& HeadlessCursor();

// Queue work, for the window code.
void PostLocked(Queue& q, const MSG& m);
void WaitForWork(Queue& q, int timeoutMs);
bool PumpOne(const std::shared_ptr<Queue>& q, MSG* out);  // retrieves and removes one message
void SetKeyDown(UINT vk, bool down);
bool KeyDown(UINT vk);
void ForgetWindowLocked(Queue& q, HWND h);  // posted messages, timers, capture of a window
void RaiseLocked(HWND h);
void ActivateWindow(HWND h);         // WM_NCACTIVATE and WM_ACTIVATE to the old and the new window
void SetCursorWindowLocked(HWND h);  // the window SetCursor shapes (the one under the pointer)
void RemoveFromZOrderLocked(HWND h);

// ---- The window code's own parts, shared by its files ----

inline int Width(const RECT& r) {
  return r.right - r.left;
}
inline int Height(const RECT& r) {
  return r.bottom - r.top;
}

std::map<HWND, std::shared_ptr<Window>>& Windows();  // by handle
std::vector<HWND>& ZOrder();                         // top-most first
bool DisplayMissingLocked();                         // X11 was insisted on and did not connect

DWORD StyleOf(const Window& w);  // the style with the state bits of w
WPARAM SizeKind(const Window& w);
// Asks the window for its client area inside `rect` (window coordinates result).
RECT CalcClient(HWND h, const RECT& rect, bool resize);
// Moves and sizes the window as SetWindowPos does.
void Reposition(HWND h, RECT want, UINT flags, bool stateChanged);
MINMAXINFO QueryMinMax(HWND h);  // the window's answer to WM_GETMINMAXINFO
void Minimize(HWND h);
void Maximize(HWND h);
void Restore(HWND h);
void Show(HWND h, bool activate);
void Hide(HWND h);
void Activate(HWND h);
void Deactivate(HWND h);
void TrackMoveSize(HWND h, int hit, POINT start);  // the modal move or size loop
void FinishDestroy(HWND h);  // forgets a window whose last message has been sent

}  // namespace standin::window
