// Sizes and positions of the linear layouts. Fixed sizes (width, height) come first; the rest
// of the room is shared evenly by the children without one, the last taking what division
// leaves over. Hidden children take no room.
#include <algorithm>

#include "platform/uikit/uikit.h"

namespace {

// Places the children of a linear layout along one axis. `vertical` picks the axis; the cross
// axis is filled unless the child has a fixed size there.
template <typename Child>
void PlaceLinear(const RECT& inner, const std::vector<Child*>& items, int childPadding,
                 bool vertical, void (*placeFloat)(void*, Child*), void* self) {
  auto mainFixed = [&](Child* c) { return vertical ? c->GetFixedHeight() : c->GetFixedWidth(); };
  auto crossFixed = [&](Child* c) { return vertical ? c->GetFixedWidth() : c->GetFixedHeight(); };
  auto padBefore = [&](const RECT& p) { return vertical ? p.top : p.left; };
  auto padAfter = [&](const RECT& p) { return vertical ? p.bottom : p.right; };

  int avail = vertical ? inner.bottom - inner.top : inner.right - inner.left;
  int used = 0, autoCount = 0, count = 0;
  for (Child* c : items) {
    if (!c->IsVisibleForLayout() || c->IsFloat()) continue;
    ++count;
    RECT pad = c->GetPadding();
    used += padBefore(pad) + padAfter(pad);
    if (mainFixed(c) > 0) {
      used += mainFixed(c);
    } else {
      ++autoCount;
    }
  }
  if (count > 1) used += childPadding * (count - 1);
  int rest = std::max(0, avail - used);
  int share = autoCount ? rest / autoCount : 0;
  int extra = autoCount ? rest - share * autoCount : 0;

  int at = vertical ? inner.top : inner.left;
  int autoSeen = 0;
  for (Child* c : items) {
    if (!c->IsVisibleForLayout()) continue;
    if (c->IsFloat()) {
      placeFloat(self, c);
      continue;
    }
    RECT pad = c->GetPadding();
    int size = mainFixed(c);
    if (size <= 0) {
      ++autoSeen;
      size = share + (autoSeen == autoCount ? extra : 0);
    }
    int start = at + padBefore(pad);
    RECT r;
    if (vertical) {
      r.top = start;
      r.bottom = start + size;
      r.left = inner.left + pad.left;
      r.right = crossFixed(c) > 0 ? r.left + crossFixed(c) : inner.right - pad.right;
    } else {
      r.left = start;
      r.right = start + size;
      r.top = inner.top + pad.top;
      r.bottom = crossFixed(c) > 0 ? r.top + crossFixed(c) : inner.bottom - pad.bottom;
    }
    c->SetPos(r);
    at = start + size + padAfter(pad) + childPadding;
  }
}

}  // namespace

LPCSTR CVerticalLayoutUI::GetClass() const {
  return "VerticalLayout";
}
LPCSTR CHorizontalLayoutUI::GetClass() const {
  return "HorizontalLayout";
}

void CVerticalLayoutUI::SetPos(const RECT& rc) {
  pos_ = rc;
  PlaceLinear<CControlUI>(
      InnerRect(), items_, GetChildPadding(), true,
      [](void* self, CControlUI* c) { static_cast<CVerticalLayoutUI*>(self)->PlaceFloat(c); },
      this);
}

void CHorizontalLayoutUI::SetPos(const RECT& rc) {
  pos_ = rc;
  PlaceLinear<CControlUI>(
      InnerRect(), items_, GetChildPadding(), false,
      [](void* self, CControlUI* c) { static_cast<CHorizontalLayoutUI*>(self)->PlaceFloat(c); },
      this);
}
