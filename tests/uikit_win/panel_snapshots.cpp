// panel_snapshots OUTDIR [DPI]: paints each panel of the packed skin with the GDI painter, filled
// with texts as the program leaves them, at the window's least size at DPI (96 unless given),
// into OUTDIR\PANEL.pam. The docs' side-by-side pictures take
// the Windows side from here (docs/side_by_side.sh).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/uikit/uikit_test_support.h"
#include "tests/uikit_win/gdi_test_support.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: panel_snapshots OUTDIR [DPI]\n");
    return 2;
  }
  gdi_test::UseSkinBesideProgram();
  CPaintManagerUI manager;
  CDialogBuilder builder;
  CControlUI* root = builder.Create("skin.xml", 0u, nullptr, &manager, nullptr);
  if (!root || !manager.AttachDialog(root)) {
    std::fprintf(stderr, "panel_snapshots: %s\n", builder.GetLastError().c_str());
    return 1;
  }
  uikit_test::FillAsTheProgramDoes(manager);
  if (argc == 3) manager.SetDpi(std::atoi(argv[2]));
  SIZE size = manager.GetInitSize();
  for (const char* panel : uikit_test::Panels()) {
    uikit_test::ShowPanel(manager, panel);
    gdi_test::Image image = gdi_test::Render(manager, size.cx, size.cy);
    std::string path = std::string(argv[1]) + "\\" + panel + ".pam";
    if (image.pixels.empty() || !gdi_test::WritePam(image, path)) {
      std::fprintf(stderr, "panel_snapshots: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
