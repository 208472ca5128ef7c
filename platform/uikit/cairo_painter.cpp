#include "platform/uikit/cairo_painter.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/uikit/text_encoding.h"
#include "platform/win32.h"

struct CairoPainter::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PangoContext* pango = nullptr;
};

namespace {

void SetColor(cairo_t* cr, DWORD color) {
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                        (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
}

void RoundedPath(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

PangoLayout* MakeLayout(PangoContext* context, const RECT& rc, const char* text, const UIFont& font,
                        UINT style) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.family.empty() ? "Sans" : font.family.c_str());
  pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);

  std::string utf8 = uikit::AnsiToUtf8(text);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  int width = std::max<LONG>(0, rc.right - rc.left);
  pango_layout_set_width(layout, width * PANGO_SCALE);
  if (style & DT_UI_WORDBREAK) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    // One line: what does not fit ends in an ellipsis instead of wrapping.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  pango_layout_set_alignment(layout, (style & DT_UI_CENTER)  ? PANGO_ALIGN_CENTER
                                     : (style & DT_UI_RIGHT) ? PANGO_ALIGN_RIGHT
                                                             : PANGO_ALIGN_LEFT);
  PangoAttrList* attrs = pango_attr_list_new();
  // A line broken inside an address, a path or a version shows the text as it is, without a
  // hyphen that is not in it.
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  return layout;
}

}  // namespace

CairoPainter::CairoPainter(int width, int height) : impl_(std::make_unique<Impl>()) {
  impl_->surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
  impl_->cr = cairo_create(impl_->surface);
  impl_->pango = pango_cairo_create_context(impl_->cr);
  // Fixed rendering options, so an image depends on the fonts alone and not on the desktop's
  // settings.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  pango_cairo_context_set_font_options(impl_->pango, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(impl_->pango, 96.0);
}

CairoPainter::~CairoPainter() {
  g_object_unref(impl_->pango);
  cairo_destroy(impl_->cr);
  cairo_surface_destroy(impl_->surface);
}

void CairoPainter::FillRect(const RECT& rc, DWORD color, int radius) {
  if ((color >> 24) == 0) return;
  cairo_t* cr = impl_->cr;
  SetColor(cr, color);
  RoundedPath(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, radius);
  cairo_fill(cr);
}

void CairoPainter::StrokeRect(const RECT& rc, DWORD color, int width, int radius) {
  if ((color >> 24) == 0 || width <= 0) return;
  cairo_t* cr = impl_->cr;
  SetColor(cr, color);
  double half = width / 2.0;
  RoundedPath(cr, rc.left + half, rc.top + half, rc.right - rc.left - width,
              rc.bottom - rc.top - width, std::max(0.0, radius - half));
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void CairoPainter::Line(int x1, int y1, int x2, int y2, DWORD color, double width) {
  if ((color >> 24) == 0) return;
  cairo_t* cr = impl_->cr;
  SetColor(cr, color);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
  cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
  cairo_stroke(cr);
}

void CairoPainter::PaintText(const RECT& rc, const char* text, const UIFont& font, DWORD color,
                             UINT style) {
  if (!text || !*text || rc.right <= rc.left || rc.bottom <= rc.top) return;
  cairo_t* cr = impl_->cr;
  pango_cairo_update_context(cr, impl_->pango);
  PangoLayout* layout = MakeLayout(impl_->pango, rc, text, font, style);
  unknownGlyphs_ += pango_layout_get_unknown_glyphs_count(layout);

  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  int height = rc.bottom - rc.top;
  int y = rc.top;
  if (style & DT_UI_VCENTER) {
    y = rc.top + (height - logical.height) / 2;
  } else if (style & DT_UI_BOTTOM) {
    y = rc.bottom - logical.height;
  }
  cairo_save(cr);
  cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, height);
  cairo_clip(cr);
  SetColor(cr, color);
  cairo_move_to(cr, rc.left, y);
  pango_cairo_show_layout(cr, layout);
  if ((style & DT_UI_UNDERLINE) || font.underline) Underline(layout, rc.left, y);
  cairo_restore(cr);
  g_object_unref(layout);
}

// Pango places an underline at the font's fractional offset, which smears a one-pixel line over
// two rows; it is drawn here instead, whole rows under each line's baseline.
void CairoPainter::Underline(PangoLayout* layout, int x, int y) {
  cairo_t* cr = impl_->cr;
  PangoFontMetrics* metrics =
      pango_context_get_metrics(impl_->pango, pango_layout_get_font_description(layout), nullptr);
  const double offset = -pango_font_metrics_get_underline_position(metrics) / double(PANGO_SCALE);
  const double thickness = std::max(
      1.0, std::round(pango_font_metrics_get_underline_thickness(metrics) / double(PANGO_SCALE)));
  pango_font_metrics_unref(metrics);
  PangoLayoutIter* line = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(line, nullptr, &logical);
    pango_extents_to_pixels(nullptr, &logical);
    const double baseline = y + pango_layout_iter_get_baseline(line) / double(PANGO_SCALE);
    const double top = std::round(baseline + std::max(1.0, offset));
    cairo_rectangle(cr, x + logical.x, top, logical.width, thickness);
  } while (pango_layout_iter_next_line(line));
  pango_layout_iter_free(line);
  cairo_fill(cr);
}

UITextExtent CairoPainter::MeasureText(int width, const char* text, const UIFont& font,
                                       UINT style) {
  if (!text || !*text || width <= 0) return {};
  pango_cairo_update_context(impl_->cr, impl_->pango);
  PangoLayout* layout = MakeLayout(impl_->pango, RECT{0, 0, width, 0}, text, font, style);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  UITextExtent extent;
  extent.lines = std::max(1, pango_layout_get_line_count(layout));
  // Lines of one font share their height; a fallback font's glyphs do not change it.
  extent.lineHeight = (logical.height + extent.lines - 1) / extent.lines;
  extent.width = logical.width;
  g_object_unref(layout);
  return extent;
}

int CairoPainter::CountUnknownGlyphs(const char* text, const UIFont& font) {
  pango_cairo_update_context(impl_->cr, impl_->pango);
  PangoLayout* layout =
      MakeLayout(impl_->pango, RECT{0, 0, 100000, 1000}, text, font, DT_UI_WORDBREAK);
  int unknown = pango_layout_get_unknown_glyphs_count(layout);
  g_object_unref(layout);
  unknownGlyphs_ += unknown;
  return unknown;
}

void CairoPainter::PushClip(const RECT& rc, int radius) {
  cairo_save(impl_->cr);
  RoundedPath(impl_->cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, radius);
  cairo_clip(impl_->cr);
}

void CairoPainter::PopClip() {
  cairo_restore(impl_->cr);
}

void CairoPainter::Clear() {
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);
}

int CairoPainter::Width() const {
  return cairo_image_surface_get_width(impl_->surface);
}
int CairoPainter::Height() const {
  return cairo_image_surface_get_height(impl_->surface);
}
int CairoPainter::Stride() const {
  return cairo_image_surface_get_stride(impl_->surface);
}

const uint32_t* CairoPainter::Pixels() {
  cairo_surface_flush(impl_->surface);
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(impl_->surface));
}

bool CairoPainter::WritePng(const char* path) {
  cairo_surface_flush(impl_->surface);
  return cairo_surface_write_to_png(impl_->surface, path) == CAIRO_STATUS_SUCCESS;
}

bool CairoPainter::Present(HWND hwnd) {
  return StandinPresentImage(hwnd, Pixels(), Width(), Height(), Stride()) != FALSE;
}

std::unique_ptr<IUIWindowPainter> CreateWindowPainter(int width, int height) {
  return std::make_unique<CairoPainter>(width, height);
}

bool CPaintManagerUI::RenderImage(int width, int height, std::vector<uint32_t>& pixels) {
  if (width <= 0 || height <= 0) return false;
  CairoPainter painter(width, height);
  PaintTo(painter, RECT{0, 0, width, height});
  const uint32_t* data = painter.Pixels();
  int rowPixels = painter.Stride() / 4;
  pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    std::copy(data + static_cast<size_t>(y) * rowPixels,
              data + static_cast<size_t>(y) * rowPixels + width,
              pixels.begin() + static_cast<ptrdiff_t>(y) * width);
  }
  return true;
}

// Fontconfig keeps its caches for the whole process by design; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
