// State 10: what the attempt created goes, the backup directory and the downloaded package.
#include <string>

#include "platform/win32.h"
#include "updater/install/backup_directory.h"
#include "updater/log/daily_log.h"
#include "updater/net/download_location.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"
#include "updater/util/work_pool.h"

void UpdateMainForm::DeleteTemporaryFiles() {
  if (install_desc != nullptr) install_desc->SetText("正在删除临时文件...");
  const std::string installDirectory = ModuleDirectory();
  // The removal runs during the fixed wait rather than before it: the wait does not depend on
  // it, and the step ends when both have.
  WorkPool(2).Run(
      2,
      [&](size_t item, unsigned) {
        if (item == 1) {
          Sleep(500);
          return;
        }
        if (!installDirectory.empty()) {
          const std::string backupDirectory = BackupDirectoryOf(installDirectory);
          // While the record is there its copies are still owed to the installation: "bak"
          // stays for the next run to finish the restore. Without one, nothing in it is owed.
          if (BackupRecordExists(backupDirectory) && !IsReparsePoint(backupDirectory)) {
            LogLine("not restored, backup kept: " +
                    (notRestored.empty() ? backupDirectory : notRestored));
          } else {
            RemoveDirectoryTree(backupDirectory, WorkPool());
          }
        }
        const std::string package = downloadDir + "\\" + zipFileName;
        if (IsLinkFreeDownloadPath(package)) DeleteFileA(package.c_str());
      },
      [](size_t) { return true; });
}
