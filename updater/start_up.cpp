#include "updater/start_up.h"

#include <string>

#include "platform/uikit/uikit.h"
#include "updater/log/daily_log.h"
#include "updater/process_exit.h"
#include "updater/update_main_form.h"

int RunUpdater(HINSTANCE instance, const char* manifestText, BeforeMessageLoop beforeLoop) {
  if (manifestText == nullptr || manifestText[0] == '\0') return -1;

  CPaintManagerUI::SetInstance(instance);
  CDuiString resourcePath = CPaintManagerUI::GetInstancePath();
  resourcePath += "resources\\dxres";
  CPaintManagerUI::SetResourcePath(resourcePath);
  CPaintManagerUI::SetResourceZip("res_update.zip", false);

  // Freed by the window itself when it is finally destroyed.
  UpdateMainForm* form = new UpdateMainForm();

  DailyLog log;
  log.Open();
  log.Write(log.TimestampPrefix());
  log.Write("version = ");
  log.Write(kUpdaterVersion);
  log.EndLine();

  const HWND window = form->Create(nullptr, "QrvUpdater", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                   WS_EX_STATICEDGE | WS_EX_APPWINDOW, 0, 0, 550, 300, nullptr);
  if (window == nullptr) {
    // No window (no display to open it on): nothing can be shown or asked, so the updater
    // ends before it touches anything. No message reached the record, so it is still ours.
    delete form;
    return -1;
  }
  form->CenterWindow();
  SetUiWindow(window);

  {
    const std::string manifest(manifestText);
    form->ParseManifest(manifest);
  }
  // A manifest that could not be read leaves the failure panel up.
  if (form->state != Failed) form->SetState(Ready);

  ShowWindow(window, SW_SHOW);
  if (beforeLoop != nullptr) beforeLoop(form);
  CPaintManagerUI::MessageLoop();
  return 0;
}
