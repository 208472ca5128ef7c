// The controls: what each one stores, how it paints and how it answers the mouse.
#include <algorithm>
#include <cstring>

#include "platform/uikit/attributes.h"
#include "platform/uikit/painter.h"
#include "platform/uikit/uikit.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

bool Is(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

bool Intersects(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The right and bottom edges lie outside: a rectangle from 0 to 10 holds 9 but not 10. Two
// controls that share an edge therefore never both claim the same point.
bool RectContains(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CControlUI

CControlUI::CControlUI() = default;
CControlUI::~CControlUI() = default;

LPCSTR CControlUI::GetClass() const {
  return "Control";
}

CDuiString CControlUI::GetName() const {
  return name_;
}
void CControlUI::SetName(LPCSTR name) {
  name_ = name;
}

// The returned string is constructed before the guard lets go of the lock, so a SetText on another
// thread cannot change the text halfway through.
CDuiString CControlUI::GetText() const {
  Guard lock(CPaintManagerUI::Lock());
  return text_;
}

// An equal text returns early and asks for no redraw. The inner block ends this function's hold on
// the lock before Invalidate calls the manager; the other setters here follow the same pattern.
void CControlUI::SetText(LPCSTR text) {
  {
    Guard lock(CPaintManagerUI::Lock());
    if (text_ == (text ? text : "")) return;
    text_ = text;
  }
  Invalidate();
}

bool CControlUI::IsVisible() const {
  Guard lock(CPaintManagerUI::Lock());
  return visible_;
}

// Passes true to NeedUpdate where Invalidate passes false: CContainerUI::SetPos skips hidden
// children, so a control that becomes visible needs a place as well as a redraw.
void CControlUI::SetVisible(bool visible) {
  {
    Guard lock(CPaintManagerUI::Lock());
    if (visible_ == visible) return;
    visible_ = visible;
  }
  if (manager_) manager_->NeedUpdate(true);
}

// One hidden ancestor is enough to hide the control, so the walk goes up to the root. The lock is
// held for the whole walk and not taken anew at each step.
bool CControlUI::IsShown() const {
  Guard lock(CPaintManagerUI::Lock());
  for (const CControlUI* c = this; c; c = c->parent_) {
    if (!c->visible_) return false;
  }
  return true;
}

// Enabling again does not bring back the hot and pushed bits cleared here; they return only with
// later mouse events.
void CControlUI::SetEnabled(bool enabled) {
  {
    Guard lock(CPaintManagerUI::Lock());
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // A disabled control is neither hot nor held down, whatever the pointer does.
    if (!enabled) state_ &= ~(UISTATE_HOT | UISTATE_PUSHED);
  }
  Invalidate();
}

RECT CControlUI::GetPos() const {
  Guard lock(CPaintManagerUI::Lock());
  return pos_;
}

// A plain control only stores the rectangle. Containers override this to place their children too,
// so a move has to go through SetPos and not through pos_.
void CControlUI::SetPos(const RECT& rc) {
  pos_ = rc;
}

// Both pointers are plain links and carry no ownership. Either may be null: the methods here test
// manager_ before use, and a null parent_ marks the root.
void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  manager_ = manager;
  parent_ = parent;
}

// Names must match exactly, case included, and an unknown name is ignored. Derived classes test
// their own names first and pass the rest down, so a name handled there hides the same name here.
// Values go straight into the fields, with no redraw request.
void CControlUI::SetAttribute(LPCSTR name, LPCSTR value) {
  if (Is(name, "name")) {
    name_ = value;
  } else if (Is(name, "text")) {
    text_ = value;
  } else if (Is(name, "width")) {
    uikit::ParseInt(value, fixedWidth_);
  } else if (Is(name, "height")) {
    uikit::ParseInt(value, fixedHeight_);
  } else if (Is(name, "maxwidth")) {
    uikit::ParseInt(value, maxWidth_);
  } else if (Is(name, "maxheight")) {
    uikit::ParseInt(value, maxHeight_);
  } else if (Is(name, "padding")) {
    uikit::ParseRect(value, padding_);
  } else if (Is(name, "textpadding")) {
    uikit::ParseRect(value, textPadding_);
  } else if (Is(name, "visible")) {
    uikit::ParseBool(value, visible_);
  } else if (Is(name, "enabled")) {
    uikit::ParseBool(value, enabled_);
  } else if (Is(name, "float")) {
    uikit::ParseBool(value, float_);
  } else if (Is(name, "pos")) {
    uikit::ParseRect(value, floatPos_);
  } else if (Is(name, "bkcolor")) {
    uikit::ParseColor(value, bkColor_);
  } else if (Is(name, "hotbkcolor")) {
    uikit::ParseColor(value, hotBkColor_);
  } else if (Is(name, "pushedbkcolor")) {
    uikit::ParseColor(value, pushedBkColor_);
  } else if (Is(name, "bordercolor")) {
    uikit::ParseColor(value, borderColor_);
  } else if (Is(name, "bordersize")) {
    uikit::ParseInt(value, borderSize_);
  } else if (Is(name, "borderround")) {
    uikit::ParseInt(value, borderRound_);
  } else if (Is(name, "textcolor")) {
    uikit::ParseColor(value, textColor_);
  } else if (Is(name, "hottextcolor")) {
    uikit::ParseColor(value, hotTextColor_);
  } else if (Is(name, "pushedtextcolor")) {
    uikit::ParseColor(value, pushedTextColor_);
  } else if (Is(name, "disabledbkcolor")) {
    uikit::ParseColor(value, disabledBkColor_);
  } else if (Is(name, "disabledtextcolor")) {
    uikit::ParseColor(value, disabledTextColor_);
  } else if (Is(name, "focuscolor")) {
    uikit::ParseColor(value, focusColor_);
  } else if (Is(name, "font")) {
    uikit::ParseInt(value, font_);
  } else if (Is(name, "align")) {
    // Both bits are cleared first so that a later value replaces an earlier one: "center" followed
    // by "right" leaves only the right bit. Any other value, such as "left", leaves both clear,
    // which means left.
    textStyle_ &= ~(DT_UI_CENTER | DT_UI_RIGHT);
    if (Is(value, "center")) textStyle_ |= DT_UI_CENTER;
    if (Is(value, "right")) textStyle_ |= DT_UI_RIGHT;
  } else if (Is(name, "valign")) {
    textStyle_ &= ~(DT_UI_VCENTER | DT_UI_BOTTOM);
    if (Is(value, "vcenter")) textStyle_ |= DT_UI_VCENTER;
    if (Is(value, "bottom")) textStyle_ |= DT_UI_BOTTOM;
  } else if (Is(name, "wordbreak")) {
    // The style changes only when ParseBool accepts the value; otherwise the earlier setting
    // stays.
    bool on = false;
    if (uikit::ParseBool(value, on))
      textStyle_ = on ? (textStyle_ | DT_UI_WORDBREAK) : (textStyle_ & ~DT_UI_WORDBREAK);
  } else if (Is(name, "endellipsis")) {
    bool on = false;
    if (uikit::ParseBool(value, on))
      textStyle_ = on ? (textStyle_ | DT_UI_ELLIPSIS) : (textStyle_ & ~DT_UI_ELLIPSIS);
  }
}

// Only the state bits change here. A leave clears the hot bit but keeps the pushed one, so a press
// dragged off the control lasts until the button is released. The release clears that bit, which
// is why overriding handlers read it before they call this.
void CControlUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_MOUSEENTER:
      state_ |= UISTATE_HOT;
      break;
    case UIEVENT_MOUSELEAVE:
      state_ &= ~UISTATE_HOT;
      break;
    case UIEVENT_BUTTONDOWN:
      state_ |= UISTATE_PUSHED;
      break;
    case UIEVENT_BUTTONUP:
      state_ &= ~UISTATE_PUSHED;
      break;
  }
}

// Without a manager there is no scale to apply, so the value comes back unchanged.
int CControlUI::Scaled(int v) const {
  return manager_ ? manager_->Scale(v) : v;
}

RECT CControlUI::Scaled(const RECT& rc) const {
  return RECT{Scaled(rc.left), Scaled(rc.top), Scaled(rc.right), Scaled(rc.bottom)};
}

// The area that answers as active is the whole control by default; a link in CTextUI narrows it to
// its text.
RECT CControlUI::ActiveRect() const {
  Guard lock(CPaintManagerUI::Lock());
  return pos_;
}

CControlUI* CControlUI::FindControlAt(POINT pt) {
  if (!visible_ || !RectContains(pos_, pt)) return nullptr;
  return this;
}

// Only the padding is scaled here; pos_ is used as it stands. With pos_ from 100 to 200 and side
// paddings that scale to 15, the text runs from 115 to 185.
RECT CControlUI::TextRect() const {
  const RECT pad = Scaled(textPadding_);
  return RECT{pos_.left + pad.left, pos_.top + pad.top, pos_.right - pad.right,
              pos_.bottom - pad.bottom};
}

// A colour of 0 means "not set" and falls through: pushed to hot, hot to normal, disabled to
// normal. The hot test also accepts the pushed bit, so a held control without a pushed colour
// looks hot even after the pointer has left it. If the result is still 0, nothing is filled.
void CControlUI::PaintBackground(IUIPainter& painter) {
  DWORD color = bkColor_;
  if (!enabled_) {
    if (disabledBkColor_) color = disabledBkColor_;
  } else if ((state_ & UISTATE_PUSHED) && pushedBkColor_) {
    color = pushedBkColor_;
  } else if ((state_ & (UISTATE_HOT | UISTATE_PUSHED)) && hotBkColor_) {
    color = hotBkColor_;
  }
  if (color) painter.FillRect(pos_, color, GetBorderRound());
}

void CControlUI::PaintBorder(IUIPainter& painter) {
  // At least one pixel: a border does not vanish at a small scale.
  if (borderSize_ > 0 && borderColor_)
    painter.StrokeRect(pos_, borderColor_, std::max(1, Scaled(borderSize_)), GetBorderRound());
}

// The font comes from the manager, so a control that has none draws no text. The extra style is
// added for this call only and cannot remove a bit of textStyle_.
void CControlUI::PaintTextIn(IUIPainter& painter, const CDuiString& text, DWORD color,
                             UINT extraStyle) {
  if (text.IsEmpty() || !manager_) return;
  painter.PaintText(TextRect(), text.GetData(), manager_->GetFont(font_), color,
                    textStyle_ | extraStyle);
}

// The order matters, as each step paints over the one before: the background must come first, and
// the border last so that text cannot cover it.
void CControlUI::DoPaint(IUIPainter& painter, const RECT& paint) {
  if (!Intersects(pos_, paint)) return;
  PaintBackground(painter);
  PaintTextIn(painter, text_, textColor_);
  PaintBorder(painter);
}

void CControlUI::Invalidate() {
  if (manager_) manager_->NeedUpdate(false);
}

// ---------------------------------------------------------------------------------------------
// CContainerUI

CContainerUI::~CContainerUI() {
  // The container owns its children. They must come from new, and each may be in one container
  // only, once, since every entry is deleted here.
  for (CControlUI* c : items_) delete c;
}

LPCSTR CContainerUI::GetClass() const {
  return "Container";
}

// Ownership passes to the container on success; null is refused and changes nothing. The manager
// may still be null at this point, in which case the child gets it later through SetManager.
bool CContainerUI::Add(CControlUI* control) {
  if (!control) return false;
  Guard lock(CPaintManagerUI::Lock());
  items_.push_back(control);
  control->SetManager(manager_, this);
  if (manager_) manager_->NeedUpdate(true);
  return true;
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return items_[index];
}

// Children receive this container as their parent, not the parent passed in. The call recurses
// through nested containers, so setting the root's manager reaches the whole tree.
void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  for (CControlUI* c : items_) c->SetManager(manager, this);
}

void CContainerUI::SetAttribute(LPCSTR name, LPCSTR value) {
  if (Is(name, "inset")) {
    uikit::ParseRect(value, inset_);
  } else if (Is(name, "childpadding")) {
    uikit::ParseInt(value, childPadding_);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

RECT CContainerUI::InnerRect() const {
  const RECT inset = GetInset();
  return RECT{pos_.left + inset.left, pos_.top + inset.top, pos_.right - inset.right,
              pos_.bottom - inset.bottom};
}

// Offsets count from the container's outer edge, so its inset does not apply. For a container at
// (100, 50), a float position of 10,20,60,40 gives 110,70,160,90. A positive fixed size replaces
// the far edge: a fixed width of 80 moves the right edge to 190.
void CContainerUI::PlaceFloat(CControlUI* child) {
  RECT fp = child->GetFloatPos();
  RECT rc{pos_.left + fp.left, pos_.top + fp.top, pos_.left + fp.right, pos_.top + fp.bottom};
  if (child->GetFixedWidth() > 0) rc.right = rc.left + child->GetFixedWidth();
  if (child->GetFixedHeight() > 0) rc.bottom = rc.top + child->GetFixedHeight();
  child->SetPos(rc);
}

// Each visible child that does not float gets the same inner area less its own padding, so
// siblings lie on top of one another instead of in a row. A fixed size is measured from the top
// left corner. Hidden children keep their old rectangle.
void CContainerUI::SetPos(const RECT& rc) {
  pos_ = rc;
  RECT inner = InnerRect();
  for (CControlUI* c : items_) {
    if (!c->visible_) continue;
    if (c->IsFloat()) {
      PlaceFloat(c);
      continue;
    }
    RECT pad = c->GetPadding();
    RECT r{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
           inner.bottom - pad.bottom};
    if (c->GetFixedWidth() > 0) r.right = r.left + c->GetFixedWidth();
    if (c->GetFixedHeight() > 0) r.bottom = r.top + c->GetFixedHeight();
    // Kept to its most room, in the middle of what there is.
    const SIZE most = c->GetMaxSize();
    // Runs after the fixed size, so the maximum wins over it. A child from 0 to 300 with a maximum
    // of 200 becomes 50 to 250. The left edge has to be worked out first, because it needs the old
    // right edge and the new one is derived from it.
    if (most.cx > 0 && r.right - r.left > most.cx) {
      r.left += (r.right - r.left - most.cx) / 2;
      r.right = r.left + most.cx;
    }
    if (most.cy > 0 && r.bottom - r.top > most.cy) {
      r.top += (r.bottom - r.top - most.cy) / 2;
      r.bottom = r.top + most.cy;
    }
    c->SetPos(r);
  }
}

// A point outside the container finds no child, even one that reaches beyond the edge; this
// matches the clip in DoPaint. When no child claims the point, the container itself is the answer.
CControlUI* CContainerUI::FindControlAt(POINT pt) {
  if (!visible_ || !RectContains(pos_, pt)) return nullptr;
  // Later children paint over earlier ones, so they are asked first.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (CControlUI* hit = (*it)->FindControlAt(pt)) return hit;
  }
  return this;
}

void CContainerUI::DoPaint(IUIPainter& painter, const RECT& paint) {
  if (!Intersects(pos_, paint)) return;
  // Only the root, which has no parent, is drawn as a frame. The corner's cx is the full width of
  // the ellipse, so its half is the radius: 16 gives 8. A cx of 1 would halve to 0, hence the test
  // for more than 1.
  if (!parent_ && manager_ && manager_->GetRoundCorner().cx > 1) {
    PaintFrame(painter, paint, manager_->GetRoundCorner().cx / 2);
    return;
  }
  PaintBackground(painter);
  // Children cannot draw outside the container. The border comes after the clip is popped, so it
  // lies over their edges. Every push needs its pop before the method returns, or the clip would
  // stay on for whatever is painted next.
  painter.PushClip(pos_);
  for (CControlUI* c : items_) {
    if (c->visible_) c->DoPaint(painter, paint);
  }
  painter.PopClip();
  PaintBorder(painter);
}

// The root of a window with round corners is its frame, shaped as the window's region is:
// the corners at the top rounded with the radius of the layout's roundcorner ellipse, those at
// the bottom square. A shape that reaches `radius` below the window and is clipped there has
// just that outline, so the painter's rounded rectangles draw it.
void CContainerUI::PaintFrame(IUIPainter& painter, const RECT& paint, int radius) {
  // With a bottom edge at 300 and a radius of 8, the tall shape ends at 308. Its lower curves
  // begin at 300, just where the clip to pos_ cuts them off.
  RECT tall = pos_;
  tall.bottom += radius;
  int border = borderColor_ && borderSize_ > 0 ? std::max(1, Scaled(borderSize_)) : 0;
  painter.PushClip(pos_);
  if (bkColor_) painter.FillRect(tall, bkColor_, radius);
  // Children stay inside the border's curve.
  RECT inner{tall.left + border, tall.top + border, tall.right - border, tall.bottom};
  // The inner curve is tighter by the border: radius 8 with a border of 1 gives 7. The limit of 0
  // covers a border thicker than the radius. The inner rectangle keeps the tall bottom, so the
  // children's lower corners stay square as well.
  painter.PushClip(inner, std::max(0, radius - border));
  for (CControlUI* c : items_) {
    if (c->visible_) c->DoPaint(painter, paint);
  }
  painter.PopClip();
  if (border > 0) {
    painter.StrokeRect(tall, borderColor_, border, radius);
    // The stroke's own bottom edge lies below the window and is clipped away, so the visible
    // bottom border is filled in as a strip.
    painter.FillRect(RECT{pos_.left, pos_.bottom - border, pos_.right, pos_.bottom}, borderColor_);
  }
  painter.PopClip();
}

// ---------------------------------------------------------------------------------------------
// Texts

CTextUI::CTextUI() {
  textStyle_ = DT_UI_LEFT | DT_UI_VCENTER;
}

LPCSTR CTextUI::GetClass() const {
  return "Text";
}

// A new text starts at its first line. The counts of lines and shown lines stay until
// PaintScrolled measures again.
void CTextUI::SetText(LPCSTR text) {
  {
    Guard lock(CPaintManagerUI::Lock());
    scroll_.first = 0;
  }
  CControlUI::SetText(text);
}

void CTextUI::SetAttribute(LPCSTR name, LPCSTR value) {
  if (Is(name, "vscroll")) {
    uikit::ParseBool(value, vscroll_);
  } else if (Is(name, "scrollcolor")) {
    uikit::ParseColor(value, scrollColor_);
  } else if (Is(name, "scrolltrackcolor")) {
    uikit::ParseColor(value, scrollTrackColor_);
  } else if (Is(name, "link")) {
    uikit::ParseBool(value, link_);
  } else if (Is(name, "linkcolor")) {
    uikit::ParseColor(value, linkColor_);
  } else if (Is(name, "linkhovercolor")) {
    uikit::ParseColor(value, linkHotColor_);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

// The pushed bit is read first because the base handler clears it on release. Both press and
// release must belong to this control, and the release must fall on the link's text as given by
// ActiveRect, not just anywhere in the control.
void CTextUI::DoEvent(TEventUI& event) {
  bool wasPushed = (state_ & UISTATE_PUSHED) != 0;
  CControlUI::DoEvent(event);
  if (link_ && event.Type == UIEVENT_BUTTONUP && wasPushed &&
      RectContains(ActiveRect(), event.ptMouse) && manager_) {
    manager_->SendNotify(this, "link");
  }
}

RECT CTextUI::ActiveRect() const {
  Guard lock(CPaintManagerUI::Lock());
  // The link's size is measured in DoPaint; while there is none, the whole control counts as
  // active.
  if (!link_ || linkText_.cx <= 0) return pos_;
  // Placed in the text rectangle as the painter places one line of it.
  const RECT text = TextRect();
  // The size is limited to the text rectangle, so a long link never reaches outside it. In a
  // rectangle from 0 to 200, a centred link 80 wide runs from 60 to 140.
  const LONG width = std::min<LONG>(linkText_.cx, text.right - text.left);
  const LONG height = std::min<LONG>(linkText_.cy, text.bottom - text.top);
  LONG left = text.left, top = text.top;
  if (textStyle_ & DT_UI_CENTER) left += (text.right - text.left - width) / 2;
  if (textStyle_ & DT_UI_RIGHT) left = text.right - width;
  if (textStyle_ & DT_UI_VCENTER) top += (text.bottom - text.top - height) / 2;
  if (textStyle_ & DT_UI_BOTTOM) top = text.bottom - height;
  return RECT{left, top, left + width, top + height};
}

void CTextUI::DoPaint(IUIPainter& painter, const RECT& paint) {
  if (!Intersects(pos_, paint)) return;
  PaintBackground(painter);
  if (link_ && manager_) {
    const RECT text = TextRect();
    // Measured with the underline because it is painted with one. At least one line is counted, so
    // the height is not lost when the measurement reports none.
    const UITextExtent extent = painter.MeasureText(
        text.right - text.left, text_, manager_->GetFont(font_), textStyle_ | DT_UI_UNDERLINE);
    linkText_ = SIZE{extent.width, extent.lineHeight * std::max(1, extent.lines)};
  }
  // Being a link takes precedence over scrolling, and scrolling needs word break too; without it
  // vscroll has no effect on the painting.
  if (link_) {
    PaintTextIn(painter, text_, (state_ & UISTATE_HOT) ? linkHotColor_ : linkColor_,
                DT_UI_UNDERLINE);
  } else if (vscroll_ && (textStyle_ & DT_UI_WORDBREAK)) {
    PaintScrolled(painter, textColor_);
  } else {
    PaintTextIn(painter, text_, textColor_);
  }
  PaintBorder(painter);
}

// The text from its first shown line, in a view of whole lines, and the thumb when it overflows.
void CTextUI::PaintScrolled(IUIPainter& painter, DWORD color) {
  // Cleared first so that the early returns below leave no stale counts behind for ScrollLines,
  // ScrollThumb and DragThumb to work with.
  scroll_.lines = scroll_.shown = 0;
  if (text_.IsEmpty() || !manager_) return;
  const RECT text = TextRect();
  const UIFont& font = manager_->GetFont(font_);
  // The vertical alignment is dropped because the scroll offset below counts whole lines from the
  // top of the text.
  const UINT style = (textStyle_ & ~(DT_UI_VCENTER | DT_UI_BOTTOM)) | DT_UI_WORDBREAK;
  const UITextExtent extent = painter.MeasureText(text.right - text.left, text_, font, style);
  // Without a line height or any room the text is painted unscrolled; this also keeps the division
  // below from dividing by zero.
  if (extent.lineHeight <= 0 || text.bottom <= text.top) {
    painter.PaintText(text, text_, font, color, style);
    return;
  }
  scroll_.lines = extent.lines;
  // A height of 100 with lines of 18 shows 5 lines, and the view becomes 90 high so that no sixth
  // line appears cut. At least one line counts as shown, even if the room is lower than a line;
  // the view is then limited to the text rectangle.
  scroll_.shown = std::max<int>(1, (text.bottom - text.top) / extent.lineHeight);
  // Limited again at each paint, since a new size or text can leave fewer lines to scroll. With 12
  // lines and 5 shown, the last possible first line is 7.
  scroll_.first = std::clamp(scroll_.first, 0, std::max(0, scroll_.lines - scroll_.shown));
  const int top = text.top - scroll_.first * extent.lineHeight;
  RECT view{text.left, text.top, text.right,
            std::min<LONG>(text.bottom, text.top + scroll_.shown * extent.lineHeight)};
  painter.PushClip(view);
  painter.PaintText(RECT{text.left, top, text.right, top + scroll_.lines * extent.lineHeight},
                    text_, font, color, style);
  painter.PopClip();
  if (scroll_.Overflows()) {
    const RECT track = ScrollTrack();
    const int round = (track.right - track.left) / 2;
    painter.FillRect(track, scrollTrackColor_, round);
    painter.FillRect(ScrollThumb(), scrollColor_, round);
  }
}

// Positive counts move towards the end. The result tells whether this text can scroll at all, not
// whether it moved: at either end it is still true, but no redraw is requested. The limits are
// those of the last paint.
bool CTextUI::ScrollLines(int lines) {
  {
    Guard lock(CPaintManagerUI::Lock());
    if (!vscroll_ || !scroll_.Overflows()) return false;
    int first = std::clamp(scroll_.first + lines, 0, scroll_.lines - scroll_.shown);
    if (first == scroll_.first) return true;
    scroll_.first = first;
  }
  Invalidate();
  return true;
}

UIScrollState CTextUI::GetScroll() const {
  Guard lock(CPaintManagerUI::Lock());
  return scroll_;
}

// A bar inside the right edge, clear of the rounded corners: its track, and on it the thumb.
RECT CTextUI::ScrollTrack() const {
  const int kWidth = Scaled(6), kMargin = Scaled(4);
  return RECT{pos_.right - kMargin - kWidth, pos_.top + kMargin, pos_.right - kMargin,
              pos_.bottom - kMargin};
}

RECT CTextUI::ScrollThumb() const {
  Guard lock(CPaintManagerUI::Lock());
  if (!scroll_.Overflows()) return RECT{0, 0, 0, 0};
  RECT track = ScrollTrack();
  int room = track.bottom - track.top;
  int height = std::min(room, std::max(Scaled(16), room * scroll_.shown / scroll_.lines));
  int top = track.top + (room - height) * scroll_.first / (scroll_.lines - scroll_.shown);
  return RECT{track.left, top, track.right, top + height};
}

// Here fromLine is the first shown line when the drag began and dy the whole distance since then,
// not the step since the last call. Each call works out its target afresh, so rounding does not
// add up during a drag.
void CTextUI::DragThumb(int fromLine, int dy) {
  int target;
  {
    Guard lock(CPaintManagerUI::Lock());
    if (!scroll_.Overflows()) return;
    RECT thumb = ScrollThumb();
    RECT track = ScrollTrack();
    // The distance the thumb can move. With a travel of 75 and 15 positions, dy 12 is 2.4 lines
    // and gives 2, dy 13 is 2.6 and gives 3; a negative dy rounds the same way. A thumb as high as
    // its track has no travel and moves nothing.
    int travel = (track.bottom - track.top) - (thumb.bottom - thumb.top);
    int maxFirst = scroll_.lines - scroll_.shown;
    // Rounded to the nearest line, so the thumb stays under the pointer.
    int moved = travel > 0 ? (2 * dy * maxFirst + (dy < 0 ? -travel : travel)) / (2 * travel) : 0;
    target = std::clamp(fromLine + moved, 0, maxFirst);
    // ScrollLines takes a difference, so the target is turned into one against the current line.
    target -= scroll_.first;
  }
  if (target != 0) ScrollLines(target);
}

// ---------------------------------------------------------------------------------------------
// Buttons

CButtonUI::CButtonUI() {
  textStyle_ = DT_UI_CENTER | DT_UI_VCENTER;
}

LPCSTR CButtonUI::GetClass() const {
  return "Button";
}

void CButtonUI::SetAttribute(LPCSTR name, LPCSTR value) {
  if (Is(name, "glyph")) {
    glyph_ = value;
  } else if (Is(name, "shortcut")) {
    shortcut_ = value;
  } else if (Is(name, "glyphcolor")) {
    uikit::ParseColor(value, glyphColor_);
  } else if (Is(name, "disabledglyphcolor")) {
    uikit::ParseColor(value, disabledGlyphColor_);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CButtonUI::DoEvent(TEventUI& event) {
  // Read before the base handler, which clears the bit on release.
  bool wasPushed = (state_ & UISTATE_PUSHED) != 0;
  CControlUI::DoEvent(event);
  // A press that is released outside the button is no click, as with system buttons.
  if (event.Type == UIEVENT_BUTTONUP && wasPushed && enabled_ &&
      RectContains(pos_, event.ptMouse) && manager_) {
    manager_->SendNotify(this, "click");
  }
}

void CButtonUI::DoPaint(IUIPainter& painter, const RECT& paint) {
  if (!Intersects(pos_, paint)) return;
  PaintBackground(painter);
  // Disabled: the skin's disabled colours, else the normal ones at 40 % opacity.
  auto faded = [](DWORD c) { return (c & 0x00FFFFFF) | ((((c >> 24) * 2 / 5) & 0xFF) << 24); };
  DWORD color = textColor_;
  if (!enabled_) {
    // Fading scales only the alpha byte: 255 * 2 / 5 is 102, so 0xFF336699 becomes 0x66336699.
    color = disabledTextColor_ ? disabledTextColor_ : faded(textColor_);
  } else if ((state_ & UISTATE_PUSHED) && pushedTextColor_) {
    color = pushedTextColor_;
  } else if ((state_ & (UISTATE_HOT | UISTATE_PUSHED)) && hotTextColor_) {
    color = hotTextColor_;
  }
  if (!glyph_.IsEmpty()) {
    // Symbols are drawn in a 10-pixel square at the centre.
    int cx = (pos_.left + pos_.right) / 2;
    int cy = (pos_.top + pos_.bottom) / 2;
    DWORD g =
        (state_ & (UISTATE_HOT | UISTATE_PUSHED)) && hotTextColor_ ? hotTextColor_ : glyphColor_;
    // Replaces whatever was chosen above, so a disabled button never shows its symbol in the hot
    // colour.
    if (!enabled_) g = disabledGlyphColor_ ? disabledGlyphColor_ : faded(glyphColor_);
    // In units of the 10-pixel square, and as thick as the scale makes them.
    const int u3 = Scaled(3), u5 = Scaled(5);
    // 96 dpi is scale 1. At 144 dpi the thin line is 1.5 wide and the thick one 2.25; they stay
    // fractions, while the offsets above are whole pixels.
    const double thin = manager_ ? manager_->GetDpi() / 96.0 : 1.0, thick = 1.5 * thin;
    // A glyph name other than the four below draws no symbol, and the text is still painted.
    if (glyph_ == "close") {
      painter.Line(cx - u5, cy - u5, cx + u5, cy + u5, g, thick);
      painter.Line(cx + u5, cy - u5, cx - u5, cy + u5, g, thick);
    } else if (glyph_ == "min") {
      painter.Line(cx - u5, cy, cx + u5, cy, g, thick);
    } else if (glyph_ == "max") {
      painter.StrokeRect(RECT{cx - u5, cy - u5, cx + u5, cy + u5}, g, Scaled(1));
    } else if (glyph_ == "restore") {
      // The front window is a full square; of the one behind it only the top and right edges show,
      // two units up and to the right. Around a centre of (100, 100) at scale 1 the square is
      // 95,97 to 103,105, and the lines meet at (105, 95).
      painter.StrokeRect(RECT{cx - u5, cy - u3, cx + u3, cy + u5}, g, Scaled(1));
      painter.Line(cx - u3, cy - u5, cx + u5, cy - u5, g, thin);
      painter.Line(cx + u5, cy - u5, cx + u5, cy + u3, g, thin);
    }
  }
  PaintTextIn(painter, text_, color);
  PaintBorder(painter);
}

// ---------------------------------------------------------------------------------------------
// Options

LPCSTR COptionUI::GetClass() const {
  return "Option";
}

void COptionUI::SetAttribute(LPCSTR name, LPCSTR value) {
  if (Is(name, "group")) {
    group_ = value;
  } else if (Is(name, "selected")) {
    // Sets the bit of this option alone; unlike Selected, it does not clear the others of the
    // group.
    bool on = false;
    if (uikit::ParseBool(value, on))
      state_ = on ? (state_ | UISTATE_SELECTED) : (state_ & ~UISTATE_SELECTED);
  } else if (Is(name, "selectedbkcolor")) {
    uikit::ParseColor(value, selectedBkColor_);
  } else if (Is(name, "selectedtextcolor")) {
    uikit::ParseColor(value, selectedTextColor_);
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

bool COptionUI::IsSelected() const {
  Guard lock(CPaintManagerUI::Lock());
  return (state_ & UISTATE_SELECTED) != 0;
}

// The nested IsSelected call takes the same lock again, which works because the mutex is
// recursive. The siblings are cleared under that one lock, so no reader that takes it sees the
// group half changed. Deselecting an option does not select another.
void COptionUI::Selected(bool selected) {
  {
    Guard lock(CPaintManagerUI::Lock());
    if (IsSelected() == selected) return;
    if (selected) {
      state_ |= UISTATE_SELECTED;
      // Others of the group are siblings in the same container.
      if (!group_.IsEmpty() && parent_) {
        // The cast relies on parent_ being set by CContainerUI, which passes itself to its
        // children. Items that are not options are skipped by the dynamic cast below, and options
        // nested deeper are not reached.
        auto* container = static_cast<CContainerUI*>(parent_);
        for (int i = 0; i < container->GetCount(); ++i) {
          auto* other = dynamic_cast<COptionUI*>(container->GetItemAt(i));
          if (other && other != this && other->group_ == group_) other->state_ &= ~UISTATE_SELECTED;
        }
      }
    } else {
      state_ &= ~UISTATE_SELECTED;
    }
  }
  Invalidate();
}

// The selection changes before CButtonUI::DoEvent sends "click", so a handler of that notification
// already reads the new state.
void COptionUI::DoEvent(TEventUI& event) {
  bool wasPushed = (state_ & UISTATE_PUSHED) != 0;
  if (event.Type == UIEVENT_BUTTONUP && wasPushed && enabled_ &&
      RectContains(pos_, event.ptMouse)) {
    // A grouped option stays selected when clicked again; a lone one toggles.
    Selected(group_.IsEmpty() ? !IsSelected() : true);
  }
  CButtonUI::DoEvent(event);
}

void COptionUI::DoPaint(IUIPainter& painter, const RECT& paint) {
  if (!Intersects(pos_, paint)) return;
  // The selected look replaces the button's painting altogether, so the glyph and the hot, pushed
  // and disabled colours do not show. An option with neither selected colour is painted as an
  // ordinary button.
  if ((state_ & UISTATE_SELECTED) && (selectedBkColor_ || selectedTextColor_)) {
    if (selectedBkColor_) painter.FillRect(pos_, selectedBkColor_, GetBorderRound());
    PaintTextIn(painter, text_, selectedTextColor_ ? selectedTextColor_ : textColor_);
    PaintBorder(painter);
    return;
  }
  CButtonUI::DoPaint(painter, paint);
}

// ---------------------------------------------------------------------------------------------
// Progress

LPCSTR CProgressUI::GetClass() const {
  return "Progress";
}

void CProgressUI::SetAttribute(LPCSTR name, LPCSTR value) {
  if (Is(name, "min")) {
    uikit::ParseInt(value, min_);
  } else if (Is(name, "max")) {
    uikit::ParseInt(value, max_);
  } else if (Is(name, "value")) {
    uikit::ParseInt(value, value_);
  } else if (Is(name, "forecolor")) {
    uikit::ParseColor(value, foreColor_);
  } else {
    CTextUI::SetAttribute(name, value);
  }
}

int CProgressUI::GetValue() const {
  Guard lock(CPaintManagerUI::Lock());
  return value_;
}

// The value is stored as given, even outside the range; DoPaint limits it, so GetValue returns
// just what was set.
void CProgressUI::SetValue(int value) {
  {
    Guard lock(CPaintManagerUI::Lock());
    if (value_ == value) return;
    value_ = value;
  }
  Invalidate();
}

// The track with its border, then the fill over both: the border marks the track's extent at
// 0 %, and the fill takes its place where it reaches.
void CProgressUI::DoPaint(IUIPainter& painter, const RECT& paint) {
  if (!Intersects(pos_, paint)) return;
  PaintBackground(painter);
  PaintBorder(painter);
  // An empty or reversed range draws no fill; the test also keeps the division from dividing by
  // zero and gives clamp ordered bounds. A track 200 wide at 35 of 0 to 100 is filled for 70. The
  // division rounds down, so the bar is full only at the maximum.
  if (max_ > min_) {
    int v = std::clamp(value_, min_, max_);
    long width = pos_.right - pos_.left;
    long filled = width * (v - min_) / (max_ - min_);
    if (filled > 0) {
      RECT bar = pos_;
      bar.right = bar.left + filled;
      // The fill keeps inside the track's rounded shape however short it is.
      painter.PushClip(pos_, GetBorderRound());
      painter.FillRect(bar, foreColor_, GetBorderRound());
      painter.PopClip();
    }
  }
  // Painted last so that the fill does not cover the text.
  PaintTextIn(painter, text_, textColor_);
}
