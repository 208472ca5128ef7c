// State 7: the backup copies are written back over the installation.
#include <string>

#include "platform/win32.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"

void UpdateMainForm::RollbackFiles() {
  if (install_desc != nullptr) install_desc->SetText("正在执行回滚操作...");
  const std::string installDirectory = ModuleDirectory();
  if (installDirectory.empty()) return;  // its path does not fit: nothing is touched
  const std::string backupDirectory = installDirectory + "\\bak";
  for (const auto& entry : fileList) {
    const std::string installed = installDirectory + "\\" + entry.first;
    const std::string backup = backupDirectory + "\\" + entry.first;
    CreateDirectoryTree(ParentPath(installed));
    // A file without a backup copy (new in this update) keeps the update's content.
    CopyFileData(backup, installed);
  }
}
