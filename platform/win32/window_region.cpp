// Regions and rectangles. A region is a set of disjoint rectangles; combining works on the grid
// of both operands' edges, which is exact for rectilinear shapes and small for the shapes windows
// use (a rectangle, a rounded rectangle, their union).
#include <algorithm>
#include <cmath>
#include <set>

#include "platform/win32/window_internal.h"

namespace standin::window {
namespace {

std::set<Region*>& LiveRegions() {
  static std::set<Region*> live;
  return live;
}

bool Empty(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

bool Contains(const std::vector<RECT>& rects, int x, int y) {
  for (const RECT& r : rects) {
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  }
  return false;
}

bool Apply(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND:
      return a && b;
    case RGN_OR:
      return a || b;
    case RGN_XOR:
      return a != b;
    case RGN_DIFF:
      return a && !b;
    default:
      return a;
  }
}

// The cells of the edge grid for which `mode` holds, merged into horizontal spans per band and
// then into taller rectangles where neighbouring bands have the same spans.
std::vector<RECT> Compose(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
  std::vector<LONG> xs, ys;
  for (const auto* list : {&a, &b}) {
    for (const RECT& r : *list) {
      if (Empty(r)) continue;
      xs.push_back(r.left);
      xs.push_back(r.right);
      ys.push_back(r.top);
      ys.push_back(r.bottom);
    }
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  std::vector<RECT> out;
  std::vector<std::pair<LONG, LONG>> prevSpans;
  size_t prevStart = 0;  // index in `out` of the previous band's rectangles
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    std::vector<std::pair<LONG, LONG>> spans;
    for (size_t j = 0; j + 1 < xs.size(); ++j) {
      bool in = Apply(mode, Contains(a, xs[j], ys[i]), Contains(b, xs[j], ys[i]));
      if (!in) continue;
      if (!spans.empty() && spans.back().second == xs[j]) {
        spans.back().second = xs[j + 1];
      } else {
        spans.emplace_back(xs[j], xs[j + 1]);
      }
    }
    bool touches =
        i > 0 && !prevSpans.empty() && out.size() > prevStart && out[prevStart].bottom == ys[i];
    if (touches && spans == prevSpans) {
      for (size_t k = prevStart; k < out.size(); ++k) out[k].bottom = ys[i + 1];
      continue;
    }
    prevStart = out.size();
    for (const auto& s : spans) out.push_back(RECT{s.first, ys[i], s.second, ys[i + 1]});
    prevSpans = std::move(spans);
  }
  return out;
}

int Kind(const Region& r) {
  if (r.rects.empty()) return NULLREGION;
  return r.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HRGN Register(std::vector<RECT> rects) {
  auto* r = new Region{std::move(rects)};
  Guard g(WindowLock());
  LiveRegions().insert(r);
  return reinterpret_cast<HRGN>(r);
}

}  // namespace

Region* RegionFromHandle(HRGN h) {
  auto* r = reinterpret_cast<Region*>(h);
  Guard g(WindowLock());
  return LiveRegions().count(r) ? r : nullptr;
}

bool RegionContains(const Region& r, int x, int y) {
  return Contains(r.rects, x, y);
}

std::vector<RECT> RegionClip(const Region& r, int width, int height) {
  return Compose(r.rects, {RECT{0, 0, width, height}}, RGN_AND);
}

// Hands the region over to a window: the handle dies, the window keeps the shape.
std::unique_ptr<Region> TakeRegion(HRGN h) {
  auto* r = reinterpret_cast<Region*>(h);
  Guard g(WindowLock());
  if (!LiveRegions().erase(r)) return nullptr;
  return std::unique_ptr<Region>(r);
}

}  // namespace standin::window

using namespace standin::window;

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
  RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  std::vector<RECT> rects;
  if (!Empty(r)) rects.push_back(r);
  return Register(std::move(rects));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect) {
  if (!lprect) return nullptr;
  return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

HRGN WINAPI CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h) {
  int left = std::min(x1, x2), top = std::min(y1, y2);
  int right = std::max(x1, x2) - 1, bottom = std::max(y1, y2) - 1;
  int width = right - left, height = bottom - top;
  std::vector<RECT> rows;
  if (width > 0 && height > 0) {
    int ew = std::min(std::abs(w), width), eh = std::min(std::abs(h), height);
    double a = ew / 2.0, b = eh / 2.0;
    for (int row = 0; row < height; ++row) {
      int inset = 0;
      if (ew >= 2 && eh >= 2) {
        double dy = 0;
        if (row + 0.5 < b) dy = b - (row + 0.5);
        if (row + 0.5 > height - b) dy = (row + 0.5) - (height - b);
        if (dy > 0) {
          double dx = a * std::sqrt(std::max(0.0, 1.0 - (dy / b) * (dy / b)));
          inset = static_cast<int>(std::lround(a - dx));
        }
      }
      rows.push_back(RECT{left + inset, top + row, right - inset, top + row + 1});
    }
  }
  return Register(Compose(rows, {}, RGN_OR));
}

BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
  Guard g(WindowLock());
  Region* r = RegionFromHandle(hrgn);
  if (!r) return FALSE;
  RECT rc{std::min(left, right), std::min(top, bottom), std::max(left, right),
          std::max(top, bottom)};
  r->rects.clear();
  if (!Empty(rc)) r->rects.push_back(rc);
  return TRUE;
}

int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  Guard g(WindowLock());
  Region* dst = RegionFromHandle(hrgnDst);
  Region* a = RegionFromHandle(hrgnSrc1);
  Region* b = iMode == RGN_COPY ? nullptr : RegionFromHandle(hrgnSrc2);
  if (!dst || !a || (iMode != RGN_COPY && !b) || iMode < RGN_AND || iMode > RGN_COPY) {
    return ERROR;
  }
  if (iMode == RGN_COPY) {
    dst->rects = a->rects;
  } else {
    dst->rects = Compose(a->rects, b->rects, iMode);
  }
  return Kind(*dst);
}

int WINAPI OffsetRgn(HRGN hrgn, int x, int y) {
  Guard g(WindowLock());
  Region* r = RegionFromHandle(hrgn);
  if (!r) return ERROR;
  for (RECT& rc : r->rects) OffsetRect(&rc, x, y);
  return Kind(*r);
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
  Guard g(WindowLock());
  Region* r = RegionFromHandle(hrgn);
  return r && Contains(r->rects, x, y);
}

BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2) {
  Guard g(WindowLock());
  Region* a = RegionFromHandle(hrgn1);
  Region* b = RegionFromHandle(hrgn2);
  if (!a || !b) return ERROR;
  return Compose(a->rects, b->rects, RGN_XOR).empty();
}

int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
  Guard g(WindowLock());
  Region* r = RegionFromHandle(hrgn);
  if (!r || !lprc) return ERROR;
  SetRectEmpty(lprc);
  for (const RECT& rc : r->rects) UnionRect(lprc, lprc, &rc);
  return Kind(*r);
}

int WINAPI GetWindowRgn(HWND hWnd, HRGN hRgn) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  Region* dst = RegionFromHandle(hRgn);
  if (!w || !dst || !w->region) return ERROR;
  dst->rects = w->region->rects;
  return Kind(*dst);
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  auto* r = static_cast<Region*>(ho);
  Guard g(WindowLock());
  if (!LiveRegions().erase(r)) return FALSE;
  delete r;
  return TRUE;
}

// ---- Rectangles ----

BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (!lprc) return FALSE;
  *lprc = RECT{xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT lprc) {
  return SetRect(lprc, 0, 0, 0, 0);
}

BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc) {
  if (!lprcDst || !lprcSrc) return FALSE;
  *lprcDst = *lprcSrc;
  return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left += dx;
  lprc->right += dx;
  lprc->top += dy;
  lprc->bottom += dy;
  return TRUE;
}

BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left -= dx;
  lprc->right += dx;
  lprc->top -= dy;
  lprc->bottom += dy;
  return TRUE;
}

BOOL WINAPI IsRectEmpty(const RECT* lprc) {
  return !lprc || Empty(*lprc);
}

BOOL WINAPI PtInRect(const RECT* lprc, POINT pt) {
  return lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top &&
         pt.y < lprc->bottom;
}

BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}

BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (Empty(r)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL WINAPI UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  if (Empty(*a) && Empty(*b)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  if (Empty(*a)) {
    *dst = *b;
  } else if (Empty(*b)) {
    *dst = *a;
  } else {
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}

BOOL WINAPI SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r = *a;
  RECT i;
  if (IntersectRect(&i, a, b)) {
    // Only a cut across a whole side shrinks the rectangle, as on Windows.
    if (i.top == r.top && i.bottom == r.bottom) {
      if (i.left == r.left)
        r.left = i.right;
      else if (i.right == r.right)
        r.right = i.left;
    } else if (i.left == r.left && i.right == r.right) {
      if (i.top == r.top)
        r.top = i.bottom;
      else if (i.bottom == r.bottom)
        r.bottom = i.top;
    }
  }
  if (Empty(r)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  *dst = r;
  return TRUE;
}
