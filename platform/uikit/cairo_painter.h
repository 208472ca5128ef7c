// The painter on Cairo and Pango: draws into a 32-bit ARGB image (premultiplied, as the
// windowing stand-in takes it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/painter.h"

typedef struct _PangoLayout PangoLayout;

class CairoPainter final : public IUIWindowPainter {
 public:
  // A new transparent image of width x height pixels.
  CairoPainter(int width, int height);
  ~CairoPainter() override;
  CairoPainter(const CairoPainter&) = delete;
  CairoPainter& operator=(const CairoPainter&) = delete;

  void FillRect(const RECT& rc, DWORD color, int radius) override;
  void StrokeRect(const RECT& rc, DWORD color, int width, int radius) override;
  void Line(int x1, int y1, int x2, int y2, DWORD color, double width) override;
  void PaintText(const RECT& rc, const char* text, const UIFont& font, DWORD color,
                 UINT style) override;
  UITextExtent MeasureText(int width, const char* text, const UIFont& font, UINT style) override;
  void PushClip(const RECT& rc, int radius = 0) override;
  void PopClip() override;

  // Clears the image to transparent.
  void Clear() override;
  int Width() const override;
  int Height() const override;
  // Hands the image to the windowing stand-in.
  bool Present(HWND hwnd) override;
  int Stride() const;
  // Rows of Stride() bytes; valid until the painter is destroyed.
  const uint32_t* Pixels();
  bool WritePng(const char* path);

  // Glyphs the fonts had none for, summed over every text painted or measured so far.
  int UnknownGlyphs() const { return unknownGlyphs_; }
  // Lays a text out as PaintText would and returns its count of unknown glyphs.
  int CountUnknownGlyphs(const char* text, const UIFont& font);

 private:
  void Underline(PangoLayout* layout, int x, int y);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int unknownGlyphs_ = 0;
};
