// State 7: what the backup record owes is put back in place of the installed files.
#include <string>
#include <vector>

#include "platform/win32.h"
#include "updater/install/agent_service.h"
#include "updater/install/backup_directory.h"
#include "updater/install/recovery.h"
#include "updater/install/text_compare.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"
#include "updater/util/work_pool.h"

void UpdateMainForm::RollbackFiles() {
  if (install_desc != nullptr) install_desc->SetText("正在执行回滚操作...");
  notRestored.clear();
  const std::string installDirectory = ModuleDirectory();
  if (installDirectory.empty()) return;  // its path does not fit: nothing is touched
  const std::string backupDirectory = BackupDirectoryOf(installDirectory);
  // The agent kept aside before a deployment goes back while the record still owes the update's
  // undoing, so a kill in between leaves both owed; nothing is ever deployed from the
  // installation here.
  RestoreAgentAside();
  // The record, not this manifest, says what goes back: an earlier run's files too, when this run
  // could not settle them before its backup.
  notRestored = SettleOwedFiles(installDirectory, backupDirectory, WorkPool()).notRestored;
}
