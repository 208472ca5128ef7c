// Each panel painted by the GDI painter at 100 %, 150 % and 200 % (96, 144 and 192 DPI, at the
// window's least size then), filled as the program fills it, against golden images painted the
// same way, within a tolerance: a scale that leaves something out, cuts a text or moves a control
// shows here on the Windows side as the render test shows it on the Linux one.
//
// The goldens are gzip-compressed PAM files (the Windows build has zlib, not a PNG reader).
// UIKIT_UPDATE_GOLDENS=1 rewrites them from what the painter draws now; look at them (they open
// with ImageMagick's convert) before committing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/uikit/uikit_test_support.h"
#include "tests/uikit_win/gdi_test_support.h"

namespace {

struct ScaleCase {
  const char* panel;
  int dpi;
};

std::string Name(const ScaleCase& c) {
  return std::string(c.panel) + "_" + std::to_string(c.dpi * 100 / 96);
}

std::string GoldenPath(const ScaleCase& c) {
  return std::string(UIKIT_WIN_GOLDEN_DIR) + "\\" + Name(c) + ".pam.gz";
}

// The image as PAM rows of straight (not premultiplied) RGBA, as WritePam writes them.
std::vector<unsigned char> PamRows(const gdi_test::Image& image) {
  std::vector<unsigned char> rows;
  rows.reserve(static_cast<size_t>(image.width) * image.height * 4);
  for (uint32_t p : image.pixels) {
    const uint32_t a = p >> 24;
    for (int shift : {16, 8, 0}) {
      const uint32_t c = (p >> shift) & 0xFF;
      rows.push_back(static_cast<unsigned char>(a ? std::min<uint32_t>(255, c * 255 / a) : 0));
    }
    rows.push_back(static_cast<unsigned char>(a));
  }
  return rows;
}

std::string Header(int width, int height) {
  return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
         "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
}

bool WriteGolden(const std::string& path, const gdi_test::Image& image) {
  gzFile f = gzopen(path.c_str(), "wb9");
  if (!f) return false;
  const std::string header = Header(image.width, image.height);
  const std::vector<unsigned char> rows = PamRows(image);
  bool ok =
      gzwrite(f, header.data(), static_cast<unsigned>(header.size())) ==
          static_cast<int>(header.size()) &&
      gzwrite(f, rows.data(), static_cast<unsigned>(rows.size())) == static_cast<int>(rows.size());
  return gzclose(f) == Z_OK && ok;
}

// The whole file, header and rows; empty when it cannot be read.
std::string ReadGolden(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return std::string();
  std::string data;
  char buffer[65536];
  for (int n; (n = gzread(f, buffer, sizeof buffer)) > 0;) data.append(buffer, n);
  gzclose(f);
  return data;
}

class GdiGolden : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(GdiGolden, MatchesAtItsScale) {
  const ScaleCase& c = GetParam();
  gdi_test::UseSkinBesideProgram();
  CPaintManagerUI manager;
  CDialogBuilder builder;
  CControlUI* root = builder.Create("skin.xml", 0u, nullptr, &manager, nullptr);
  ASSERT_NE(root, nullptr) << builder.GetLastError();
  ASSERT_TRUE(manager.AttachDialog(root));
  uikit_test::FillAsTheProgramDoes(manager);
  manager.SetDpi(c.dpi);
  uikit_test::ShowPanel(manager, c.panel);
  const SIZE size = manager.GetMinSize();
  EXPECT_EQ(size.cx, 550 * c.dpi / 96);
  EXPECT_EQ(size.cy, 300 * c.dpi / 96);
  const gdi_test::Image image = gdi_test::Render(manager, size.cx, size.cy);
  ASSERT_EQ(image.pixels.size(), static_cast<size_t>(size.cx) * size.cy);

  const char* update = std::getenv("UIKIT_UPDATE_GOLDENS");
  if (update && std::strcmp(update, "1") == 0) {
    ASSERT_TRUE(WriteGolden(GoldenPath(c), image)) << GoldenPath(c);
    GTEST_SKIP() << "rewrote " << GoldenPath(c);
  }
  const std::string golden = ReadGolden(GoldenPath(c));
  const std::string header = Header(size.cx, size.cy);
  ASSERT_EQ(golden.compare(0, header.size(), header), 0)
      << "no golden of this size " << GoldenPath(c);
  const std::vector<unsigned char> rows = PamRows(image);
  ASSERT_EQ(golden.size(), header.size() + rows.size());
  // As the Linux side counts: a pixel differs when a channel is off by more than 48, and the
  // image matches while at most 40 pixels differ.
  int differing = 0, firstX = -1, firstY = -1;
  for (size_t i = 0; i < rows.size(); i += 4) {
    bool differs = false;
    for (size_t k = 0; k < 4; ++k)
      differs =
          differs || std::abs(int(rows[i + k]) -
                              int(static_cast<unsigned char>(golden[header.size() + i + k]))) > 48;
    if (differs && differing++ == 0) {
      firstX = static_cast<int>((i / 4) % size.cx);
      firstY = static_cast<int>((i / 4) / size.cx);
    }
  }
  EXPECT_LE(differing, 40) << differing << " pixels differ, the first at " << firstX << ","
                           << firstY;
}

std::vector<ScaleCase> Cases() {
  std::vector<ScaleCase> cases;
  for (int dpi : {96, 144, 192})
    for (const char* panel : uikit_test::Panels()) cases.push_back({panel, dpi});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Panels, GdiGolden, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return Name(info.param); });

}  // namespace
