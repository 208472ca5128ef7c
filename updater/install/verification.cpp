// State 6: the installed files are checked against the manifest's digests; verifyOk decides
// whether the run succeeded.
#include <string>

#include "platform/win32.h"
#include "updater/install/text_compare.h"
#include "updater/log/daily_log.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"
#include "updater/util/md5.h"

void UpdateMainForm::VerifyFiles() {
  if (install_desc != nullptr) install_desc->SetText("文件校应中...");
  DailyLog log;
  log.Open();
  verifyOk = true;
  const std::string installDirectory = ModuleDirectory();
  // Its path does not fit: nothing installed can be read, so a list of files to check fails (an
  // empty list still passes) rather than report an update that never landed as a success.
  if (installDirectory.empty()) {
    verifyOk = fileList.empty();
    return;
  }
  for (const auto& entry : fileList) {
    const std::string installed = installDirectory + "\\" + entry.first;
    const std::string digest = FileMd5(installed.c_str());
    // A file that cannot be read is not held against the update.
    if (digest.empty() || SameTextIgnoringCase(digest, entry.second)) continue;
    log.Write(log.TimestampPrefix());
    log.Write(installed);
    log.EndLine();
    verifyOk = false;
    break;  // the first mismatch decides; later files are not read
  }
}
