#include "updater/start_up.h"

#include <string>

#include "platform/uikit/uikit.h"
#include "updater/log/daily_log.h"
#include "updater/process_exit.h"
#include "updater/update_main_form.h"

namespace {

// Set by the record's final message: from then on the window has freed it.
bool recordFreed = false;

// The record as start-up makes it. A window whose creation fails after its first message
// (Windows without a display driver fails it once WM_CREATE has run) is destroyed, and its
// final message frees the record; one that fails before any message leaves the record to
// start-up. Which of the two happened is known only from here.
class StartUpForm final : public UpdateMainForm {
 public:
  void OnFinalMessage(HWND hWnd) override {
    recordFreed = true;
    UpdateMainForm::OnFinalMessage(hWnd);  // frees this
  }
};

}  // namespace

int RunUpdater(HINSTANCE instance, const char* manifestText, BeforeMessageLoop beforeLoop) {
  if (manifestText == nullptr || manifestText[0] == '\0') return -1;

  CPaintManagerUI::SetInstance(instance);
  CDuiString resourcePath = CPaintManagerUI::GetInstancePath();
  resourcePath += "resources\\dxres";
  CPaintManagerUI::SetResourcePath(resourcePath);
  CPaintManagerUI::SetResourceZip("res_update.zip", false);

  // Freed by the window itself when it is finally destroyed.
  UpdateMainForm* form = new StartUpForm();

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
    // ends before it touches anything.
    if (!recordFreed) delete form;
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
