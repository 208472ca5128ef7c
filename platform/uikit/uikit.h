// Our retained-mode UI kit: a window's controls as a tree, laid out from a skin.xml read out of
// the resource archive, painted into an image and handed to the window, with input turned into
// notifications ("windowinit", "click", "link").
//
// Threads: SetText, SetVisible and CProgressUI::SetValue may be called from any thread. They
// change the tree under the kit's lock and ask the window's thread to repaint; only the window's
// thread lays out, paints and touches the display.
//
// Texts are narrow strings in the ANSI code page.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/win32.h"

// Sent on a change of the window's DPI; older SDK headers lack it.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

class CControlUI;
class CContainerUI;
class CPaintManagerUI;
class IUIPainter;
class IUIWindowPainter;

// ---------------------------------------------------------------------------------------------
// Values

class CDuiString {
 public:
  CDuiString() = default;
  CDuiString(const char* text) : text_(text ? text : "") {}  // NOLINT: converts like a text
  CDuiString(const char* text, int length) : text_(text ? std::string(text, length) : "") {}
  CDuiString(const std::string& text) : text_(text) {}  // NOLINT

  const char* GetData() const { return text_.c_str(); }
  operator const char*() const { return text_.c_str(); }  // NOLINT
  const std::string& Str() const { return text_; }
  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }

  void Append(const char* text) { text_ += text ? text : ""; }
  void Assign(const char* text) { text_ = text ? text : ""; }
  int Compare(const char* text) const { return text_.compare(text ? text : ""); }
  int CompareNoCase(const char* text) const;

  CDuiString& operator=(const char* text) {
    Assign(text);
    return *this;
  }
  CDuiString& operator+=(const char* text) {
    Append(text);
    return *this;
  }
  CDuiString& operator+=(const CDuiString& other) {
    text_ += other.text_;
    return *this;
  }
  CDuiString operator+(const char* text) const {
    CDuiString r(*this);
    r.Append(text);
    return r;
  }
  CDuiString operator+(const CDuiString& other) const {
    CDuiString r(*this);
    r += other;
    return r;
  }
  bool operator==(const char* text) const { return Compare(text) == 0; }
  bool operator!=(const char* text) const { return Compare(text) != 0; }
  bool operator==(const CDuiString& other) const { return text_ == other.text_; }
  bool operator!=(const CDuiString& other) const { return text_ != other.text_; }
  bool operator<(const CDuiString& other) const { return text_ < other.text_; }

 private:
  std::string text_;
};

class CDuiRect : public RECT {
 public:
  CDuiRect() : RECT{0, 0, 0, 0} {}
  CDuiRect(const RECT& rc) : RECT(rc) {}  // NOLINT
  CDuiRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}

  int GetWidth() const { return right - left; }
  int GetHeight() const { return bottom - top; }
  bool IsNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  void Empty() { left = top = right = bottom = 0; }
  void Offset(int cx, int cy) {
    left += cx;
    right += cx;
    top += cy;
    bottom += cy;
  }
  void Deflate(int l, int t, int r, int b) {
    left += l;
    top += t;
    right -= r;
    bottom -= b;
  }
  bool Contains(POINT pt) const {
    return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom;
  }
};

// A resource named by text or by number; the kit reads only named ones.
class STRINGorID {
 public:
  STRINGorID(LPCSTR name) : m_lpstr(name) {}        // NOLINT
  STRINGorID(std::nullptr_t) : m_lpstr(nullptr) {}  // NOLINT
  template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  STRINGorID(T id)
      : m_lpstr(reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id)))) {
  }  // NOLINT

  // True for a number (its value fits in the low 16 bits, as with MAKEINTRESOURCE).
  bool IsId() const { return (reinterpret_cast<ULONG_PTR>(m_lpstr) >> 16) == 0; }

  LPCSTR m_lpstr;
};

// ---------------------------------------------------------------------------------------------
// Notifications

struct TNotifyUI {
  CDuiString sType;
  CDuiString sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{0, 0};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual void Notify(TNotifyUI& msg) = 0;

 protected:
  ~INotifyUI() = default;
};

// Mouse input as the paint manager hands it to a control (client coordinates).
enum UIEventType { UIEVENT_MOUSEENTER, UIEVENT_MOUSELEAVE, UIEVENT_BUTTONDOWN, UIEVENT_BUTTONUP };
struct TEventUI {
  UIEventType Type;
  CControlUI* pSender;
  POINT ptMouse;
  WPARAM wParam;
};

// Control states that painting distinguishes.
enum : UINT {
  UISTATE_HOT = 0x01,
  UISTATE_PUSHED = 0x02,
  UISTATE_SELECTED = 0x04,
};

// Text style bits, shared by the controls and the painter.
enum : UINT {
  DT_UI_LEFT = 0x00,
  DT_UI_CENTER = 0x01,
  DT_UI_RIGHT = 0x02,
  DT_UI_TOP = 0x00,
  DT_UI_VCENTER = 0x04,
  DT_UI_BOTTOM = 0x08,
  DT_UI_WORDBREAK = 0x10,
  DT_UI_ELLIPSIS = 0x20,
  DT_UI_UNDERLINE = 0x40,
};

// ---------------------------------------------------------------------------------------------
// Controls

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // The class name as skin.xml writes it: "Control", "Text", "Button", "Option", "Progress",
  // "Container", "VerticalLayout", "HorizontalLayout".
  virtual LPCSTR GetClass() const;

  CDuiString GetName() const;
  void SetName(LPCSTR name);

  // Any thread.
  CDuiString GetText() const;
  virtual void SetText(LPCSTR text);
  bool IsVisible() const;
  virtual void SetVisible(bool visible = true);

  // The visibility layout reads; the caller holds the kit's lock.
  bool IsVisibleForLayout() const { return visible_; }
  // Visible itself and every container above it visible.
  bool IsShown() const;
  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  // Position in client coordinates, as the last layout left it.
  RECT GetPos() const;
  virtual void SetPos(const RECT& rc);
  // The radius of the rounded corners of its background and border.
  int GetBorderRound() const { return Scaled(borderRound_); }

  CControlUI* GetParent() const { return parent_; }
  CPaintManagerUI* GetManager() const { return manager_; }
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);

  // Sizes and spacing that layout reads, at the window's DPI; the skin gives them at 96 DPI.
  int GetFixedWidth() const { return Scaled(fixedWidth_); }
  int GetFixedHeight() const { return Scaled(fixedHeight_); }
  void SetFixedWidth(int cx) { fixedWidth_ = cx; }
  void SetFixedHeight(int cy) { fixedHeight_ = cy; }
  RECT GetPadding() const { return Scaled(padding_); }
  // The most room the control takes in a plain container, which centres it in the rest (0: no
  // limit).
  SIZE GetMaxSize() const { return SIZE{Scaled(maxWidth_), Scaled(maxHeight_)}; }
  bool IsFloat() const { return float_; }
  RECT GetFloatPos() const { return Scaled(floatPos_); }
  // A length of the skin (at 96 DPI) at the window's DPI.
  int Scaled(int v) const;
  RECT Scaled(const RECT& rc) const;

  // Unknown attributes are ignored; known ones with bad values keep the default.
  virtual void SetAttribute(LPCSTR name, LPCSTR value);

  // Whether a click here is a "click" (buttons, options, links).
  virtual bool IsClickable() const { return false; }
  // Scrolls by `lines` (positive: towards the end) when this control scrolls; false when it
  // does not, so the wheel goes on to its container. The window's thread.
  virtual bool ScrollLines(int lines) {
    (void)lines;
    return false;
  }
  UINT GetState() const { return state_; }
  virtual void DoEvent(TEventUI& event);
  // Where a click acts and the focus ring goes: the whole control, or a link's text.
  virtual RECT ActiveRect() const;
  // The focus ring's colour for this control; 0 takes the window's.
  DWORD GetFocusColor() const { return focusColor_; }

  // The deepest shown control containing pt, or null.
  virtual CControlUI* FindControlAt(POINT pt);
  virtual void DoPaint(IUIPainter& painter, const RECT& paint);

  // Asks the window's thread to repaint; safe from any thread.
  void Invalidate();

 protected:
  friend class CPaintManagerUI;
  friend class CContainerUI;
  friend class CVerticalLayoutUI;
  friend class CHorizontalLayoutUI;
  friend class COptionUI;
  void PaintBackground(IUIPainter& painter);
  void PaintBorder(IUIPainter& painter);
  void PaintTextIn(IUIPainter& painter, const CDuiString& text, DWORD color, UINT extraStyle = 0);
  // Where text is placed: the position less the text padding.
  RECT TextRect() const;

  CPaintManagerUI* manager_ = nullptr;
  CControlUI* parent_ = nullptr;
  CDuiString name_;
  CDuiString text_;
  bool visible_ = true;
  bool enabled_ = true;
  bool float_ = false;
  RECT pos_{0, 0, 0, 0};
  RECT floatPos_{0, 0, 0, 0};
  RECT padding_{0, 0, 0, 0};
  RECT textPadding_{0, 0, 0, 0};
  int fixedWidth_ = 0;
  int fixedHeight_ = 0;
  int maxWidth_ = 0;
  int maxHeight_ = 0;
  UINT state_ = 0;
  DWORD bkColor_ = 0;
  DWORD hotBkColor_ = 0;
  DWORD pushedBkColor_ = 0;
  DWORD borderColor_ = 0;
  int borderSize_ = 0;
  int borderRound_ = 0;
  DWORD textColor_ = 0xFF333333;
  DWORD hotTextColor_ = 0;
  DWORD pushedTextColor_ = 0;
  DWORD focusColor_ = 0;
  DWORD disabledBkColor_ = 0;
  DWORD disabledTextColor_ = 0;
  int font_ = -1;
  UINT textStyle_ = DT_UI_LEFT | DT_UI_VCENTER;
};

class CContainerUI : public CControlUI {
 public:
  ~CContainerUI() override;
  LPCSTR GetClass() const override;

  bool Add(CControlUI* control);  // takes ownership
  int GetCount() const { return static_cast<int>(items_.size()); }
  CControlUI* GetItemAt(int index) const;
  RECT GetInset() const { return Scaled(inset_); }
  int GetChildPadding() const { return Scaled(childPadding_); }

  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  void SetAttribute(LPCSTR name, LPCSTR value) override;
  void SetPos(const RECT& rc) override;
  CControlUI* FindControlAt(POINT pt) override;
  void DoPaint(IUIPainter& painter, const RECT& paint) override;

 protected:
  // Room for the children: the position less the inset.
  RECT InnerRect() const;
  // Places floating children at their pos, relative to this container's top-left.
  void PlaceFloat(CControlUI* child);
  void PaintFrame(IUIPainter& painter, const RECT& paint, int radius);

  std::vector<CControlUI*> items_;
  RECT inset_{0, 0, 0, 0};
  int childPadding_ = 0;
};

// Children top to bottom: fixed heights first, the rest shared by the others.
class CVerticalLayoutUI : public CContainerUI {
 public:
  LPCSTR GetClass() const override;
  void SetPos(const RECT& rc) override;
};

// Children left to right: fixed widths first, the rest shared by the others.
class CHorizontalLayoutUI : public CContainerUI {
 public:
  LPCSTR GetClass() const override;
  void SetPos(const RECT& rc) override;
};

// What a vertically scrolling control shows: whole lines from `first`, `shown` of `lines`.
struct UIScrollState {
  int first = 0;
  int lines = 0;
  int shown = 0;
  bool Overflows() const { return lines > shown && shown > 0; }
};

// A static text. With link="true" the whole text is a link: a click sends "link". With
// vscroll="true" a wrapped text longer than its room scrolls by whole lines (wheel, or dragging
// the bar that appears at its right edge only then); a new text starts at its top.
class CTextUI : public CControlUI {
 public:
  CTextUI();
  LPCSTR GetClass() const override;
  void SetText(LPCSTR text) override;
  void SetAttribute(LPCSTR name, LPCSTR value) override;
  bool IsClickable() const override { return link_; }
  bool IsLink() const { return link_; }
  // A link's text, as the last paint laid it out; the whole control before that.
  RECT ActiveRect() const override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(IUIPainter& painter, const RECT& paint) override;

  bool IsScrolling() const { return vscroll_; }
  bool ScrollLines(int lines) override;
  // As the last paint laid the text out.
  UIScrollState GetScroll() const;
  // The thumb of the scroll bar, empty when the text fits; client coordinates.
  RECT ScrollThumb() const;
  // Puts the thumb's top `dy` pixels from where it was when `fromLine` was the first line.
  void DragThumb(int fromLine, int dy);

 protected:
  void PaintScrolled(IUIPainter& painter, DWORD color);
  RECT ScrollTrack() const;

  bool link_ = false;
  // The size of a link's text at its last paint.
  SIZE linkText_{0, 0};
  DWORD linkColor_ = 0xFF1E6FD9;
  DWORD linkHotColor_ = 0xFF0B4FA8;
  bool vscroll_ = false;
  DWORD scrollColor_ = 0xFF6B7482;
  DWORD scrollTrackColor_ = 0xFFE3E7ED;
  UIScrollState scroll_;
};

class CLabelUI : public CTextUI {};

class CButtonUI : public CControlUI {
 public:
  CButtonUI();
  LPCSTR GetClass() const override;
  void SetAttribute(LPCSTR name, LPCSTR value) override;
  bool IsClickable() const override { return true; }
  void DoEvent(TEventUI& event) override;
  void DoPaint(IUIPainter& painter, const RECT& paint) override;
  // The key that clicks the button while it is shown: "esc" or "enter" (shortcut="...").
  CDuiString GetShortcut() const { return shortcut_; }

 protected:
  // A drawn symbol in place of an image: "close", "min", "max", "restore".
  CDuiString glyph_;
  CDuiString shortcut_;
  DWORD glyphColor_ = 0xFF666666;
  DWORD disabledGlyphColor_ = 0;
};

// A button that stays selected; options of one group exclude each other.
class COptionUI : public CButtonUI {
 public:
  LPCSTR GetClass() const override;
  void SetAttribute(LPCSTR name, LPCSTR value) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(IUIPainter& painter, const RECT& paint) override;
  bool IsSelected() const;
  void Selected(bool selected);

 protected:
  CDuiString group_;
  DWORD selectedBkColor_ = 0;
  DWORD selectedTextColor_ = 0;
};

class CProgressUI : public CTextUI {
 public:
  LPCSTR GetClass() const override;
  void SetAttribute(LPCSTR name, LPCSTR value) override;
  void DoPaint(IUIPainter& painter, const RECT& paint) override;
  int GetMinValue() const { return min_; }
  int GetMaxValue() const { return max_; }
  int GetValue() const;
  // Any thread. Values outside min..max are drawn clamped and kept as given.
  void SetValue(int value);

 protected:
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  DWORD foreColor_ = 0xFF2F80ED;
};

// ---------------------------------------------------------------------------------------------
// The builder

class IDialogBuilderCallback {
 public:
  virtual CControlUI* CreateControl(LPCSTR className) = 0;

 protected:
  ~IDialogBuilderCallback() = default;
};

class CDialogBuilder {
 public:
  // xml: a file name in the resource archive (or, without one, in the resource path), or the
  // layout text itself when it begins with '<'. Window attributes (size, caption, sizebox,
  // roundcorner, fonts) go to the manager. Returns the root control, owned by the manager once
  // attached, or null when the layout cannot be read.
  CControlUI* Create(STRINGorID xml, STRINGorID type = 0u,
                     IDialogBuilderCallback* callback = nullptr, CPaintManagerUI* manager = nullptr,
                     CControlUI* parent = nullptr);

  // Makes a control of a class named as skin.xml names it; null for an unknown class.
  static CControlUI* CreateControlOfClass(LPCSTR className);

  // Why the last Create returned null.
  const std::string& GetLastError() const { return error_; }

 private:
  std::string error_;
};

// ---------------------------------------------------------------------------------------------
// The window's manager

struct UIFont {
  std::string family;
  int size = 12;  // pixels
  bool bold = false;
  bool underline = false;
};

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // Process-wide.
  static void SetInstance(HINSTANCE instance);
  static HINSTANCE GetInstance();
  // The executable's directory, ending in a backslash.
  static CDuiString GetInstancePath();
  static void SetResourcePath(LPCSTR path);
  static CDuiString GetResourcePath();
  static void SetResourceZip(LPCSTR zipName, bool cached = false);
  static CDuiString GetResourceZip();
  static bool IsResourceZipCached();
  // Runs the calling thread's message loop until WM_QUIT.
  static void MessageLoop();

  // Per window.
  void Init(HWND hwnd, LPCSTR name = nullptr);
  HWND GetPaintWindow() const { return hwnd_; }
  CDuiString GetName() const { return name_; }
  bool AttachDialog(CControlUI* root);  // takes ownership
  CControlUI* GetRoot() const { return root_; }
  bool AddNotifier(INotifyUI* notifier);
  bool RemoveNotifier(INotifyUI* notifier);
  CControlUI* FindControl(LPCSTR name) const;
  CControlUI* FindControl(POINT pt) const;  // client coordinates
  bool MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // The scale: the window's dots per inch, 96 being the skin's own. Init takes the window's;
  // WM_DPICHANGED a new one. Every size of the skin is drawn at it: layout, fonts, borders,
  // corners, the scroll bar, the window's least size and the attributes below.
  int GetDpi() const { return dpi_; }
  void SetDpi(int dpi);
  int Scale(int v) const;

  // Window attributes from the layout (set at 96 DPI, read at the window's).
  RECT GetCaptionRect() const;
  void SetCaptionRect(const RECT& rc) { caption_ = rc; }
  RECT GetSizeBox() const;
  void SetSizeBox(const RECT& rc) { sizeBox_ = rc; }
  SIZE GetRoundCorner() const { return SIZE{Scale(roundCorner_.cx), Scale(roundCorner_.cy)}; }
  void SetRoundCorner(int cx, int cy) { roundCorner_ = SIZE{cx, cy}; }
  SIZE GetInitSize() const { return SIZE{Scale(initSize_.cx), Scale(initSize_.cy)}; }
  void SetInitSize(int cx, int cy) { initSize_ = SIZE{cx, cy}; }
  // The smallest size the window may be given (WM_GETMINMAXINFO): the layout's minsize, else
  // its size.
  SIZE GetMinSize() const {
    SIZE least = minSize_.cx > 0 && minSize_.cy > 0 ? minSize_ : initSize_;
    return SIZE{Scale(least.cx), Scale(least.cy)};
  }
  void SetMinSize(int cx, int cy) { minSize_ = SIZE{cx, cy}; }
  // The focus ring's colour where a control names none (focuscolor).
  DWORD GetFocusColor() const { return focusColor_; }
  void SetFocusColor(DWORD color) { focusColor_ = color; }
  void AddFont(int id, const UIFont& font, bool isDefault);
  const UIFont& GetFont(int id) const;  // at the window's DPI; the default for an unknown id

  // Sends a notification to every notifier, on the calling (window) thread.
  void SendNotify(CControlUI* sender, LPCSTR type, WPARAM wParam = 0, LPARAM lParam = 0);

  // Lays the tree out in a client rectangle, without painting (also used headless).
  void LayoutTo(const RECT& client);
  // Lays out if needed and paints the whole tree with the given painter.
  void PaintTo(IUIPainter& painter, const RECT& client);
  // Paints the tree into a 32-bit premultiplied ARGB image of the client size.
  bool RenderImage(int width, int height, std::vector<uint32_t>& pixels);

  // Keyboard focus: one of the shown, enabled controls that a click acts on, or null. The ring
  // shows only once the keyboard has been used, as the system shows focus cues.
  CControlUI* GetFocus() const;
  void SetFocus(CControlUI* control);
  bool ShowsFocusCues() const { return focusCues_; }
  // The controls that Tab visits, in reading order (top to bottom, then left to right).
  std::vector<CControlUI*> TabOrder() const;

  // Called by controls when they changed; any thread.
  void NeedUpdate(bool relayout);

  // The kit's lock, held while the tree changes, is laid out or painted.
  static std::recursive_mutex& Lock();

 private:
  friend class CControlUI;
  void CollectNames(CControlUI* control);
  void Paint();
  void TraceChanges();
  void TraceWindow(bool firstPaint = false);
  void SetHot(CControlUI* control, POINT pt);
  CControlUI* ClickableAt(POINT pt) const;
  bool OnWheel(WPARAM wParam, LPARAM lParam);
  bool OnScrollBarPress(POINT pt);
  bool OnShortcut(UINT key);
  bool OnKeyDown(UINT key);
  bool OnKeyUp(UINT key);
  void MoveFocus(bool backwards);
  bool ScrollByKey(UINT key);
  // Clicks a control as the mouse would: "click" for a button, "link" for a link.
  void Activate(CControlUI* control);
  void PaintFocus(IUIPainter& painter);
  void TraceFocus();

  HWND hwnd_ = nullptr;
  CDuiString name_;
  CControlUI* root_ = nullptr;
  std::vector<INotifyUI*> notifiers_;
  std::map<std::string, CControlUI*> names_;
  RECT caption_{0, 0, 0, 0};
  RECT sizeBox_{0, 0, 0, 0};
  SIZE roundCorner_{0, 0};
  SIZE initSize_{0, 0};
  SIZE minSize_{0, 0};
  std::map<int, UIFont> fonts_;
  UIFont defaultFont_;
  // The fonts at the window's DPI.
  std::map<int, UIFont> scaledFonts_;
  UIFont scaledDefault_;
  int dpi_ = 96;
  CControlUI* hot_ = nullptr;
  CControlUI* pushed_ = nullptr;
  CControlUI* focus_ = nullptr;
  // Held down by the space bar, clicked when it is released.
  CControlUI* spacePushed_ = nullptr;
  bool focusCues_ = false;
  DWORD focusColor_ = 0xFF1F2937;
  std::string tracedFocus_;
  // The text whose scroll bar is being dragged, from which line and point.
  CTextUI* dragged_ = nullptr;
  int dragLine_ = 0;
  int dragY_ = 0;
  bool needLayout_ = true;
  bool initSent_ = false;
  RECT laidOut_{0, 0, 0, 0};
  // Repaint requests from other threads are folded into one until the window's thread paints.
  std::shared_ptr<struct UIRepaintFlag> repaint_;
  std::unique_ptr<IUIWindowPainter> painter_;
  std::unique_ptr<struct UITraceState> trace_;
  int paints_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The window

class CWindowWnd {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT

  // Registers the window class (GetWindowClassName, GetClassStyle) on first use and creates the
  // window; HandleMessage sees WM_CREATE before this returns. The size is at 96 DPI, and the
  // window gets it at the display's.
  HWND Create(HWND parent, LPCSTR name, DWORD style, DWORD exStyle, int x = 0, int y = 0,
              int cx = 0, int cy = 0, HMENU menu = nullptr);
  HWND Create(HWND parent, LPCSTR name, DWORD style, DWORD exStyle, const RECT& rc,
              HMENU menu = nullptr);
  // Centres the window on its monitor's work area.
  void CenterWindow();
  void Close(UINT ret = 1);

  LRESULT SendMessageA(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT PostMessageA(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

  virtual LPCSTR GetWindowClassName() const = 0;
  virtual LPCSTR GetSuperClassName() const;
  virtual UINT GetClassStyle() const;
  // Default handling: the system's (DefWindowProcA).
  virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // After the window's last message (WM_NCDESTROY); the object may delete itself here.
  virtual void OnFinalMessage(HWND hwnd);

 protected:
  bool RegisterWindowClass();
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
};
