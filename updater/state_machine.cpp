// The update's states and the worker thread that drives them after the download.
#include <atomic>
#include <cstdio>
#include <string>

// The HTTP client first: on Windows its socket header must come before the system's.
#include "updater/net/http_client.h"

#include "platform/win32.h"
#include "updater/process_exit.h"
#include "updater/state_observer.h"
#include "updater/update_main_form.h"
#include "updater/client_start.h"
#include "updater/install/verification.h"
#include "updater/util/file_helpers.h"
#include "updater/util/work_pool.h"
#include "updater/install/agent_service.h"
#include "updater/util/process_control.h"
#include "updater/util/text_fit.h"

namespace {

std::atomic<StateObserver> stateObserver{nullptr};

void Show(CControlUI* control, bool visible) {
  if (control != nullptr) control->SetVisible(visible);
}

void SetText(CControlUI* control, const char* text) {
  if (control != nullptr) control->SetText(text);
}

}  // namespace

void SetStateObserver(StateObserver observer) {
  stateObserver = observer;
}

void UpdateMainForm::SetState(int newState) {
  ParkIfProcessEnding();
  // Stored first: the close button reads it to learn which step is running.
  state = newState;
  ShowCloseRefusal(newState);
  if (StateObserver observer = stateObserver.load()) observer(*this, newState);
  switch (newState) {
    case Ready: {
      Show(component_init, true);
      Show(component_download, false);
      Show(component_install, false);
      Show(component_failed, false);
      if (needUpdate) {
        Show(update1, false);
        Show(no_update, false);
        Show(update2, true);
        SetText(updateLabel, "请升级至最新版本!");
      } else {
        Show(update1, true);
        Show(no_update, true);
        Show(update2, false);
        // Texts of 128-byte buffers: a longer one is cut on a character boundary.
        SetText(updateLabel, FormatFitted<128>("已检测到最新版本 v%s", newVersion.c_str()).c_str());
      }
      SetText(
          updateVersion,
          FormatFitted<128>("版本更新 %s > %s", clientVersion.c_str(), newVersion.c_str()).c_str());
      SetText(updateLog, updateLogText.c_str());
      break;
    }
    case Downloading:
      Show(component_init, false);
      Show(component_download, true);
      Show(component_install, false);
      Show(component_failed, false);
      StartDownloadThread();
      Show(update1, false);
      Show(no_update, false);
      Show(update2, false);
      break;
    case Installing:
      Show(component_init, false);
      Show(component_download, false);
      Show(component_install, true);
      Show(component_failed, false);
      break;
    case DownloadFailed:
      Show(component_init, false);
      Show(component_download, false);
      Show(component_install, false);
      Show(component_failed, true);
      break;
    case BackingUp:
      BackupFiles();
      break;
    case Applying:
      ApplyPackage();
      break;
    case Verifying:
      VerifyFiles();
      break;
    case RollingBack:
      RollbackFiles();
      break;
    case Failed:
      Show(component_init, false);
      Show(component_download, false);
      Show(component_install, false);
      Show(component_failed, true);
      Show(update1, false);
      Show(update2, false);
      SetText(intall_error, "Vellumcast升级失败!");
      break;
    case Succeeded:
      // The commit point: a run cut off before it gets the whole update undone by the next run.
      if (!CommitVerifiedUpdate(fileList, removeList, ModuleDirectory(), WorkPool()))
        verifyOk = false;
      break;
    case CleaningUp:
      DeleteTemporaryFiles();
      break;
    default:
      break;
  }
}

void UpdateMainForm::StartDownloadThread() {
  workerThread = CreateThread(nullptr, 0, &UpdateMainForm::DownloadThreadProc, this, 0, nullptr);
  // Nobody waits for the worker; the handle is not needed.
  if (workerThread != nullptr) CloseHandle(workerThread);
}

DWORD WINAPI UpdateMainForm::DownloadThreadProc(LPVOID parameter) {
  if (parameter == nullptr) return 1;
  const WorkerScope worker;
  UpdateMainForm* form = static_cast<UpdateMainForm*>(parameter);
  const std::string url = form->packageUrl;
  const std::string path = form->downloadDir + "\\" + form->zipFileName;

  if (HttpClient::getInstance()->HttpGet(url, path, form, &UpdateMainForm::OnDownloadProgress,
                                         form->manifestSize) != 0) {
    form->SetState(DownloadFailed);
    return 0;
  }
  // No step steers the run but the verification.
  form->SetState(Installing);
  form->SetState(BackingUp);
  form->SetState(Applying);
  if (!form->packageRefusal.empty()) return 0;  // refused: the failure panel is up already
  form->SetState(Verifying);
  if (form->verifyOk) form->SetState(Succeeded);
  // A commit that did not hold (its record stayed) is undone now rather than by the next run.
  if (form->verifyOk) {
    // Committed: the agent kept aside for a rollback is owed to nobody any more.
    DropAgentAside();
    form->SetState(CleaningUp);
    StartClient();
    EndProcess(0);
  }
  form->SetState(RollingBack);
  form->SetState(CleaningUp);
  form->SetState(Failed);
  return 0;
}
