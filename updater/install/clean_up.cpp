// State 10: what the attempt created goes, the backup directory and the downloaded package.
#include <string>

#include "platform/win32.h"
#include "updater/install/backup_directory.h"
#include "updater/log/daily_log.h"
#include "updater/net/download_location.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"

void UpdateMainForm::DeleteTemporaryFiles() {
  if (install_desc != nullptr) install_desc->SetText("正在删除临时文件...");
  const std::string installDirectory = ModuleDirectory();
  // A copy that could not be put back is still owed to the installation: "bak" stays for the
  // next run to finish the restore.
  if (!notRestored.empty()) {
    LogLine("not restored, backup kept: " + notRestored);
  } else if (!installDirectory.empty()) {
    RemoveDirectoryTree(BackupDirectoryOf(installDirectory));
  }
  if (IsLinkFreeDownloadPath(downloadDir + "\\" + zipFileName))
    DeleteFileA((downloadDir + "\\" + zipFileName).c_str());
  Sleep(500);
}
