// The painter on Windows: drawing into a 32-bit top-down DIB section, shown in WM_PAINT with one
// BitBlt. Shapes (round rectangles, borders, the title bar's glyphs) are drawn anti-aliased by the
// kit's own coverage raster into the DIB's bits, since GDI's are aliased and GDI+ is not
// anti-aliased everywhere it runs; text is drawn by GDI with a smoothed font, from UTF-16 made of
// the ANSI texts, in the installed face that the skin's family maps to.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "platform/uikit/coverage_raster.h"
#include "platform/uikit/gdi_fonts.h"
#include "platform/uikit/painter.h"
#include "platform/uikit/text_encoding.h"
#include "platform/win32.h"

namespace {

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
      : width_(std::max(1, width)),
        height_(std::max(1, height)),
        dc_(CreateCompatibleDC(nullptr)),
        raster_(nullptr, 0, 0) {
    BITMAPINFO info = ImageInfo();
    void* bits = nullptr;
    bitmap_.reset(CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    bits_ = static_cast<uint32_t*>(bits);
    raster_ = uikit::CoverageRaster(bits_, bits_ ? width_ : 0, bits_ ? height_ : 0);
    if (bitmap_) oldBitmap_ = SelectObject(dc_, bitmap_.get());
    SetBkMode(dc_, TRANSPARENT);
    SetGraphicsMode(dc_, GM_ADVANCED);
  }

  ~GdiPainter() override {
    if (oldBitmap_) SelectObject(dc_, oldBitmap_);
    if (oldMaskBitmap_) SelectObject(maskDc_, oldMaskBitmap_);
    if (maskDc_) DeleteDC(maskDc_);
    maskBitmap_.reset();
    fonts_.clear();
    bitmap_.reset();
    if (dc_) DeleteDC(dc_);
  }
  GdiPainter(const GdiPainter&) = delete;
  GdiPainter& operator=(const GdiPainter&) = delete;

  void FillRect(const RECT& rc, DWORD color, int radius) override {
    raster_.Fill(Box(rc, radius), color);
  }

  void StrokeRect(const RECT& rc, DWORD color, int width, int radius) override {
    if (width <= 0) return;
    raster_.Stroke(Box(rc, radius), width, color);
  }

  void Line(int x1, int y1, int x2, int y2, DWORD color, double width) override {
    // Through the pixels' centres, as the other painter draws lines.
    raster_.Line(x1 + 0.5, y1 + 0.5, x2 + 0.5, y2 + 0.5, width, color);
  }

  void PaintText(const RECT& rc, const char* text, const UIFont& font, DWORD color,
                 UINT style) override {
    if (!text || !*text || rc.right <= rc.left || rc.bottom <= rc.top || !bits_) return;
    std::wstring wide = uikit::AnsiToWide(text);
    if (wide.empty()) return;
    // The layout is measured on the image's DC; the glyphs are drawn by DrawMasked.
    Selection f(dc_, FontFor(font, (style & DT_UI_UNDERLINE) != 0));
    UINT format = Format(style);
    RECT box = rc;
    if (style & DT_UI_WORDBREAK) {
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
      if (style & DT_UI_VCENTER) format |= DT_VCENTER;
      if (style & DT_UI_BOTTOM) format |= DT_BOTTOM;
    }
    DrawMasked(rc, box, wide, format, FontFor(font, (style & DT_UI_UNDERLINE) != 0), color);
  }

  UITextExtent MeasureText(int width, const char* text, const UIFont& font, UINT style) override {
    if (!text || !*text || width <= 0) return {};
    std::wstring wide = uikit::AnsiToWide(text);
    if (wide.empty()) return {};
    Selection f(dc_, FontFor(font, (style & DT_UI_UNDERLINE) != 0));
    TEXTMETRICW metrics{};
    if (!GetTextMetricsW(dc_, &metrics) || metrics.tmHeight <= 0) return {};
    // DrawText advances a line by the font's height (no external leading unless asked).
    RECT box{0, 0, width, 0};
    DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &box, Format(style) | DT_CALCRECT);
    UITextExtent extent;
    extent.lineHeight = metrics.tmHeight;
    extent.width = box.right - box.left;
    extent.lines =
        std::max<int>(1, (box.bottom - box.top + metrics.tmHeight / 2) / metrics.tmHeight);
    return extent;
  }

  void PushClip(const RECT& rc, int radius) override { raster_.PushClip(Box(rc, radius)); }

  void PopClip() override { raster_.PopClip(); }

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

  // The image as premultiplied 0xAARRGGBB pixels, as the other painter's: everything in it is
  // drawn by the raster, which keeps the alpha byte (the window's BitBlt ignores it).
  void CopyPixels(std::vector<uint32_t>& pixels) {
    GdiFlush();
    pixels.assign(bits_, bits_ + static_cast<size_t>(width_) * height_);
  }

  bool Valid() const { return bits_ != nullptr; }

 private:
  // DrawText's format for the kit's style bits, as PaintText and MeasureText lay text out.
  static UINT Format(UINT style) {
    UINT format = DT_NOPREFIX | ((style & DT_UI_CENTER)  ? DT_CENTER
                                 : (style & DT_UI_RIGHT) ? DT_RIGHT
                                                         : DT_LEFT);
    // Wrapped at spaces, and inside a word (a CJK run, an address) where it does not fit; one
    // line otherwise, and what does not fit ends in an ellipsis.
    return format | ((style & DT_UI_WORDBREAK) ? DT_WORDBREAK | DT_EDITCONTROL
                                               : DT_SINGLELINE | DT_END_ELLIPSIS);
  }

  static uikit::RoundedBox Box(const RECT& rc, int radius) {
    return uikit::RoundedBox{static_cast<double>(rc.left), static_cast<double>(rc.top),
                             static_cast<double>(rc.right), static_cast<double>(rc.bottom),
                             static_cast<double>(std::max(0, radius))};
  }

  // Text goes through a coverage mask: GDI draws the glyphs white on black into a scratch image
  // of the same size, which leaves their coverage in GDI's gamma-encoded form there. Decoded to
  // linear coverage, it is blended in the text's colour as the other painter blends, so that
  // dark text on a light ground keeps the weight of light text on a dark one (GDI's own
  // blending thins the first).
  void DrawMasked(const RECT& rc, RECT box, const std::wstring& wide, UINT format, HGDIOBJ font,
                  DWORD color) {
    RECT area{std::max<LONG>(rc.left, 0), std::max<LONG>(rc.top, 0),
              std::min<LONG>(rc.right, width_), std::min<LONG>(rc.bottom, height_)};
    if (area.right <= area.left || area.bottom <= area.top || !EnsureMask()) return;
    ::FillRect(maskDc_, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    {
      Selection f(maskDc_, font);
      int saved = SaveDC(maskDc_);
      IntersectClipRect(maskDc_, area.left, area.top, area.right, area.bottom);
      DrawTextW(maskDc_, wide.c_str(), static_cast<int>(wide.size()), &box, format);
      RestoreDC(maskDc_, saved);
    }
    GdiFlush();
    static const std::array<uint8_t, 256> linear = [] {
      std::array<uint8_t, 256> table{};
      for (int v = 0; v < 256; ++v)
        table[v] = static_cast<uint8_t>(std::lround(255 * std::pow(v / 255.0, 2.2)));
      return table;
    }();
    int w = area.right - area.left;
    coverage_.resize(static_cast<size_t>(w) * (area.bottom - area.top));
    for (LONG y = area.top; y < area.bottom; ++y) {
      const uint32_t* row = maskBits_ + static_cast<size_t>(y) * width_;
      for (LONG x = area.left; x < area.right; ++x) {
        uint32_t p = row[x];
        // Subpixel (ClearType) masks differ by channel: their mean is the pixel's coverage.
        int mean = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
        coverage_[static_cast<size_t>(y - area.top) * w + (x - area.left)] = linear[mean];
      }
    }
    raster_.Mask(area.left, area.top, area.right, area.bottom, coverage_.data(), w, color);
  }

  bool EnsureMask() {
    if (maskBits_) return true;
    maskDc_ = CreateCompatibleDC(nullptr);
    if (!maskDc_) return false;
    void* bits = nullptr;
    BITMAPINFO info = ImageInfo();
    maskBitmap_.reset(CreateDIBSection(maskDc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!maskBitmap_) return false;
    maskBits_ = static_cast<uint32_t*>(bits);
    oldMaskBitmap_ = SelectObject(maskDc_, maskBitmap_.get());
    SetBkMode(maskDc_, TRANSPARENT);
    SetTextColor(maskDc_, RGB(255, 255, 255));
    return true;
  }

  BITMAPINFO ImageInfo() const {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down rows, as the other painter's image
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
  }

  // The installed face for a skin family, looked up once per family.
  const std::wstring& FaceFor(const std::string& family) {
    auto it = faces_.find(family);
    if (it == faces_.end())
      it = faces_.emplace(family, uikit::ChooseFontFace(Utf8ToWide(family))).first;
    return it->second;
  }

  HGDIOBJ FontFor(const UIFont& font, bool underline) {
    auto key = std::make_tuple(font.family, font.size, font.bold, font.underline || underline);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second.get();
    std::wstring face = FaceFor(font.family);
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
  uikit::CoverageRaster raster_;
  HDC maskDc_ = nullptr;
  GdiObject maskBitmap_;
  uint32_t* maskBits_ = nullptr;
  HGDIOBJ oldMaskBitmap_ = nullptr;
  std::vector<uint8_t> coverage_;
  std::map<std::string, std::wstring> faces_;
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
