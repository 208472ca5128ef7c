// The window side of the record: a skinned window without the system's caption, whose drawn
// title area drags, whose edges size, whose maximised size fits the work area and whose top
// corners are rounded.
#include <cstring>

#include "platform/win32.h"
#include "updater/install/package_check.h"
#include "updater/process_exit.h"
#include "updater/update_main_form.h"

UpdateMainForm::UpdateMainForm() = default;

UpdateMainForm::~UpdateMainForm() = default;

LPCSTR UpdateMainForm::GetWindowClassName() const {
  return "UpdateMainForm";
}

UINT UpdateMainForm::GetClassStyle() const {
  return CS_DBLCLKS;
}

void UpdateMainForm::OnFinalMessage(HWND /*hWnd*/) {
  // The worker reads and writes the record until it ends; the process ends with the message
  // loop anyway, so while it runs the record is left to the end of the process.
  if (WorkerRunning()) EndProcess(0);
  delete this;
}

LRESULT UpdateMainForm::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  BOOL handled = TRUE;
  switch (uMsg) {
    case WM_CREATE:
      return OnCreate(uMsg, wParam, lParam, handled);
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
    case WM_SIZE:
      OnSize(uMsg, wParam, lParam, handled);
      break;
    case WM_GETMINMAXINFO:
      OnGetMinMaxInfo(uMsg, wParam, lParam, handled);
      break;
    case WM_NCCALCSIZE:
      return 0;  // the whole window is client area
    case WM_NCHITTEST:
      return OnNcHitTest(uMsg, wParam, lParam, handled);
    case WM_NCPAINT:
      return 0;
    case WM_NCACTIVATE:
      if (!IsIconic(m_hWnd)) return wParam == 0 ? 1 : 0;
      break;
    case WM_SYSCOMMAND:
      return OnSysCommand(uMsg, wParam, lParam, handled);
    case kParkUiThreadMessage:
      ParkUiThread();  // another thread is ending the process
    default:
      break;
  }
  if (paintManager.MessageHandler(uMsg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT UpdateMainForm::OnCreate(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/,
                                 BOOL& /*bHandled*/) {
  LONG style = GetWindowLongA(m_hWnd, GWL_STYLE);
  style &= ~static_cast<LONG>(WS_CAPTION);
  style |= static_cast<LONG>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  SetWindowLongA(m_hWnd, GWL_STYLE, style);

  paintManager.Init(m_hWnd);
  CDialogBuilder builder;
  CControlUI* root = builder.Create("skin.xml", 0u, nullptr, &paintManager, nullptr);
  paintManager.AttachDialog(root);
  paintManager.AddNotifier(this);

  closebtn = paintManager.FindControl("closebtn");
  minbtn = paintManager.FindControl("minbtn");
  update1 = paintManager.FindControl("update1");
  update2 = paintManager.FindControl("update2");
  no_update = paintManager.FindControl("no-update");
  updateLabel = paintManager.FindControl("updateLabel");
  updateVersion = paintManager.FindControl("updateVersion");
  updateLog = paintManager.FindControl("updateLog");
  download_percent = paintManager.FindControl("download_percent");
  download_speed = paintManager.FindControl("download_speed");
  download_info = paintManager.FindControl("download_info");
  // The layout gives this id to a progress bar.
  download_progress = static_cast<CProgressUI*>(paintManager.FindControl("download_progress"));
  install_desc = paintManager.FindControl("install_desc");
  intall_error = paintManager.FindControl("intall_error");
  download_installer1 = paintManager.FindControl("download_installer1");
  component_init = paintManager.FindControl("component_init");
  component_download = paintManager.FindControl("component_download");
  component_install = paintManager.FindControl("component_install");
  component_failed = paintManager.FindControl("component_failed");
  return 0;
}

LRESULT UpdateMainForm::OnGetMinMaxInfo(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam,
                                        BOOL& bHandled) {
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  GetMonitorInfoA(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &info);
  CDuiRect work(info.rcWork);
  work.Offset(-info.rcMonitor.left, -info.rcMonitor.top);
  LPMINMAXINFO minMax = reinterpret_cast<LPMINMAXINFO>(lParam);
  minMax->ptMaxPosition.x = work.left;
  minMax->ptMaxPosition.y = work.top;
  // The right and bottom edges, which equal the size when the work area starts at the origin.
  minMax->ptMaxSize.x = work.right;
  minMax->ptMaxSize.y = work.bottom;
  bHandled = FALSE;
  return 0;
}

LRESULT UpdateMainForm::OnNcHitTest(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam,
                                    BOOL& /*bHandled*/) {
  POINT pt;
  pt.x = GET_X_LPARAM(lParam);
  pt.y = GET_Y_LPARAM(lParam);
  ScreenToClient(m_hWnd, &pt);
  RECT client;
  GetClientRect(m_hWnd, &client);

  if (!IsZoomed(m_hWnd)) {
    const RECT box = paintManager.GetSizeBox();
    if (pt.y < client.top + box.top) {
      if (pt.x < client.left + box.left) return HTTOPLEFT;
      if (pt.x > client.right - box.right) return HTTOPRIGHT;
      return HTTOP;
    }
    if (pt.y > client.bottom - box.bottom) {
      if (pt.x < client.left + box.left) return HTBOTTOMLEFT;
      if (pt.x > client.right - box.right) return HTBOTTOMRIGHT;
      return HTBOTTOM;
    }
    if (pt.x < client.left + box.left) return HTLEFT;
    if (pt.x > client.right - box.right) return HTRIGHT;
  }

  const RECT caption = paintManager.GetCaptionRect();
  if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
      pt.y >= caption.top && pt.y < caption.bottom) {
    CControlUI* control = paintManager.FindControl(pt);
    // Buttons, options and texts in the title area stay clickable; the rest drags.
    if (control != nullptr && std::strcmp(control->GetClass(), "Button") != 0 &&
        std::strcmp(control->GetClass(), "Option") != 0 &&
        std::strcmp(control->GetClass(), "Text") != 0) {
      return HTCAPTION;
    }
  }
  return HTCLIENT;
}

LRESULT UpdateMainForm::OnSize(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/,
                               BOOL& bHandled) {
  const SIZE corner = paintManager.GetRoundCorner();
  if (!IsIconic(m_hWnd) && (corner.cx != 0 || corner.cy != 0)) {
    CDuiRect rc;
    GetWindowRect(m_hWnd, &rc);
    rc.Offset(-rc.left, -rc.top);
    rc.right++;
    rc.bottom++;
    // Square bottom corners: a plain rectangle below the rounded top edge.
    RECT lower = {rc.left, rc.top + corner.cx, rc.right, rc.bottom};
    HRGN region = CreateRectRgnIndirect(&lower);
    HRGN rounded =
        CreateRoundRectRgn(rc.left, rc.top, rc.right, rc.bottom - corner.cx, corner.cx, corner.cy);
    CombineRgn(region, region, rounded, RGN_OR);
    SetWindowRgn(m_hWnd, region, TRUE);  // the window owns it from here on
    DeleteObject(rounded);
  }
  bHandled = FALSE;
  return 0;
}

LRESULT UpdateMainForm::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Compared whole: the system's low bits are not masked off.
  if (wParam == SC_CLOSE) {
    PostQuitMessage(0);
    bHandled = TRUE;
    return 0;
  }
  const BOOL wasZoomed = IsZoomed(m_hWnd);
  const LRESULT result = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  const BOOL isZoomed = IsZoomed(m_hWnd);
  if (wasZoomed != isZoomed) {
    CControlUI* maxButton = paintManager.FindControl("maxbtn");
    CControlUI* restoreButton = paintManager.FindControl("restorebtn");
    if (maxButton != nullptr) maxButton->SetVisible(!isZoomed);
    if (restoreButton != nullptr) restoreButton->SetVisible(isZoomed != FALSE);
  }
  return result;
}
