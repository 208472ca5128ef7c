// State 7: the backup copies are put back in place of the installed files.
#include <string>

#include "platform/win32.h"
#include "updater/install/agent_service.h"
#include "updater/install/backup_directory.h"
#include "updater/install/text_compare.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"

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
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT) && Restore(backup, installed)) continue;
    if (notRestored.empty()) notRestored = installed;
  }
  // The agent kept aside before a deployment, in this run or one that did not finish, goes back
  // while the backup is still marked; nothing is ever deployed from the installation here.
  RestoreAgentAside();
  // Every copy is back: nothing is owed any more.
  if (notRestored.empty()) UnmarkBackup(backupDirectory);
}
