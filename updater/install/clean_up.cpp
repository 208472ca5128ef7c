// State 10: what the attempt created goes, the backup directory and the downloaded package.
#include <string>

#include "platform/win32.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"

void UpdateMainForm::DeleteTemporaryFiles() {
  if (install_desc != nullptr) install_desc->SetText("正在删除临时文件...");
  const std::string installDirectory = ModuleDirectory();
  if (!installDirectory.empty()) RemoveDirectoryTree(installDirectory + "\\bak");
  DeleteFileA((downloadDir + "\\" + zipFileName).c_str());
  Sleep(500);
}
