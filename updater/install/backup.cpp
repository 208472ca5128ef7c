// State 4: the manifest's files are copied from the installation into its "bak" directory, so a
// failed update can be undone.
#include <string>

#include "platform/win32.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"

void UpdateMainForm::BackupFiles() {
  if (install_desc != nullptr) install_desc->SetText("正在安装中...");
  const std::string installDirectory = ModuleDirectory();
  if (installDirectory.empty()) return;  // its path does not fit: nothing is touched
  const std::string backupDirectory = installDirectory + "\\bak";
  // A "bak" that is a link would take the copies to wherever it points, and the rollback would
  // read them back from there: the link goes, and the copies land in a directory of our own. A
  // link that cannot be removed gets no copies at all.
  DWORD attributes = GetFileAttributesA(backupDirectory.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY)
                       ? RemoveDirectoryA(backupDirectory.c_str())
                       : DeleteFileA(backupDirectory.c_str());
    if (!removed) return;
  }
  CreateDirectoryTree(backupDirectory);
  for (const auto& entry : fileList) {
    const std::string source = installDirectory + "\\" + entry.first;
    const std::string target = backupDirectory + "\\" + entry.first;
    CreateDirectoryTree(ParentPath(target));
    // No copy is better than a wrong one: a file missing from the installation (the source
    // cannot be opened) must not leave an earlier run's copy of that name, and a copy that
    // stopped short must not stay, or the rollback would write it over the installation. A
    // read-only copy would resist the deletion as it resisted the copy.
    if (CopyFileData(source, target) != 0) {
      SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(target.c_str());
    }
  }
}
