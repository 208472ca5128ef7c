// The updater record: the one object of a run. It is the main window, the receiver of the
// window's notifications and the owner of all run state; the window frees it itself when it is
// finally destroyed.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/uikit/uikit.h"

// The states of a run. SetState stores the number first and then performs the state.
enum UpdateState {
  Ready = 0,
  Downloading = 1,
  Installing = 2,
  DownloadFailed = 3,
  BackingUp = 4,
  Applying = 5,
  Verifying = 6,
  RollingBack = 7,
  Failed = 8,
  Succeeded = 9,
  CleaningUp = 10,
};

// The value of `state` before the first state is entered.
constexpr int kNoState = -1;

class PackageCheck;

class UpdateMainForm : public CWindowWnd, public INotifyUI {
 public:
  UpdateMainForm();
  ~UpdateMainForm() override;
  UpdateMainForm(const UpdateMainForm&) = delete;
  UpdateMainForm& operator=(const UpdateMainForm&) = delete;

  // Window side (ui/main_window.cpp).
  LPCSTR GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

  // The user's commands (ui/notify.cpp).
  void Notify(TNotifyUI& msg) override;
  // Package application, verification and rollback refuse the close button; it then shows a
  // disabled look.
  static bool RefusesClose(int state);
  void ShowCloseRefusal(int state);

  // The manifest (manifest_reader.cpp).
  void ParseManifest(const std::string& manifest);

  // The state machine (state_machine.cpp).
  void SetState(int newState);
  void StartDownloadThread();
  static DWORD WINAPI DownloadThreadProc(LPVOID parameter);

  // Download progress (ui/download_progress_view.cpp). OnDownloadProgress is the download's
  // progress callback; its user data is the record.
  static int OnDownloadProgress(void* userData, double speed, double secondsLeft, double percent);
  void ShowDownloadProgress(int percent, const char* speedText, const char* sizeText);

  // Installation steps (install/).
  void BackupFiles();
  void VerifyFiles();
  void RollbackFiles();
  void DeleteTemporaryFiles();
  void ApplyPackage();

  // Fields, in this order.
  CPaintManagerUI paintManager;

  // Control references, owned by the kit, found when the window is created.
  CControlUI* component_init = nullptr;
  CControlUI* component_download = nullptr;
  CControlUI* component_install = nullptr;
  CControlUI* component_failed = nullptr;
  CControlUI* closebtn = nullptr;
  CControlUI* minbtn = nullptr;
  CControlUI* update1 = nullptr;
  CControlUI* update2 = nullptr;
  CControlUI* no_update = nullptr;  // id "no-update"
  CControlUI* updateLabel = nullptr;
  CControlUI* updateVersion = nullptr;
  CControlUI* updateLog = nullptr;
  CControlUI* download_percent = nullptr;
  CControlUI* download_speed = nullptr;
  CControlUI* download_info = nullptr;
  CProgressUI* download_progress = nullptr;
  CControlUI* install_desc = nullptr;
  CControlUI* download_installer1 = nullptr;
  CControlUI* intall_error = nullptr;

  HANDLE workerThread = nullptr;
  // Written by the worker, read by the UI thread's close button.
  std::atomic<int> state{kNoState};
  bool needUpdate = false;
  bool verifyOk = false;
  std::string packageUrl;
  std::string fullPackageAddress;
  std::string clientVersion;
  std::string newVersion;
  std::string downloadDir;
  std::string zipFileName;
  std::string updateLogText;
  float packageSize = 0.0f;
  double manifestSize = -1.0;  // the manifest's size in bytes, which the download checks; -1: none
  std::map<std::string, std::string> fileList;
  // The files the new version no longer has: backed up, deleted after the extraction, and
  // checked to be gone by the verification.
  std::vector<std::string> removeList;
  // The first file that the backup could not copy completely (empty when the backup is
  // complete): the package is then not extracted.
  std::string backupFailure;
  // The first installed file that the rollback could not restore: its copy stays in "bak".
  std::string notRestored;
  // Why the package was refused before anything of it was written (an entry the manifest does
  // not list, or whose bytes are not the listed ones); empty when it was not.
  std::string packageRefusal;
  // The package's check, begun with the backup and ended by the package application, which
  // extracts through its open archive.
  std::unique_ptr<PackageCheck> packageCheck;
};
