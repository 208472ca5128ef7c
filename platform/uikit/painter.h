// What the controls draw with. The window's painter draws into an image that the window then
// shows; another platform supplies its own painter behind the same calls.
#pragma once

#include <memory>

#include "platform/uikit/uikit.h"

struct UITextExtent {
  int lines = 0;
  int lineHeight = 0;
  int width = 0;  // of the widest line
};

class IUIPainter {
 public:
  virtual ~IUIPainter() = default;

  // Colours are 0xAARRGGBB; an alpha of 0 draws nothing.
  virtual void FillRect(const RECT& rc, DWORD color, int radius = 0) = 0;
  // A border of `width` pixels inside rc.
  virtual void StrokeRect(const RECT& rc, DWORD color, int width, int radius = 0) = 0;
  virtual void Line(int x1, int y1, int x2, int y2, DWORD color, double width) = 0;
  // Narrow text in the ANSI code page, laid out in rc with the DT_UI_* style bits.
  virtual void PaintText(const RECT& rc, const char* text, const UIFont& font, DWORD color,
                         UINT style) = 0;

  // How a text lays out in `width` pixels with the style's wrapping (DT_UI_WORDBREAK wraps,
  // otherwise one line): its number of lines, the height of one line and the width of the
  // widest, in pixels. A painter
  // that cannot tell answers {0, 0}, and scrolling texts are then drawn from their top.
  virtual UITextExtent MeasureText(int width, const char* text, const UIFont& font, UINT style) {
    (void)width, (void)text, (void)font, (void)style;
    return {};
  }

  // Drawing is clipped to the intersection of the pushed rectangles; shapes also to their
  // rounded corners of `radius` pixels.
  virtual void PushClip(const RECT& rc, int radius = 0) = 0;
  virtual void PopClip() = 0;
};

// A painter whose image a window shows: the paint manager paints a frame into it and then
// presents it, all on the window's thread.
class IUIWindowPainter : public IUIPainter {
 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void Clear() = 0;
  virtual bool Present(HWND hwnd) = 0;
};

// The platform's window painter for a client area of width x height.
std::unique_ptr<IUIWindowPainter> CreateWindowPainter(int width, int height);
