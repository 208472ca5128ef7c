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

// Paths as Windows compares them when it finds files: either separator, ASCII case ignored.
bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char ca = a[i] == '/' ? '\\' : a[i], cb = b[i] == '/' ? '\\' : b[i];
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return true;
}

// Whether `process` runs `clientPath`. A process whose image cannot be named is not ours.
bool RunsProgram(HANDLE process, const std::string& clientPath) {
  char image[MAX_PATH * 4];
  DWORD size = sizeof image;
  if (!QueryFullProcessImageNameA(process, 0, image, &size)) return false;
  return SamePath(std::string(image, size), clientPath);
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

void StopClient(const std::string& installDir) {
  if (installDir.empty()) return;
  const std::string clientPath = installDir + "\\" + kClientName;
  // Without our own session no process can be shown to share it.
  DWORD ownSession = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &ownSession)) return;

  ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.Valid()) return;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot.Get(), &entry); more;
       more = Process32Next(snapshot.Get(), &entry)) {
    // The name alone is cheap to check and rules out nearly every process.
    if (!SameNameIgnoringAsciiCase(kClientName, entry.szExeFile)) continue;
    DWORD session = 0;
    if (!ProcessIdToSessionId(entry.th32ProcessID, &session) || session != ownSession) continue;
    ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                                     entry.th32ProcessID));
    if (!process.Valid() || !RunsProgram(process.Get(), clientPath)) continue;
    TerminateProcess(process.Get(), 0);
    return;
  }
}
