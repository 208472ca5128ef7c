// Painting: the update region, BeginPaint and EndPaint, window regions, and the images that a
// window presents and that tests capture.
#include <cstdio>
#include <cstring>

#include "platform/win32/window_internal.h"

using namespace standin::window;

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w || !lpPaint) return nullptr;
  *lpPaint = PAINTSTRUCT{};
  lpPaint->hdc = reinterpret_cast<HDC>(hWnd);
  lpPaint->rcPaint = w->dirty ? w->dirtyRect : RECT{0, 0, 0, 0};
  lpPaint->fErase = FALSE;
  w->dirty = false;
  w->painting = true;
  return lpPaint->hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT*) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  w->painting = false;
  return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL) {
  Guard g(WindowLock());
  std::vector<std::shared_ptr<Window>> targets;
  if (hWnd) {
    auto w = FindWindowLocked(hWnd);
    if (!w) return FALSE;
    targets.push_back(w);
  } else {
    targets = WindowsLocked();
  }
  for (auto& w : targets) {
    RECT all{0, 0, Width(w->client), Height(w->client)};
    RECT r;
    if (!IntersectRect(&r, lpRect ? lpRect : &all, &all)) continue;
    if (w->dirty) {
      UnionRect(&w->dirtyRect, &w->dirtyRect, &r);
    } else {
      w->dirtyRect = r;
      w->dirty = true;
    }
    w->queue->Wake();  // a repaint asked from another thread ends the owner's wait
  }
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  if (!lpRect) {
    w->dirty = false;
  } else if (w->dirty) {
    RECT rest;
    if (!SubtractRect(&rest, &w->dirtyRect, lpRect)) {
      w->dirty = false;
    } else {
      w->dirtyRect = rest;
    }
  }
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  if (lpRect) *lpRect = w->dirty ? w->dirtyRect : RECT{0, 0, 0, 0};
  return w->dirty;
}

HDC WINAPI GetDC(HWND hWnd) {
  return IsWindow(hWnd) ? reinterpret_cast<HDC>(hWnd) : nullptr;
}

int WINAPI ReleaseDC(HWND, HDC hDC) {
  return hDC ? 1 : 0;
}

int WINAPI SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw) {
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return 0;
  std::unique_ptr<Region> r;
  if (hRgn) {
    r = TakeRegion(hRgn);
    if (!r) return 0;
  }
  w->region = std::move(r);
  CurrentDisplay().SetShape(*w);
  if (bRedraw) InvalidateRect(hWnd, nullptr, TRUE);
  return 1;
}

BOOL StandinPresentImage(HWND hWnd, const uint32_t* pixels, int width, int height, int stride) {
  if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return FALSE;
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  w->image.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row =
        reinterpret_cast<const unsigned char*>(pixels) + static_cast<size_t>(y) * stride;
    memcpy(&w->image[static_cast<size_t>(y) * width], row, static_cast<size_t>(width) * 4);
  }
  w->imageWidth = width;
  w->imageHeight = height;
  CurrentDisplay().Present(*w);
  return TRUE;
}

BOOL StandinCaptureWindow(HWND hWnd, StandinImage* image) {
  if (!image) return FALSE;
  Guard g(WindowLock());
  auto w = FindWindowLocked(hWnd);
  if (!w) return FALSE;
  if (!CurrentDisplay().Capture(*w, image)) return FALSE;
  if (w->region) {
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) {
        if (!RegionContains(*w->region, x + w->client.left, y + w->client.top)) {
          image->pixels[static_cast<size_t>(y) * image->width + x] = 0;
        }
      }
    }
  }
  return TRUE;
}

BOOL StandinWriteImagePpm(const StandinImage& image, const char* path) {
  FILE* f = fopen(path, "wb");
  if (!f) return FALSE;
  fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
  std::vector<unsigned char> row(static_cast<size_t>(image.width) * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.At(x, y);
      row[x * 3] = static_cast<unsigned char>(p >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(p >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(p);
    }
    fwrite(row.data(), 1, row.size(), f);
  }
  return fclose(f) == 0;
}
