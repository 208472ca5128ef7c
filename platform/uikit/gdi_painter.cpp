// The painter on Windows: GDI drawing into a 32-bit top-down DIB section, shown in WM_PAINT with
// one BitBlt. GDI and not GDI+: the flat skin needs filled and outlined (round) rectangles, lines
// and text, which GDI draws without a start-up token or a second runtime; its text output takes
// UTF-16 straight from the ANSI texts and honours the system's font smoothing; and the window's
// round corners are cut by its region, so the missing anti-aliasing of GDI's round rectangles
// does not show at the window's edge.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "platform/uikit/painter.h"
#include "platform/uikit/text_encoding.h"
#include "platform/win32.h"

namespace {

COLORREF ToColorRef(DWORD argb) {
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

bool Transparent(DWORD argb) {
  return (argb >> 24) == 0;
}

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

// GDI objects released by whoever made them.
struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const {
    if (object) DeleteObject(object);
  }
};
using GdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, GdiObjectDeleter>;

// Selects an object into a DC for one scope and puts the previous one back.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~Selection() { SelectObject(dc_, previous_); }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

class GdiPainter final : public IUIWindowPainter {
 public:
  GdiPainter(int width, int height)
      : width_(std::max(1, width)), height_(std::max(1, height)), dc_(CreateCompatibleDC(nullptr)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down rows, as the other painter's image
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_.reset(CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    bits_ = static_cast<uint32_t*>(bits);
    if (bitmap_) oldBitmap_ = SelectObject(dc_, bitmap_.get());
    SetBkMode(dc_, TRANSPARENT);
    SetGraphicsMode(dc_, GM_ADVANCED);
  }

  ~GdiPainter() override {
    if (oldBitmap_) SelectObject(dc_, oldBitmap_);
    fonts_.clear();
    bitmap_.reset();
    if (dc_) DeleteDC(dc_);
  }
  GdiPainter(const GdiPainter&) = delete;
  GdiPainter& operator=(const GdiPainter&) = delete;

  void FillRect(const RECT& rc, DWORD color, int radius) override {
    if (Transparent(color) || !bits_) return;
    GdiObject brush(CreateSolidBrush(ToColorRef(color)));
    if (radius <= 0) {
      ::FillRect(dc_, &rc, static_cast<HBRUSH>(brush.get()));
      return;
    }
    Selection b(dc_, brush.get());
    Selection p(dc_, GetStockObject(NULL_PEN));
    // Without a pen the filled area stops one pixel short of right and bottom.
    RoundRect(dc_, rc.left, rc.top, rc.right + 1, rc.bottom + 1, 2 * radius, 2 * radius);
  }

  void StrokeRect(const RECT& rc, DWORD color, int width, int radius) override {
    if (Transparent(color) || width <= 0 || !bits_) return;
    if (radius <= 0) {
      GdiObject brush(CreateSolidBrush(ToColorRef(color)));
      auto* b = static_cast<HBRUSH>(brush.get());
      RECT edges[4] = {{rc.left, rc.top, rc.right, rc.top + width},
                       {rc.left, rc.bottom - width, rc.right, rc.bottom},
                       {rc.left, rc.top + width, rc.left + width, rc.bottom - width},
                       {rc.right - width, rc.top + width, rc.right, rc.bottom - width}};
      for (const RECT& e : edges) ::FillRect(dc_, &e, b);
      return;
    }
    LOGBRUSH lb{BS_SOLID, ToColorRef(color), 0};
    GdiObject pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_INSIDEFRAME, width, &lb, 0, nullptr));
    Selection p(dc_, pen.get());
    Selection b(dc_, GetStockObject(NULL_BRUSH));
    RoundRect(dc_, rc.left, rc.top, rc.right, rc.bottom, 2 * radius, 2 * radius);
  }

  void Line(int x1, int y1, int x2, int y2, DWORD color, double width) override {
    if (Transparent(color) || !bits_) return;
    LOGBRUSH lb{BS_SOLID, ToColorRef(color), 0};
    DWORD penWidth = static_cast<DWORD>(std::max(1.0, width + 0.5));
    GdiObject pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, penWidth,
                               &lb, 0, nullptr));
    Selection p(dc_, pen.get());
    MoveToEx(dc_, x1, y1, nullptr);
    LineTo(dc_, x2, y2);
  }

  void PaintText(const RECT& rc, const char* text, const UIFont& font, DWORD color,
                 UINT style) override {
    if (!text || !*text || rc.right <= rc.left || rc.bottom <= rc.top || !bits_) return;
    std::wstring wide = uikit::AnsiToWide(text);
    if (wide.empty()) return;
    Selection f(dc_, FontFor(font, (style & DT_UI_UNDERLINE) != 0));
    SetTextColor(dc_, ToColorRef(color));
    UINT format = DT_NOPREFIX | ((style & DT_UI_CENTER)  ? DT_CENTER
                                 : (style & DT_UI_RIGHT) ? DT_RIGHT
                                                         : DT_LEFT);
    RECT box = rc;
    if (style & DT_UI_WORDBREAK) {
      format |= DT_WORDBREAK | DT_EDITCONTROL;
      // DrawText centres vertically only single lines: measure, then place the block.
      if (style & (DT_UI_VCENTER | DT_UI_BOTTOM)) {
        RECT measure = rc;
        DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &measure, format | DT_CALCRECT);
        int textHeight = measure.bottom - measure.top;
        int room = rc.bottom - rc.top;
        if (textHeight < room) {
          box.top =
              (style & DT_UI_VCENTER) ? rc.top + (room - textHeight) / 2 : rc.bottom - textHeight;
        }
      }
    } else {
      // One line: what does not fit ends in an ellipsis instead of wrapping.
      format |= DT_SINGLELINE | DT_END_ELLIPSIS;
      if (style & DT_UI_VCENTER) format |= DT_VCENTER;
      if (style & DT_UI_BOTTOM) format |= DT_BOTTOM;
    }
    int saved = SaveDC(dc_);
    IntersectClipRect(dc_, rc.left, rc.top, rc.right, rc.bottom);
    DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &box, format);
    RestoreDC(dc_, saved);
  }

  void PushClip(const RECT& rc) override {
    clips_.push_back(SaveDC(dc_));
    IntersectClipRect(dc_, rc.left, rc.top, rc.right, rc.bottom);
  }

  void PopClip() override {
    if (clips_.empty()) return;
    RestoreDC(dc_, clips_.back());
    clips_.pop_back();
  }

  int Width() const override { return width_; }
  int Height() const override { return height_; }

  void Clear() override {
    if (!bits_) return;
    GdiFlush();  // GDI may still be writing into the bits
    std::memset(bits_, 0, static_cast<size_t>(width_) * height_ * 4);
  }

  bool Present(HWND hwnd) override {
    if (!bits_) return false;
    GdiFlush();
    HDC target = GetDC(hwnd);
    if (!target) return false;
    BOOL ok = BitBlt(target, 0, 0, width_, height_, dc_, 0, 0, SRCCOPY);
    ReleaseDC(hwnd, target);
    return ok != FALSE;
  }

  // The image as opaque 0xAARRGGBB pixels; GDI leaves the alpha byte of what it draws at 0.
  void CopyPixels(std::vector<uint32_t>& pixels) {
    GdiFlush();
    pixels.assign(bits_, bits_ + static_cast<size_t>(width_) * height_);
    for (uint32_t& p : pixels) p |= 0xFF000000u;
  }

  bool Valid() const { return bits_ != nullptr; }

 private:
  HGDIOBJ FontFor(const UIFont& font, bool underline) {
    auto key = std::make_tuple(font.family, font.size, font.bold, font.underline || underline);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second.get();
    std::wstring face =
        Utf8ToWide(font.family.empty() ? std::string("Microsoft YaHei") : font.family);
    if (face.size() >= LF_FACESIZE) face.resize(LF_FACESIZE - 1);
    // A negative height asks for the character height in pixels, as the other painter's
    // absolute size does.
    HFONT made = CreateFontW(-font.size, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE,
                             (font.underline || underline) ? TRUE : FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    HGDIOBJ result = made ? static_cast<HGDIOBJ>(made) : GetStockObject(DEFAULT_GUI_FONT);
    if (made) fonts_.emplace(key, GdiObject(made));
    return result;
  }

  int width_;
  int height_;
  HDC dc_;
  GdiObject bitmap_;
  uint32_t* bits_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  std::vector<int> clips_;
  std::map<std::tuple<std::string, int, bool, bool>, GdiObject> fonts_;
};

}  // namespace

std::unique_ptr<IUIWindowPainter> CreateWindowPainter(int width, int height) {
  return std::make_unique<GdiPainter>(width, height);
}

bool CPaintManagerUI::RenderImage(int width, int height, std::vector<uint32_t>& pixels) {
  if (width <= 0 || height <= 0) return false;
  GdiPainter painter(width, height);
  if (!painter.Valid()) return false;
  painter.Clear();
  PaintTo(painter, RECT{0, 0, width, height});
  painter.CopyPixels(pixels);
  return true;
}
