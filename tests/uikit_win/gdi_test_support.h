// Shared by the kit's tests under Windows: the skin packed beside the program, a painted image
// and its pixels.
#pragma once

#include <algorithm>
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

// Writes the image as a PAM file with its alpha (a test artifact, or a picture for the docs).
inline bool WritePam(const Image& image, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
               image.width, image.height);
  std::vector<unsigned char> row;
  bool ok = true;
  for (int y = 0; y < image.height && ok; ++y) {
    row.clear();
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
      uint32_t a = p >> 24;
      // The painter's pixels are premultiplied; PAM's are not.
      for (int shift : {16, 8, 0}) {
        uint32_t c = (p >> shift) & 0xFF;
        row.push_back(static_cast<unsigned char>(a ? std::min<uint32_t>(255, c * 255 / a) : 0));
      }
      row.push_back(static_cast<unsigned char>(a));
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace gdi_test
