// The paint manager: process-wide resources and the message loop, and per window the tree's
// layout, painting, mouse states, notifications and the inspection trace.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/uikit/dpi.h"
#include "platform/uikit/painter.h"
#include "platform/uikit/text_encoding.h"
#include "platform/uikit/trace.h"
#include "platform/uikit/uikit.h"

struct UIRepaintFlag {
  std::atomic<bool> pending{false};
};

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Posted to the window when another thread changed the tree; the window's thread repaints.
constexpr UINT kRepaintMessage = WM_APP + 0x3E01;

struct Globals {
  std::mutex lock;
  HINSTANCE instance = nullptr;
  std::string resourcePath;
  std::string resourceZip;
  bool zipCached = false;
};

// Never destroyed: a worker thread may still change controls while the process exits.
Globals& G() {
  static Globals* g = new Globals;
  return *g;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void ForEachControl(CControlUI* control, const auto& visit) {
  if (!control) return;
  visit(control);
  if (auto* container = dynamic_cast<CContainerUI*>(control)) {
    for (int i = 0; i < container->GetCount(); ++i) ForEachControl(container->GetItemAt(i), visit);
  }
}

}  // namespace

std::recursive_mutex& CPaintManagerUI::Lock() {
  // Never destroyed, for the same reason as the globals.
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

// ---------------------------------------------------------------------------------------------
// Process-wide

void CPaintManagerUI::SetInstance(HINSTANCE instance) {
  std::lock_guard<std::mutex> lock(G().lock);
  G().instance = instance;
}

HINSTANCE CPaintManagerUI::GetInstance() {
  std::lock_guard<std::mutex> lock(G().lock);
  return G().instance;
}

CDuiString CPaintManagerUI::GetInstancePath() {
  char path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(GetInstance(), path, MAX_PATH);
  std::string p(path, std::min<DWORD>(n, MAX_PATH));
  size_t slash = p.find_last_of("\\/");
  return CDuiString(slash == std::string::npos ? std::string() : p.substr(0, slash + 1));
}

void CPaintManagerUI::SetResourcePath(LPCSTR path) {
  std::lock_guard<std::mutex> lock(G().lock);
  G().resourcePath = path ? path : "";
}

CDuiString CPaintManagerUI::GetResourcePath() {
  std::lock_guard<std::mutex> lock(G().lock);
  return CDuiString(G().resourcePath);
}

void CPaintManagerUI::SetResourceZip(LPCSTR zipName, bool cached) {
  std::lock_guard<std::mutex> lock(G().lock);
  G().resourceZip = zipName ? zipName : "";
  G().zipCached = cached;
}

CDuiString CPaintManagerUI::GetResourceZip() {
  std::lock_guard<std::mutex> lock(G().lock);
  return CDuiString(G().resourceZip);
}

bool CPaintManagerUI::IsResourceZipCached() {
  std::lock_guard<std::mutex> lock(G().lock);
  return G().zipCached;
}

void CPaintManagerUI::MessageLoop() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// ---------------------------------------------------------------------------------------------
// Per window

CPaintManagerUI::CPaintManagerUI() : repaint_(std::make_shared<UIRepaintFlag>()) {
  defaultFont_.family = "WenQuanYi Micro Hei";
  defaultFont_.size = 12;
  scaledDefault_ = defaultFont_;
}

int CPaintManagerUI::Scale(int v) const {
  return uikit::ScaleForDpi(v, dpi_);
}

void CPaintManagerUI::SetDpi(int dpi) {
  if (dpi <= 0) dpi = 96;
  {
    Guard lock(Lock());
    if (dpi == dpi_) return;
    dpi_ = dpi;
    scaledFonts_.clear();
    for (const auto& [id, font] : fonts_) {
      UIFont f = font;
      f.size = Scale(font.size);
      scaledFonts_[id] = f;
    }
    scaledDefault_ = defaultFont_;
    scaledDefault_.size = Scale(defaultFont_.size);
    needLayout_ = true;
  }
  NeedUpdate(true);
}

RECT CPaintManagerUI::GetCaptionRect() const {
  return RECT{Scale(caption_.left), Scale(caption_.top), Scale(caption_.right),
              Scale(caption_.bottom)};
}

RECT CPaintManagerUI::GetSizeBox() const {
  return RECT{Scale(sizeBox_.left), Scale(sizeBox_.top), Scale(sizeBox_.right),
              Scale(sizeBox_.bottom)};
}

CPaintManagerUI::~CPaintManagerUI() {
  Guard lock(Lock());
  delete root_;
}

void CPaintManagerUI::Init(HWND hwnd, LPCSTR name) {
  hwnd_ = hwnd;
  name_ = name;
  if (hwnd_) SetDpi(uikit::WindowDpi(hwnd_));
  if (!trace_) trace_ = UITraceState::FromEnvironment();
}

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  if (!root) return false;
  {
    Guard lock(Lock());
    if (root_ != root) delete root_;
    root_ = root;
    hot_ = pushed_ = focus_ = spacePushed_ = nullptr;
    dragged_ = nullptr;
    root_->SetManager(this, nullptr);
    names_.clear();
    CollectNames(root_);
    needLayout_ = true;
  }
  NeedUpdate(true);
  return true;
}

void CPaintManagerUI::CollectNames(CControlUI* control) {
  ForEachControl(control, [this](CControlUI* c) {
    if (!c->name_.IsEmpty()) names_.emplace(c->name_.Str(), c);  // the first of a name wins
  });
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  if (!notifier || std::find(notifiers_.begin(), notifiers_.end(), notifier) != notifiers_.end())
    return false;
  notifiers_.push_back(notifier);
  return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  auto it = std::find(notifiers_.begin(), notifiers_.end(), notifier);
  if (it == notifiers_.end()) return false;
  notifiers_.erase(it);
  return true;
}

CControlUI* CPaintManagerUI::FindControl(LPCSTR name) const {
  if (!name) return nullptr;
  Guard lock(Lock());
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  Guard lock(Lock());
  if (!root_) return nullptr;
  if (needLayout_ && hwnd_) {
    RECT client;
    if (GetClientRect(hwnd_, &client)) const_cast<CPaintManagerUI*>(this)->LayoutTo(client);
  }
  return root_->FindControlAt(pt);
}

CControlUI* CPaintManagerUI::ClickableAt(POINT pt) const {
  Guard lock(Lock());
  for (CControlUI* c = FindControl(pt); c; c = c->GetParent()) {
    if (!c->IsClickable()) continue;
    RECT active = c->ActiveRect();
    return c->IsEnabled() && PtInRect(&active, pt) ? c : nullptr;
  }
  return nullptr;
}

std::vector<CControlUI*> CPaintManagerUI::TabOrder() const {
  Guard lock(Lock());
  std::vector<CControlUI*> order;
  ForEachControl(root_, [&](CControlUI* c) {
    RECT rc = c->ActiveRect();
    if (c->IsClickable() && c->IsEnabled() && c->IsShown() && !IsRectEmpty(&rc)) order.push_back(c);
  });
  // Reading order: by the middle of each control's height, then from the left; controls of one
  // row share their middle.
  std::stable_sort(order.begin(), order.end(), [](CControlUI* a, CControlUI* b) {
    const RECT ra = a->ActiveRect(), rb = b->ActiveRect();
    const LONG ca = ra.top + ra.bottom, cb = rb.top + rb.bottom;
    return ca != cb ? ca < cb : ra.left < rb.left;
  });
  return order;
}

CControlUI* CPaintManagerUI::GetFocus() const {
  Guard lock(Lock());
  if (!focus_) return nullptr;
  // A control that was hidden or disabled since it took the focus has lost it.
  std::vector<CControlUI*> order = TabOrder();
  return std::find(order.begin(), order.end(), focus_) != order.end() ? focus_ : nullptr;
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
  {
    Guard lock(Lock());
    if (focus_ == control) return;
    focus_ = control;
  }
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
  TraceFocus();
}

void CPaintManagerUI::MoveFocus(bool backwards) {
  CControlUI* next = nullptr;
  {
    Guard lock(Lock());
    std::vector<CControlUI*> order = TabOrder();
    if (order.empty()) return;
    auto at = std::find(order.begin(), order.end(), GetFocus());
    if (at == order.end()) {
      next = backwards ? order.back() : order.front();
    } else if (backwards) {
      next = at == order.begin() ? order.back() : *(at - 1);
    } else {
      next = at + 1 == order.end() ? order.front() : *(at + 1);
    }
  }
  SetFocus(next);
}

void CPaintManagerUI::AddFont(int id, const UIFont& font, bool isDefault) {
  UIFont scaled = font;
  scaled.size = Scale(font.size);
  fonts_[id] = font;
  scaledFonts_[id] = scaled;
  if (isDefault) {
    defaultFont_ = font;
    scaledDefault_ = scaled;
  }
}

const UIFont& CPaintManagerUI::GetFont(int id) const {
  auto it = scaledFonts_.find(id);
  return it == scaledFonts_.end() ? scaledDefault_ : it->second;
}

void CPaintManagerUI::SendNotify(CControlUI* sender, LPCSTR type, WPARAM wParam, LPARAM lParam) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = sender;
  msg.dwTimestamp = GetTickCount();
  msg.wParam = wParam;
  msg.lParam = lParam;
  if (hwnd_) {
    GetCursorPos(&msg.ptMouse);
    ScreenToClient(hwnd_, &msg.ptMouse);
  }
  // A copy: a receiver may remove itself, or end the window, while being told.
  std::vector<INotifyUI*> receivers = notifiers_;
  for (INotifyUI* n : receivers) n->Notify(msg);
}

void CPaintManagerUI::LayoutTo(const RECT& client) {
  Guard lock(Lock());
  if (!root_) return;
  root_->SetPos(client);
  laidOut_ = client;
  needLayout_ = false;
}

void CPaintManagerUI::PaintTo(IUIPainter& painter, const RECT& client) {
  Guard lock(Lock());
  if (!root_) return;
  if (needLayout_ || !SameRect(client, laidOut_)) LayoutTo(client);
  if (root_->IsVisibleForLayout()) root_->DoPaint(painter, client);
  PaintFocus(painter);
}

// A ring two pixels wide: inside a button's edge (so it stays clear of the window's edge and
// of its neighbours), around a link's text.
void CPaintManagerUI::PaintFocus(IUIPainter& painter) {
  CControlUI* focus = focusCues_ ? GetFocus() : nullptr;
  if (!focus) return;
  const int kWidth = Scale(2), kGap = Scale(2);
  RECT ring = focus->ActiveRect();
  int radius = focus->GetBorderRound();
  if (auto* text = dynamic_cast<CTextUI*>(focus); text && text->IsLink()) {
    InflateRect(&ring, kWidth + Scale(1), kWidth);
    radius = kWidth + Scale(1);
  } else {
    InflateRect(&ring, -kGap, -kGap);
    radius = std::max(0, radius - kGap);
  }
  DWORD color = focus->GetFocusColor() ? focus->GetFocusColor() : focusColor_;
  painter.StrokeRect(ring, color, kWidth, radius);
}

void CPaintManagerUI::NeedUpdate(bool relayout) {
  if (relayout) {
    Guard lock(Lock());
    needLayout_ = true;
  }
  if (hwnd_ && !repaint_->pending.exchange(true)) {
    if (!PostMessageA(hwnd_, kRepaintMessage, 0, 0)) repaint_->pending = false;
  }
}

void CPaintManagerUI::Paint() {
  PAINTSTRUCT ps;
  BeginPaint(hwnd_, &ps);
  RECT client{0, 0, 0, 0};
  GetClientRect(hwnd_, &client);
  int width = client.right - client.left;
  int height = client.bottom - client.top;
  if (width > 0 && height > 0 && root_) {
    Guard lock(Lock());
    if (!painter_ || painter_->Width() != width || painter_->Height() != height) {
      painter_ = CreateWindowPainter(width, height);
    }
    painter_->Clear();
    PaintTo(*painter_, client);
    painter_->Present(hwnd_);
    ++paints_;
  }
  EndPaint(hwnd_, &ps);
  if (paints_ == 1 && !initSent_) {
    initSent_ = true;
    TraceWindow(true);
    TraceChanges();
    SendNotify(root_, "windowinit");
    return;  // the receiver may have ended the window
  }
  TraceWindow();
  TraceChanges();
}

void CPaintManagerUI::SetHot(CControlUI* control, POINT pt) {
  if (control == hot_) return;
  TEventUI event{UIEVENT_MOUSELEAVE, hot_, pt, 0};
  if (hot_) hot_->DoEvent(event);
  hot_ = control;
  if (hot_) {
    event = TEventUI{UIEVENT_MOUSEENTER, hot_, pt, 0};
    hot_->DoEvent(event);
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd_, 0};
    TrackMouseEvent(&tme);
  }
  InvalidateRect(hwnd_, nullptr, FALSE);
}

// Three lines a notch, as the system's default is; the wheel goes from the control under the
// pointer up to the first one that scrolls.
bool CPaintManagerUI::OnWheel(WPARAM wParam, LPARAM lParam) {
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(hwnd_, &at);
  int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
  if (notches == 0) return false;
  Guard lock(Lock());
  for (CControlUI* c = FindControl(at); c; c = c->GetParent()) {
    if (c->ScrollLines(-3 * notches)) return true;
  }
  return false;
}

// A press on a scroll bar: on the thumb it starts a drag, elsewhere on the bar it pages.
bool CPaintManagerUI::OnScrollBarPress(POINT pt) {
  Guard lock(Lock());
  for (CControlUI* c = FindControl(pt); c; c = c->GetParent()) {
    auto* text = dynamic_cast<CTextUI*>(c);
    if (!text || !text->IsScrolling()) continue;
    UIScrollState scroll = text->GetScroll();
    RECT thumb = text->ScrollThumb();
    const int slack = Scale(4);
    if (!scroll.Overflows() || pt.x < thumb.left - slack || pt.x >= thumb.right + slack)
      return false;
    if (pt.y >= thumb.top && pt.y < thumb.bottom) {
      dragged_ = text;
      dragLine_ = scroll.first;
      dragY_ = pt.y;
      SetCapture(hwnd_);
    } else {
      text->ScrollLines(pt.y < thumb.top ? -scroll.shown : scroll.shown);
    }
    return true;
  }
  return false;
}

// Esc and Enter click the shown, enabled button that names the key as its shortcut.
bool CPaintManagerUI::OnShortcut(UINT key) {
  const char* name = key == VK_ESCAPE ? "esc" : key == VK_RETURN ? "enter" : nullptr;
  if (!name) return false;
  CControlUI* target = nullptr;
  {
    Guard lock(Lock());
    ForEachControl(root_, [&](CControlUI* c) {
      auto* button = dynamic_cast<CButtonUI*>(c);
      if (!target && button && button->GetShortcut() == name && button->IsShown() &&
          button->IsEnabled()) {
        target = button;
      }
    });
  }
  if (!target) return false;
  SendNotify(target, "click");  // last: the receiver may end the window
  return true;
}

void CPaintManagerUI::Activate(CControlUI* control) {
  auto* text = dynamic_cast<CTextUI*>(control);
  SendNotify(control, text && text->IsLink() ? "link" : "click");
}

// The notes scroll by the keys a scrolling view takes, wherever the focus is: the buttons and
// the link do not use them.
bool CPaintManagerUI::ScrollByKey(UINT key) {
  CTextUI* target = nullptr;
  {
    Guard lock(Lock());
    ForEachControl(root_, [&](CControlUI* c) {
      auto* text = dynamic_cast<CTextUI*>(c);
      if (!target && text && text->IsScrolling() && text->IsShown() &&
          text->GetScroll().Overflows())
        target = text;
    });
  }
  if (!target) return false;
  const UIScrollState s = target->GetScroll();
  switch (key) {
    case VK_UP:
      return target->ScrollLines(-1);
    case VK_DOWN:
      return target->ScrollLines(1);
    case VK_PRIOR:
      return target->ScrollLines(-std::max(1, s.shown - 1));
    case VK_NEXT:
      return target->ScrollLines(std::max(1, s.shown - 1));
    case VK_HOME:
      return target->ScrollLines(-s.lines);
    case VK_END:
      return target->ScrollLines(s.lines);
    default:
      return false;
  }
}

// As a dialog takes keys: Tab and Shift+Tab move the focus and show its ring; Enter clicks the
// focused control, or the default button when none has the focus; the space bar holds the
// focused control down and clicks it when released; Esc clicks its button.
bool CPaintManagerUI::OnKeyDown(UINT key) {
  switch (key) {
    case VK_TAB: {
      bool hadCues = focusCues_;
      focusCues_ = true;
      MoveFocus(GetKeyState(VK_SHIFT) < 0);
      if (!hadCues) TraceFocus();
      InvalidateRect(hwnd_, nullptr, FALSE);
      return true;
    }
    case VK_RETURN:
      if (CControlUI* focus = GetFocus()) {
        Activate(focus);  // last: the receiver may end the window
        return true;
      }
      return OnShortcut(key);
    case VK_SPACE:
      if (CControlUI* focus = GetFocus()) {
        Guard lock(Lock());
        spacePushed_ = focus;
        focus->state_ |= UISTATE_PUSHED;
        InvalidateRect(hwnd_, nullptr, FALSE);
        return true;
      }
      return false;
    case VK_ESCAPE:
      return OnShortcut(key);
    default:
      return ScrollByKey(key);
  }
}

bool CPaintManagerUI::OnKeyUp(UINT key) {
  if (key != VK_SPACE || !spacePushed_) return false;
  CControlUI* pushed = spacePushed_;
  spacePushed_ = nullptr;
  {
    Guard lock(Lock());
    pushed->state_ &= ~UISTATE_PUSHED;
  }
  InvalidateRect(hwnd_, nullptr, FALSE);
  // Still the focus and still clickable: the control may have been hidden meanwhile.
  if (GetFocus() == pushed) Activate(pushed);  // last: the receiver may end the window
  return true;
}

bool CPaintManagerUI::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (!hwnd_) return false;
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (msg) {
    case kRepaintMessage:
      repaint_->pending = false;
      InvalidateRect(hwnd_, nullptr, FALSE);
      result = 0;
      return true;
    case WM_PAINT:
      result = 0;
      Paint();
      return true;
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_SIZE: {
      Guard lock(Lock());
      needLayout_ = true;
    }
      InvalidateRect(hwnd_, nullptr, FALSE);
      TraceWindow();
      return false;
    case WM_MOVE:
    case WM_SHOWWINDOW:
      TraceWindow();
      TraceChanges();
      return false;
    case WM_SETCURSOR: {
      // A hand over what a click acts on; the system's own cursor elsewhere.
      if (LOWORD(lParam) != HTCLIENT) return false;
      POINT cursor;
      if (!GetCursorPos(&cursor) || !ScreenToClient(hwnd_, &cursor) || !ClickableAt(cursor))
        return false;
      SetCursor(LoadCursorA(nullptr, IDC_HAND));
      result = TRUE;
      return true;
    }
    case WM_DPICHANGED: {
      // Laid out anew at the new scale, in the place the system suggests for it.
      SetDpi(LOWORD(wParam));
      if (const auto* suggested = reinterpret_cast<const RECT*>(lParam)) {
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      InvalidateRect(hwnd_, nullptr, FALSE);
      result = 0;
      return true;
    }
    case WM_GETMINMAXINFO: {
      // Smaller than the layout's minimum, panels and buttons would be cut; the record stays
      // the system's to fill otherwise.
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      SIZE least = GetMinSize();
      if (mmi && least.cx > 0 && least.cy > 0) {
        mmi->ptMinTrackSize.x = std::max<LONG>(mmi->ptMinTrackSize.x, least.cx);
        mmi->ptMinTrackSize.y = std::max<LONG>(mmi->ptMinTrackSize.y, least.cy);
      }
      return false;
    }
    case WM_MOUSEWHEEL:
      if (!OnWheel(wParam, lParam)) return false;
      result = 0;
      return true;
    case WM_KEYDOWN:
      if (!OnKeyDown(static_cast<UINT>(wParam))) return false;
      result = 0;
      return true;
    case WM_KEYUP:
      if (!OnKeyUp(static_cast<UINT>(wParam))) return false;
      result = 0;
      return true;
    case WM_MOUSEMOVE:
      if (dragged_) {
        dragged_->DragThumb(dragLine_, pt.y - dragY_);
        result = 0;
        return true;
      }
      if (pushed_) {
        // Held down: the control looks pressed while the pointer is over it and raised while
        // it is not, and nothing else lights up, as with system buttons.
        Guard lock(Lock());
        const RECT active = pushed_->ActiveRect();
        const bool over = PtInRect(&active, pt) != FALSE;
        if (over != ((pushed_->state_ & UISTATE_PUSHED) != 0)) {
          pushed_->state_ ^= UISTATE_PUSHED;
          InvalidateRect(hwnd_, nullptr, FALSE);
        }
        SetHot(over ? pushed_ : nullptr, pt);
        return false;
      }
      SetHot(ClickableAt(pt), pt);
      return false;
    case WM_MOUSELEAVE:
      SetHot(nullptr, pt);
      return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (OnScrollBarPress(pt)) {
        result = 0;
        return true;
      }
      CControlUI* target = ClickableAt(pt);
      if (!target) return false;
      pushed_ = target;
      SetFocus(target);  // as a click focuses a system button, without showing the ring
      SetHot(target, pt);
      TEventUI event{UIEVENT_BUTTONDOWN, target, pt, wParam};
      target->DoEvent(event);
      SetCapture(hwnd_);
      InvalidateRect(hwnd_, nullptr, FALSE);
      result = 0;
      return true;
    }
    case WM_LBUTTONUP: {
      if (dragged_) {
        dragged_ = nullptr;
        ReleaseCapture();
        result = 0;
        return true;
      }
      CControlUI* target = pushed_;
      if (!target) return false;
      pushed_ = nullptr;
      ReleaseCapture();
      InvalidateRect(hwnd_, nullptr, FALSE);
      SetHot(ClickableAt(pt), pt);
      result = 0;
      // Last: the click's receiver may end the window and this manager with it.
      TEventUI event{UIEVENT_BUTTONUP, target, pt, wParam};
      target->DoEvent(event);
      return true;
    }
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != hwnd_) dragged_ = nullptr;
      if (pushed_ && reinterpret_cast<HWND>(lParam) != hwnd_) {
        TEventUI event{UIEVENT_MOUSELEAVE, pushed_, pt, 0};
        pushed_->DoEvent(event);
        pushed_->state_ &= ~UISTATE_PUSHED;
        pushed_ = nullptr;
        InvalidateRect(hwnd_, nullptr, FALSE);
      }
      return false;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Inspection

void CPaintManagerUI::TraceWindow(bool firstPaint) {
  if (!trace_ || !hwnd_) return;
  RECT rc{0, 0, 0, 0};
  GetWindowRect(hwnd_, &rc);
  char cls[256] = {};
  GetClassNameA(hwnd_, cls, sizeof cls);
  const std::string fields = TraceRecord()
                                 .String("window", uikit::AnsiToUtf8(cls))
                                 .Rect("rect", rc)
                                 .Bool("visible", IsWindowVisible(hwnd_))
                                 .Bool("iconic", IsIconic(hwnd_))
                                 .Members();
  if (firstPaint) {
    trace_->Write(fields + ",\"firstpaint\":true");
  } else if (fields != trace_->lastWindow) {
    trace_->Write(fields);
  }
  trace_->lastWindow = fields;
}

// {"focus":"name","cues":bool} when the focus or its ring's showing changes; "" for none.
void CPaintManagerUI::TraceFocus() {
  if (!trace_) return;
  std::string name;
  {
    Guard lock(Lock());
    CControlUI* focus = GetFocus();
    if (focus) name = uikit::AnsiToUtf8(focus->name_.GetData());
  }
  std::string fields = TraceRecord().String("focus", name).Bool("cues", focusCues_).Members();
  if (fields == tracedFocus_) return;
  tracedFocus_ = fields;
  trace_->Write(fields);
}

void CPaintManagerUI::TraceChanges() {
  // Controls have their places only once the window has been laid out and painted.
  if (!trace_ || !hwnd_ || paints_ == 0) return;
  POINT origin{0, 0};
  ClientToScreen(hwnd_, &origin);
  Guard lock(Lock());
  ForEachControl(root_, [&](CControlUI* c) {
    if (c->name_.IsEmpty()) return;
    RECT rc = c->pos_;
    OffsetRect(&rc, origin.x, origin.y);
    // Members in a fixed order; a scrolling text adds where it is scrolled to.
    std::string fields = TraceRecord()
                             .String("name", uikit::AnsiToUtf8(c->name_.GetData()))
                             .String("class", c->GetClass())
                             .Members();
    if (auto* text = dynamic_cast<CTextUI*>(c); text && text->IsScrolling()) {
      UIScrollState s = text->GetScroll();
      fields += ",\"scroll\":[" + std::to_string(s.first) + "," + std::to_string(s.lines) + "," +
                std::to_string(s.shown) + "]";
    }
    fields += "," + TraceRecord()
                        .Bool("visible", c->IsShown())
                        .Rect("rect", rc)
                        .String("text", uikit::AnsiToUtf8(c->text_.GetData()))
                        .Members();
    std::string& last = trace_->lastControl[c];
    if (last != fields) {
      trace_->Write(fields);
      last = fields;
    }
  });
}
