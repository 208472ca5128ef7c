// State 7: the backup copies are put back in place of the installed files.
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "updater/install/agent_service.h"
#include "updater/install/backup_directory.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"
#include "updater/util/scoped_handle.h"

namespace {

// Puts the backup copy in place of the installed file in one step, or, where it cannot be
// moved, through a copy beside the installed file. The installed file is never truncated: a
// restore that fails leaves it as it was, attributes included.
bool Restore(const std::string& backup, const std::string& installed) {
  DWORD a = GetFileAttributesA(installed.c_str());
  bool readOnly = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) &&
                  !(a & FILE_ATTRIBUTE_DIRECTORY);
  if (readOnly) SetFileAttributesA(installed.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  bool restored = MoveFileExA(backup.c_str(), installed.c_str(), MOVEFILE_REPLACE_EXISTING) ||
                  ReplaceWithCopy(backup, installed) == 0;
  if (readOnly) SetFileAttributesA(installed.c_str(), a);
  return restored;
}

// Reading only, beside whoever has the file open (the running updater.exe, for one).
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// True when both files can be read and hold the same bytes.
bool SameContent(const std::string& a, const std::string& b) {
  ScopedHandle x(CreateFileA(a.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  ScopedHandle y(CreateFileA(b.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!x.Valid() || !y.Valid()) return false;
  std::vector<char> p(65536), q(65536);
  for (;;) {
    DWORD m = 0, n = 0;
    if (!ReadFile(x.Get(), p.data(), static_cast<DWORD>(p.size()), &m, nullptr) ||
        !ReadFile(y.Get(), q.data(), static_cast<DWORD>(q.size()), &n, nullptr) || m != n)
      return false;
    if (m == 0) return true;
    if (std::memcmp(p.data(), q.data(), m) != 0) return false;
  }
}

}  // namespace

void UpdateMainForm::RollbackFiles() {
  if (install_desc != nullptr) install_desc->SetText("正在执行回滚操作...");
  notRestored.clear();
  const std::string installDirectory = ModuleDirectory();
  if (installDirectory.empty()) return;  // its path does not fit: nothing is touched
  const std::string backupDirectory = BackupDirectoryOf(installDirectory);
  for (const auto& entry : fileList) {
    const std::string installed = installDirectory + "\\" + entry.first;
    const std::string backup = backupDirectory + "\\" + entry.first;
    DWORD a = GetFileAttributesA(backup.c_str());
    // A file without a backup copy (new in this update, or put back already) keeps what it has.
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) continue;
    // A link anywhere on the way would take the copy outside the installation.
    if (HasLinkBelow(installDirectory, entry.first)) {
      if (notRestored.empty()) notRestored = installed;
      continue;
    }
    CreateDirectoryTree(ParentPath(installed));
    // A link in the backup is no copy: followed, it would read or write outside the installation.
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
      // A file that holds its copy's bytes already (a package refused before any byte of it
      // was written) is left alone, the running updater.exe among them, which could not be
      // replaced; its copy is used up as a restored one would be.
      if (SameContent(backup, installed)) {
        DeleteFileA(backup.c_str());
        continue;
      }
      if (Restore(backup, installed)) continue;
    }
    if (notRestored.empty()) notRestored = installed;
  }
  // The agent kept aside before a deployment, in this run or one that did not finish, goes back
  // while the backup is still marked; nothing is ever deployed from the installation here.
  RestoreAgentAside();
  // Every copy is back: nothing is owed any more.
  if (notRestored.empty()) UnmarkBackup(backupDirectory);
}
