#include "updater/util/process_control.h"

#include "platform/win32.h"
#include "updater/util/scoped_handle.h"

namespace {

const char kClientName[] = "QRVMgr.exe";

bool SameNameIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char ca = *a, cb = *b;
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return *a == *b;
}

}  // namespace

void StartClient(const std::string& installDir) {
  // "\QRVMgr.exe" would name the root of the current drive.
  if (installDir.empty()) return;
  const std::string path = installDir + "\\" + kClientName;
  WIN32_FIND_DATAA found;
  {
    ScopedFind find(FindFirstFileA(path.c_str(), &found));
    if (!find.Valid()) return;
  }

  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = "open";
  info.lpFile = path.c_str();
  info.lpParameters = "-d";
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExA(&info);
}

void StopClient() {
  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.Valid()) return;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot.Get(), &entry); more;
       more = Process32Next(snapshot.Get(), &entry)) {
    if (!SameNameIgnoringAsciiCase(kClientName, entry.szExeFile)) continue;
    ScopedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
    if (process.Valid()) TerminateProcess(process.Get(), 0);
    return;
  }
}
