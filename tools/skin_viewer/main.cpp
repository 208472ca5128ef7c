// skin_viewer [--panel NAME] [--notes TEXT] [--resources DIR] [--quit-after-paint]
//
// Opens the skin from DIR/res_update.zip (default: resources/dxres beside the executable) in a
// window framed as the updater's: no system caption, dragged by the title area, sized at the
// edges, top corners rounded. The close button ends the program, the minimise button
// minimises. Every notification is printed on standard output as "notify TYPE NAME". --notes puts TEXT in the
// release notes, a backslash followed by "n" in it standing for a line break.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/uikit/uikit.h"
#include "platform/win32.h"

namespace {

class SkinViewer : public CWindowWnd, public INotifyUI {
 public:
  explicit SkinViewer(std::string panel, bool quitAfterPaint)
      : panel_(std::move(panel)), quit_(quitAfterPaint) {}

  LPCSTR GetWindowClassName() const override { return "SkinViewer"; }
  UINT GetClassStyle() const override { return CS_DBLCLKS; }

  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE:
        return OnCreate();
      case WM_DESTROY:
        PostQuitMessage(0);
        break;
      case WM_NCCALCSIZE:
      case WM_NCPAINT:
        return 0;
      case WM_NCACTIVATE:
        if (!IsIconic(m_hWnd)) return wParam == 0 ? 1 : 0;
        break;
      case WM_NCHITTEST:
        return HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      case WM_SIZE:
        ShapeWindow();
        break;
      case WM_PAINT:
        if (quit_) {
          LRESULT result = 0;
          paintManager_.MessageHandler(msg, wParam, lParam, result);
          PostQuitMessage(0);
          return result;
        }
        break;
      default:
        break;
    }
    LRESULT result = 0;
    if (paintManager_.MessageHandler(msg, wParam, lParam, result)) return result;
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
  }

  std::string notes;

  void Notify(TNotifyUI& msg) override {
    std::printf("notify %s %s\n", msg.sType.GetData(),
                msg.pSender ? msg.pSender->GetName().GetData() : "");
    std::fflush(stdout);
    if (msg.sType != "click" || !msg.pSender) return;
    if (msg.pSender->GetName() == "closebtn") {
      DestroyWindow(m_hWnd);
    } else if (msg.pSender->GetName() == "minbtn") {
      SendMessageA(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    }
  }

 private:
  LRESULT OnCreate() {
    LONG style = GetWindowLongA(m_hWnd, GWL_STYLE);
    SetWindowLongA(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    paintManager_.Init(m_hWnd);
    CDialogBuilder builder;
    CControlUI* root = builder.Create("skin.xml", 0u, nullptr, &paintManager_);
    if (!root) {
      std::fprintf(stderr, "skin_viewer: %s\n", builder.GetLastError().c_str());
      return -1;
    }
    paintManager_.AttachDialog(root);
    paintManager_.AddNotifier(this);
    if (CControlUI* log = paintManager_.FindControl("updateLog"); log && !notes.empty())
      log->SetText(notes.c_str());
    if (!panel_.empty() && paintManager_.FindControl(panel_.c_str())) {
      for (const char* p :
           {"component_init", "component_download", "component_install", "component_failed"}) {
        if (CControlUI* c = paintManager_.FindControl(p)) c->SetVisible(panel_ == p);
      }
    }
    return 0;
  }

  LRESULT HitTest(int x, int y) {
    POINT pt{x, y};
    ScreenToClient(m_hWnd, &pt);
    RECT client;
    GetClientRect(m_hWnd, &client);
    if (!IsZoomed(m_hWnd)) {
      RECT box = paintManager_.GetSizeBox();
      bool left = pt.x<client.left + box.left, right = pt.x> client.right - box.right;
      if (pt.y < client.top + box.top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
      if (pt.y > client.bottom - box.bottom)
        return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
      if (left) return HTLEFT;
      if (right) return HTRIGHT;
    }
    RECT caption = paintManager_.GetCaptionRect();
    if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
        pt.y >= caption.top && pt.y < caption.bottom) {
      CControlUI* c = paintManager_.FindControl(pt);
      if (c && std::strcmp(c->GetClass(), "Button") != 0 &&
          std::strcmp(c->GetClass(), "Option") != 0 && std::strcmp(c->GetClass(), "Text") != 0) {
        return HTCAPTION;
      }
    }
    return HTCLIENT;
  }

  void ShapeWindow() {
    SIZE corner = paintManager_.GetRoundCorner();
    if (IsIconic(m_hWnd) || (corner.cx == 0 && corner.cy == 0)) return;
    RECT rc;
    GetWindowRect(m_hWnd, &rc);
    OffsetRect(&rc, -rc.left, -rc.top);
    rc.right++;
    rc.bottom++;
    RECT lower{rc.left, rc.top + corner.cx, rc.right, rc.bottom};
    HRGN region = CreateRectRgnIndirect(&lower);
    HRGN rounded =
        CreateRoundRectRgn(rc.left, rc.top, rc.right, rc.bottom - corner.cx, corner.cx, corner.cy);
    CombineRgn(region, region, rounded, RGN_OR);
    SetWindowRgn(m_hWnd, region, TRUE);
    DeleteObject(rounded);
  }

  CPaintManagerUI paintManager_;
  std::string panel_;
  bool quit_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string panel, resources, notes;
  bool quitAfterPaint = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--panel" && i + 1 < argc) {
      panel = argv[++i];
    } else if (a == "--notes" && i + 1 < argc) {
      notes = argv[++i];
      for (size_t at; (at = notes.find("\\n")) != std::string::npos;) notes.replace(at, 2, "\n");
    } else if (a == "--resources" && i + 1 < argc) {
      resources = argv[++i];
    } else if (a == "--quit-after-paint") {
      quitAfterPaint = true;
    } else {
      std::fprintf(stderr,
                   "usage: skin_viewer [--panel NAME] [--notes TEXT] [--resources DIR] "
                   "[--quit-after-paint]\n");
      return 2;
    }
  }
  CPaintManagerUI::SetInstance(nullptr);
  if (resources.empty()) resources = CPaintManagerUI::GetInstancePath().Str() + "resources\\dxres";
  CPaintManagerUI::SetResourcePath(resources.c_str());
  CPaintManagerUI::SetResourceZip("res_update.zip", false);

  SkinViewer viewer(panel, quitAfterPaint);
  viewer.notes = notes;
  if (!viewer.Create(nullptr, "SkinViewer", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                     WS_EX_STATICEDGE | WS_EX_APPWINDOW, 0, 0, 550, 300)) {
    std::fprintf(stderr, "skin_viewer: no window\n");
    return 1;
  }
  viewer.CenterWindow();
  ShowWindow(viewer, SW_SHOW);
  CPaintManagerUI::MessageLoop();
  return 0;
}
