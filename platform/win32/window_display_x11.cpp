// The X11 display: every window is a real top-level X window. It works with a window manager
// (which then places, decorates and iconifies) and without one (then the window moves and sizes
// itself, and a minimised window is simply unmapped until it is shown again). Window regions
// become the window's XShape bounding shape. All calls run under the windowing lock.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/window_internal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace standin::window {
namespace {

// Mirrors the window table onto an X server and turns the server's events into RawEvents on the
// queue of the thread that owns the window. Create records the X window in a map that Handle uses
// to get from an event back to its handle; Destroy removes it, so late events fall away. Geometry
// requests are remembered per window so that their echoes can be told from changes made by a
// window manager. Drain pumps the events, and most drawing and property calls flush at once.
int g_lastXError = 0;

// Xlib's default handler ends the process on a protocol error; this one keeps the code and goes
// on. Errors arrive asynchronously, so a caller that wants its own must synchronise around the
// request, as Capture does.
int OnXError(::Display*, XErrorEvent* e) {
  g_lastXError = e->error_code;  // reported by the call that caused it, never fatal
  return 0;
}

// Both letter cases map to the capital's code, and the F keys count up from 0x70, so F4 is 0x73. A
// return of 0 means the key has no mapping, and Handle drops it.
UINT VirtualKey(KeySym k) {
  if (k >= XK_a && k <= XK_z) return static_cast<UINT>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<UINT>('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return static_cast<UINT>('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F12) return static_cast<UINT>(0x70 + (k - XK_F1));
  switch (k) {
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
      return VK_MENU;
    case XK_Shift_L:
    case XK_Shift_R:
      return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
      return VK_CONTROL;
    case XK_Escape:
      return VK_ESCAPE;
    case XK_Return:
    case XK_KP_Enter:
      return VK_RETURN;
    case XK_Tab:
      return VK_TAB;
    case XK_space:
      return VK_SPACE;
    case XK_BackSpace:
      return VK_BACK;
    case XK_Left:
      return VK_LEFT;
    case XK_Right:
      return VK_RIGHT;
    case XK_Up:
      return VK_UP;
    case XK_Down:
      return VK_DOWN;
    case XK_Prior:
      return VK_PRIOR;
    case XK_Next:
      return VK_NEXT;
    case XK_Home:
      return VK_HOME;
    case XK_End:
      return VK_END;
    default:
      return 0;
  }
}

// Owns the connection and frees it in the destructor. Methods that act on a native window return
// early while native is 0, that is, before Create and after Destroy.
class X11Display : public Display {
 public:
  explicit X11Display(::Display* dpy) : dpy_(dpy) {
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    int eventBase, errorBase;
    shape_ = XShapeQueryExtension(dpy_, &eventBase, &errorBase);
    visual_ = DefaultVisual(dpy_, screen_);
    depth_ = DefaultDepth(dpy_, screen_);
    gc_ = XCreateGC(dpy_, root_, 0, nullptr);
    wmProtocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    wmDelete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    netWmName_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
    utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    motifHints_ = XInternAtom(dpy_, "_MOTIF_WM_HINTS", False);
    workArea_ = XInternAtom(dpy_, "_NET_WORKAREA", False);
    currentDesktop_ = XInternAtom(dpy_, "_NET_CURRENT_DESKTOP", False);
    netWmPid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    wmCheck_ = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
    wmState_ = XInternAtom(dpy_, "WM_STATE", False);
    // Changes are selected before the first read, so a work area that changes in between still
    // brings an event. The read also needs the atoms interned above.
    XSelectInput(dpy_, root_, PropertyChangeMask);
    ReadWorkArea();
  }
  ~X11Display() override {
    XFreeGC(dpy_, gc_);
    XCloseDisplay(dpy_);
  }

  StandinDisplayKind Kind() const override { return StandinDisplayKind::kX11; }

  RECT Screen() override {
    return RECT{0, 0, DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
  }
  RECT WorkArea() override { return work_; }

  // Xft.dpi from the resources the server held when the connection opened.
  UINT Dpi() override {
    const char* resources = XResourceManagerString(dpy_);
    if (!resources) return 96;
    // A match counts only at the start of the string or of a line, so a longer resource name
    // ending in Xft.dpi is passed over; 8 is the length of the text searched for. A value outside
    // 48 to 960 moves on to the next match, and without a usable one the answer is 96. The half
    // added before the cast rounds, so 95.6 gives 96.
    for (const char* at = resources; (at = std::strstr(at, "Xft.dpi:")) != nullptr; at += 8) {
      if (at != resources && at[-1] != '\n') continue;
      const double dpi = std::strtod(at + 8, nullptr);
      if (dpi >= 48 && dpi <= 960) return static_cast<UINT>(dpi + 0.5);
    }
    return 96;
  }

  void Create(Window& w) override {
    XSetWindowAttributes a{};
    a.background_pixel = WhitePixel(dpy_, screen_);
    // Keeps the existing pixels at the top left when the window is resized, where the default
    // gravity would discard them.
    a.bit_gravity = NorthWestGravity;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   KeyPressMask | KeyReleaseMask | StructureNotifyMask | LeaveWindowMask |
                   FocusChangeMask;
    // X refuses a window of zero width or height, so an empty window becomes one pixel; Handle
    // turns that back when the size is reported.
    int width = std::max(1L, static_cast<long>(w.rect.right - w.rect.left));
    int height = std::max(1L, static_cast<long>(w.rect.bottom - w.rect.top));
    ::Window x =
        XCreateWindow(dpy_, root_, w.rect.left, w.rect.top, width, height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWBitGravity | CWEventMask, &a);
    w.native = x;
    // Both directions of the link must be in place before events are handled, or Handle drops
    // them. The property setters called below need native as well.
    byNative_[x] = w.hwnd;
    // Asks a window manager to send a message on close instead of cutting the client off; Handle
    // turns it into kClose.
    XSetWMProtocols(dpy_, x, &wmDelete_, 1);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(dpy_, x, &hints);
    XClassHint cls;
    std::string resClass = w.cls->name;
    cls.res_name = const_cast<char*>(program_invocation_short_name);
    cls.res_class = const_cast<char*>(resClass.c_str());
    XSetClassHint(dpy_, x, &cls);
    // Xlib takes 32-bit property data as an array of long, even where long has 64 bits.
    long pid = getpid();
    XChangeProperty(dpy_, x, netWmPid_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    SetNormalHints(w);
    SetTitle(w);
    SetStyle(w);
    XFlush(dpy_);
  }

  void Destroy(Window& w) override {
    if (!w.native) return;
    // Removed first, so events still under way for this window find no handle.
    byNative_.erase(w.native);
    XDestroyWindow(dpy_, w.native);
    XFlush(dpy_);
    w.native = 0;
  }

  void SetTitle(Window& w) override {
    if (!w.native) return;
    // The title is set twice: the older property for managers that know nothing else, and
    // _NET_WM_NAME, which is marked as UTF-8.
    XStoreName(dpy_, w.native, w.text.c_str());
    XChangeProperty(dpy_, w.native, netWmName_, utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(w.text.data()),
                    static_cast<int>(w.text.size()));
    XFlush(dpy_);
  }

  void SetGeometry(Window& w) override {
    if (!w.native) return;
    SetNormalHints(w);
    // Keeps at most 64 unanswered requests by dropping the oldest, so the list cannot grow without
    // end if echoes fail to come.
    if (w.geometryRequests.size() >= 64) w.geometryRequests.pop_front();
    // Recorded before the request is sent; Handle compares later ConfigureNotify events with this
    // list.
    w.geometryRequests.push_back(w.rect);
    XMoveResizeWindow(dpy_, w.native, w.rect.left, w.rect.top,
                      std::max(1L, static_cast<long>(w.rect.right - w.rect.left)),
                      std::max(1L, static_cast<long>(w.rect.bottom - w.rect.top)));
    XFlush(dpy_);
  }

  void SetStyle(Window& w) override {
    if (!w.native) return;
    // The window manager's frame only where the window asks for a caption of the system's.
    long motif[5] = {2 /* decorations field set */, 0, (w.style & WS_CAPTION) ? 1 : 0, 0, 0};
    XChangeProperty(dpy_, w.native, motifHints_, motifHints_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
    XFlush(dpy_);
  }

  void Map(Window& w) override {
    if (!w.native) return;
    w.nativeMapped = true;
    SetNormalHints(w);
    XMapRaised(dpy_, w.native);
    // Without a manager the window settles its own place; with one, placement is left to it.
    if (!HasWindowManager()) XMoveWindow(dpy_, w.native, w.rect.left, w.rect.top);
    XFlush(dpy_);
  }

  void Unmap(Window& w) override {
    if (!w.native) return;
    w.nativeMapped = false;
    // Withdrawing also sends the root window a synthetic notice, which tells a manager to let go
    // of the window even if it was iconic and thus already unmapped.
    XWithdrawWindow(dpy_, w.native, screen_);
    XFlush(dpy_);
  }

  void Iconify(Window& w) override {
    if (!w.native) return;
    w.nativeMapped = false;
    if (HasWindowManager()) {
      XIconifyWindow(dpy_, w.native, screen_);
    } else {
      XUnmapWindow(dpy_, w.native);  // nobody to keep an icon: hidden until restored
    }
    XFlush(dpy_);
  }

  void SetShape(Window& w) override {
    if (!w.native || !shape_) return;
    if (!w.region) {
      // Combining with no mask removes the shape, and the window is a plain rectangle again.
      XShapeCombineMask(dpy_, w.native, ShapeBounding, 0, 0, 0 /* no mask */, ShapeSet);
    } else {
      int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
      std::vector<XRectangle> xr;
      for (const RECT& r : RegionClip(*w.region, width, height)) {
        xr.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                static_cast<unsigned short>(r.right - r.left),
                                static_cast<unsigned short>(r.bottom - r.top)});
      }
      // YXBanded promises the server that the rectangles are sorted in bands by y and then x, so
      // RegionClip must deliver them in that order. An empty list leaves the window with no
      // visible area.
      XShapeCombineRectangles(dpy_, w.native, ShapeBounding, 0, 0, xr.data(),
                              static_cast<int>(xr.size()), ShapeSet, YXBanded);
    }
    XFlush(dpy_);
  }

  void Present(Window& w) override {
    // Pixels are 32-bit words handed over unconverted, so screens of less than 24 bits depth are
    // not drawn to.
    if (!w.native || w.image.empty() || depth_ < 24) return;
    XImage* img =
        XCreateImage(dpy_, visual_, depth_, ZPixmap, 0, reinterpret_cast<char*>(w.image.data()),
                     w.imageWidth, w.imageHeight, 32, w.imageWidth * 4);
    if (!img) return;
    img->byte_order = LSBFirst;  // our pixels are host-order 32-bit words
    img->bitmap_bit_order = LSBFirst;
    XPutImage(dpy_, w.native, gc_, img, 0, 0, w.client.left, w.client.top, w.imageWidth,
              w.imageHeight);
    // XDestroyImage frees the data pointer it finds; cleared, it leaves the vector's memory alone.
    img->data = nullptr;  // the window owns the pixels
    XDestroyImage(img);
    XFlush(dpy_);
  }

  // Reads the client area back from the server, so the result is what is on screen and not the
  // stored image. An unmapped window is turned away first, because XGetImage fails on one.
  bool Capture(Window& w, StandinImage* out) override {
    if (!w.native || !w.nativeMapped) return false;
    int width = w.client.right - w.client.left, height = w.client.bottom - w.client.top;
    if (width <= 0 || height <= 0) return false;
    // Brings in errors from earlier requests before the code is cleared. What is set after the
    // second sync then belongs to XGetImage.
    XSync(dpy_, False);
    g_lastXError = 0;
    XImage* img =
        XGetImage(dpy_, w.native, w.client.left, w.client.top, width, height, AllPlanes, ZPixmap);
    XSync(dpy_, False);
    if (!img || g_lastXError) {
      if (img) XDestroyImage(img);
      return false;
    }
    out->width = width;
    out->height = height;
    out->pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The top byte has no meaning in the server's pixel, so it is set to opaque: 0x00123456
        // becomes 0xFF123456.
        out->pixels[static_cast<size_t>(y) * width + x] =
            0xFF000000u | (static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFFu);
      }
    }
    XDestroyImage(img);
    return true;
  }

  bool CursorPos(POINT* pt) override {
    ::Window rootRet, child;
    int rx, ry, wx, wy;
    unsigned int mask;
    // False means the pointer is on another screen of the server; the point is then left
    // untouched.
    if (!XQueryPointer(dpy_, root_, &rootRet, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    *pt = POINT{rx, ry};
    return true;
  }

  void Grab(Window& w, bool on) override {
    if (!w.native) return;
    if (on) {
      // With owner events off, pointer events are reported to this window even when the pointer is
      // over another one of ours.
      XGrabPointer(dpy_, w.native, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                   GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
    } else {
      XUngrabPointer(dpy_, CurrentTime);
    }
    XFlush(dpy_);
  }

  void Raise(Window& w) override {
    if (w.native && w.nativeMapped) XRaiseWindow(dpy_, w.native);
  }

  void SetCursorShape(Window& w, ULONG_PTR id) override {
    if (!w.native) return;
    unsigned int shape;
    switch (id) {
      case 32513:  // IDC_IBEAM
        shape = XC_xterm;
        break;
      case 32514:  // IDC_WAIT
        shape = XC_watch;
        break;
      case 32642:  // IDC_SIZENWSE
        shape = XC_bottom_right_corner;
        break;
      case 32643:  // IDC_SIZENESW
        shape = XC_bottom_left_corner;
        break;
      case 32644:  // IDC_SIZEWE
        shape = XC_sb_h_double_arrow;
        break;
      case 32645:  // IDC_SIZENS
        shape = XC_sb_v_double_arrow;
        break;
      case 32646:  // IDC_SIZEALL
        shape = XC_fleur;
        break;
      case 32649:  // IDC_HAND
        shape = XC_hand2;
        break;
      default:
        shape = XC_left_ptr;
        break;
    }
    // The last shape is kept per window, so repeated WM_SETCURSOR handling during mouse movement
    // causes no traffic.
    if (w.cursorShape == shape) return;
    w.cursorShape = shape;
    auto it = cursors_.find(shape);
    // Font cursors are made once per shape and shared by all windows; they stay in the map for as
    // long as the display lives.
    if (it == cursors_.end()) it = cursors_.emplace(shape, XCreateFontCursor(dpy_, shape)).first;
    XDefineCursor(dpy_, w.native, it->second);
    XFlush(dpy_);
  }

  int Fd() override { return ConnectionNumber(dpy_); }

  // Empties the connection without blocking. The flush at the end sends requests made while
  // handling that have not gone out yet.
  void Drain() override {
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      Handle(ev);
    }
    XFlush(dpy_);
  }

 private:
  // A window manager holds the WM_Sn selection, or names its check window on the root.
  bool HasWindowManager() {
    char name[32];
    // Screen 0 gives WM_S0. The answer is not cached, so a manager that starts or ends later is
    // noticed at the next call.
    snprintf(name, sizeof name, "WM_S%d", screen_);
    if (XGetSelectionOwner(dpy_, XInternAtom(dpy_, name, False)) != 0) return true;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy_, root_, wmCheck_, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
      found = count == 1 && reinterpret_cast<::Window*>(data)[0] != 0;
      XFree(data);
    }
    return found;
  }

  // A window without the property, or one that cannot be read, counts as withdrawn.
  long WmState(::Window x) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long state = WithdrawnState;
    if (XGetWindowProperty(dpy_, x, wmState_, 0, 2, False, wmState_, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      if (count >= 1) state = reinterpret_cast<long*>(data)[0];
      XFree(data);
    }
    return state;
  }

  void SetNormalHints(Window& w) {
    XSizeHints* sh = XAllocSizeHints();
    // Position and size are marked as the user's choice as well as the program's, because managers
    // tend to override a position that is merely the program's.
    sh->flags = USPosition | PPosition | USSize | PSize;
    // A window manager that sizes the window keeps to its least size as well.
    if (w.minTrack.cx > 0 && w.minTrack.cy > 0) {
      sh->flags |= PMinSize;
      sh->min_width = w.minTrack.cx;
      sh->min_height = w.minTrack.cy;
    }
    sh->x = w.rect.left;
    sh->y = w.rect.top;
    sh->width = w.rect.right - w.rect.left;
    sh->height = w.rect.bottom - w.rect.top;
    XSetWMNormalHints(dpy_, w.native, sh);
    XFree(sh);
  }

  // Starts from the full screen, which remains the answer when the root window carries no work
  // area.
  void ReadWorkArea() {
    work_ = Screen();
    long desktop = 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, root_, currentDesktop_, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      if (count == 1) desktop = reinterpret_cast<long*>(data)[0];
      XFree(data);
      // Cleared because the next call's result is tested through the same pointer, which would
      // otherwise still hold the freed address.
      data = nullptr;
    }
    if (XGetWindowProperty(dpy_, root_, workArea_, 0, 1024, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      auto* v = reinterpret_cast<long*>(data);
      if (count >= 4) {
        // Four values describe each desktop. With 8 values, desktop 1 starts at index 4; desktop 3
        // would need 16, so the first desktop's values serve instead.
        unsigned long i = static_cast<unsigned long>(desktop) * 4 + 4 <= count
                              ? static_cast<unsigned long>(desktop) * 4
                              : 0;
        // The property holds position and size, the RECT holds edges: 0, 27, 1920, 1053 becomes
        // bottom 27 + 1053 = 1080.
        work_ = RECT{static_cast<LONG>(v[i]), static_cast<LONG>(v[i + 1]),
                     static_cast<LONG>(v[i] + v[i + 2]), static_cast<LONG>(v[i + 1] + v[i + 3])};
      }
      XFree(data);
    }
  }

  // Delivers to the queue of the window's own thread, whichever thread is draining the connection,
  // and wakes it. Events without a time get the present one.
  void Push(HWND h, RawEvent e) {
    auto w = FindWindowLocked(h);
    if (!w) return;
    e.hwnd = h;
    if (!e.time) e.time = TickNow();
    w->queue->input.push_back(e);
    w->queue->Wake();
  }

  void Handle(XEvent& ev) {
    if (ev.type == PropertyNotify && ev.xproperty.window == root_) {
      if (ev.xproperty.atom == workArea_ || ev.xproperty.atom == currentDesktop_) ReadWorkArea();
      return;
    }
    // The root window is not in this map, which is why its property changes are dealt with above.
    auto it = byNative_.find(ev.xany.window);
    if (it == byNative_.end()) return;
    HWND h = it->second;
    auto w = FindWindowLocked(h);
    if (!w) return;
    RawEvent e;
    switch (ev.type) {
      case Expose:
        if (ev.xexpose.count > 0) break;  // the last of a series repaints once
        if (!w->image.empty()) {
          Present(*w);  // we still hold the pixels: no need to ask the window
        } else {
          e.kind = RawEvent::kExposeNoImage;
          Push(h, e);
        }
        break;
      case ButtonPress:
      case ButtonRelease: {
        bool down = ev.type == ButtonPress;
        if (ev.xbutton.button == Button1) {
          e.action = down ? StandinMouseAction::kLeftDown : StandinMouseAction::kLeftUp;
        } else if (ev.xbutton.button == Button3) {
          e.action = down ? StandinMouseAction::kRightDown : StandinMouseAction::kRightUp;
        } else if (ev.xbutton.button == Button4 || ev.xbutton.button == Button5) {
          // X reports a wheel notch as a press and a release of button 4 (up) or 5 (down).
          if (!down) break;
          e.action = ev.xbutton.button == Button4 ? StandinMouseAction::kWheelUp
                                                  : StandinMouseAction::kWheelDown;
        } else {
          break;
        }
        e.kind = RawEvent::kMouse;
        // Root coordinates are used because the queue expects screen positions.
        e.pt = POINT{ev.xbutton.x_root, ev.xbutton.y_root};
        Push(h, e);
        break;
      }
      case MotionNotify: {
        // Only motion that directly follows is folded in: a press or release in between keeps
        // its place.
        while (XEventsQueued(dpy_, QueuedAlready) > 0) {
          XEvent next;
          XPeekEvent(dpy_, &next);
          if (next.type != MotionNotify || next.xany.window != ev.xany.window) break;
          XNextEvent(dpy_, &ev);
        }
        e.kind = RawEvent::kMouse;
        e.action = StandinMouseAction::kMove;
        e.pt = POINT{ev.xmotion.x_root, ev.xmotion.y_root};
        Push(h, e);
        break;
      }
      case KeyPress:
      case KeyRelease: {
        // Index 0 is the key without Shift, so Shift+1 still reports '1'.
        UINT vk = VirtualKey(XLookupKeysym(&ev.xkey, 0));
        if (!vk) break;
        // Alt is held according to the server, but its press was not seen here, for instance
        // because a manager had grabbed it. An Alt press is queued first so that Alt+F4 arrives in
        // the right order.
        if (ev.type == KeyPress && vk != VK_MENU && (ev.xkey.state & Mod1Mask) &&
            !KeyDown(VK_MENU)) {
          RawEvent alt;
          alt.kind = RawEvent::kKey;
          alt.vk = VK_MENU;
          alt.down = true;
          Push(h, alt);
        }
        e.kind = RawEvent::kKey;
        e.vk = vk;
        e.down = ev.type == KeyPress;
        Push(h, e);
        break;
      }
      case ClientMessage:
        if (ev.xclient.message_type == wmProtocols_ &&
            static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete_) {
          e.kind = RawEvent::kClose;
          Push(h, e);
        }
        break;
      case ConfigureNotify: {
        int x = ev.xconfigure.x, y = ev.xconfigure.y;
        // A real event gives the position relative to the parent, which may be a manager's frame;
        // a synthetic one already uses root coordinates. A client at (4, 24) in a frame at (100,
        // 100) is translated to (104, 124).
        if (!ev.xconfigure.send_event) {
          ::Window child;
          XTranslateCoordinates(dpy_, ev.xconfigure.window, root_, 0, 0, &x, &y, &child);
        }
        e.kind = RawEvent::kConfigure;
        e.rect = RECT{x, y, x + ev.xconfigure.width, y + ev.xconfigure.height};
        // Restores an empty size, since the request list holds the true rectangle: left 50 and
        // right 51 become 50 and 50, and the comparison below can match.
        if (w->rect.right - w->rect.left <= 0) e.rect.right = e.rect.left;  // 1-pixel stand-in
        if (w->rect.bottom - w->rect.top <= 0) e.rect.bottom = e.rect.top;
        // The echo of one of our own requests while newer ones are on their way is stale: taking
        // it would move the window back for a moment (in the middle of a drag, say).
        auto& asked = w->geometryRequests;
        auto it = std::find_if(asked.begin(), asked.end(),
                               [&](const RECT& r) { return EqualRect(&r, &e.rect); });
        // An echo also settles the requests before it. With A, B and C outstanding, the echo of B
        // removes A and B and is dropped because C is still to come; the echo of C empties the
        // list and is passed on.
        if (it != asked.end()) {
          asked.erase(asked.begin(), it + 1);
          if (!asked.empty()) break;
        } else {
          asked.clear();  // the window manager's own decision
        }
        Push(h, e);
        break;
      }
      case MapNotify:
        e.kind = RawEvent::kMapped;
        Push(h, e);
        break;
      case UnmapNotify:
        // A window manager also unmaps while it reparents; only an iconic WM_STATE means the
        // window was minimised from outside.
        if (WmState(ev.xunmap.window) == IconicState) {
          e.kind = RawEvent::kUnmapped;
          Push(h, e);
        }
        break;
      case LeaveNotify:
        // Grabs and ungrabs produce crossing events too, with other modes, although the pointer
        // has not moved out.
        if (ev.xcrossing.mode == NotifyNormal) {
          e.kind = RawEvent::kLeave;
          Push(h, e);
        }
        break;
      default:
        break;
    }
  }

  ::Display* dpy_;
  int screen_;
  ::Window root_;
  // False when the server lacks the shape extension; SetShape then does nothing.
  bool shape_;
  Visual* visual_;
  int depth_;
  GC gc_;
  Atom wmProtocols_, wmDelete_, netWmName_, utf8_, motifHints_, workArea_, currentDesktop_,
      netWmPid_, wmCheck_, wmState_;
  // A cached copy, refreshed when the root window's work area or current desktop property changes.
  RECT work_{};
  std::map<::Window, HWND> byNative_;
  std::map<unsigned int, Cursor> cursors_;
};

}  // namespace

// Returns null when there is no connection, and CurrentDisplay then falls back to the headless
// display. Unless X11 is required, a missing or empty DISPLAY ends the attempt before Xlib is
// asked.
std::unique_ptr<Display> MakeX11Display(bool required) {
  const char* name = getenv("DISPLAY");
  if (!required && (!name || !*name)) return nullptr;
  ::Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return nullptr;
  // The handler applies to the whole process, not just to this connection.
  XSetErrorHandler(OnXError);
  return std::make_unique<X11Display>(dpy);
}

}  // namespace standin::window
