// Shared by the kit's tests under Windows: the skin packed beside the program, a painted image
// and its pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/uikit/uikit.h"

namespace gdi_test {

// Points the kit at resources\dxres\res_update.zip beside the program, where the build packs it.
inline void UseSkinBesideProgram() {
  CPaintManagerUI::SetResourcePath(
      (CPaintManagerUI::GetInstancePath() + "resources\\dxres").GetData());
  CPaintManagerUI::SetResourceZip("res_update.zip");
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline Rgb ToRgb(DWORD color) {
  return Rgb{static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
             static_cast<int>(color & 0xFF)};
}

// What the painter drew, with the size it was drawn at.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  Rgb At(int x, int y) const {
    return ToRgb(pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)]);
  }
};

inline Image Render(CPaintManagerUI& manager, int width, int height) {
  Image image{width, height, {}};
  if (!manager.RenderImage(width, height, image.pixels)) image.pixels.clear();
  return image;
}

// Writes the image as a 32-bit top-down BMP (a test artifact, or a picture for the docs).
inline bool WriteBmp(const Image& image, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto u16 = [&](uint32_t v) { std::fputc(v & 0xFF, f), std::fputc((v >> 8) & 0xFF, f); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  uint32_t data = static_cast<uint32_t>(image.pixels.size() * 4);
  u16(0x4D42), u32(54 + data), u32(0), u32(54);  // file header
  u32(40), u32(image.width), u32(static_cast<uint32_t>(-image.height)), u16(1), u16(32);
  u32(0), u32(data), u32(3780), u32(3780), u32(0), u32(0);  // info header
  bool ok = std::fwrite(image.pixels.data(), 4, image.pixels.size(), f) == image.pixels.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace gdi_test
