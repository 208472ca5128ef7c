// State 6: the installed files are checked against the manifest's digests, and the removed ones
// checked to be gone; verifyOk decides whether the run succeeded.
#include "updater/install/verification.h"

#include <clocale>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "updater/install/backup_directory.h"
#include "updater/install/disk_barrier.h"
#include "updater/install/text_compare.h"
#include "updater/log/daily_log.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"
#include "updater/util/md5.h"

bool VerifyListedFiles(const std::map<std::string, std::string>& fileList,
                       const std::string& installDirectory, DailyLog& log, const WorkPool& pool) {
  // The locale is set once, before any worker reads.
  std::setlocale(LC_ALL, "");
  std::vector<const std::pair<const std::string, std::string>*> entries;
  entries.reserve(fileList.size());
  for (const auto& entry : fileList) entries.push_back(&entry);
  std::vector<std::string> digests(entries.size());
  auto installedPath = [&](size_t item) { return installDirectory + "\\" + entries[item]->first; };
  bool ok = true;
  pool.Run(
      entries.size(),
      [&](size_t item, unsigned) { digests[item] = FileContentMd5(installedPath(item).c_str()); },
      [&](size_t item) {
        // A listed file that cannot be read is not verified: a run that reports success has
        // every listed file in place (an updater moved aside whose new copy could not be written
        // would otherwise pass unseen).
        if (!digests[item].empty() && SameTextIgnoringCase(digests[item], entries[item]->second))
          return true;
        log.Write(log.TimestampPrefix());
        log.Write(installedPath(item));
        log.EndLine();
        ok = false;
        return false;  // the first mismatch decides
      });
  return ok;
}

bool VerifyRemovedFiles(const std::vector<std::string>& removeList,
                        const std::string& installDirectory, DailyLog& log) {
  for (const std::string& name : removeList) {
    const std::string path = installDirectory + "\\" + name;
    const DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) continue;
    log.Write(log.TimestampPrefix());
    log.Write(path);
    log.EndLine();
    return false;
  }
  return true;
}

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
  // An earlier run's files that could not be put back leave the installation mixed: no update
  // is reported over them.
  verifyOk = notRestored.empty() &&
             VerifyListedFiles(fileList, installDirectory, log, WorkPool()) &&
             VerifyRemovedFiles(removeList, installDirectory, log);
}

bool CommitVerifiedUpdate(const std::map<std::string, std::string>& fileList,
                          const std::vector<std::string>& removeList,
                          const std::string& installDirectory, const WorkPool& pool) {
  if (installDirectory.empty()) return true;
  const std::string backupDirectory = BackupDirectoryOf(installDirectory);
  if (!BackupRecordExists(backupDirectory)) return true;
  // The new and overwritten data, and the deletions (the directories that held the removed
  // files), are on the disk before the record that could undo them goes, and the record's removal
  // is on the disk before the success is reported.
  std::vector<std::string> files;
  files.reserve(fileList.size() + removeList.size());
  for (const auto& entry : fileList) files.push_back(installDirectory + "\\" + entry.first);
  for (const std::string& name : removeList) files.push_back(installDirectory + "\\" + name);
  // Data the disk would not take is not installed, whatever the verification read back from
  // memory: the record stays, and the update is undone.
  if (!FlushToDisk(files, pool)) {
    LogLine("the disk refused the new files' flush, the update is undone");
    return false;
  }
  return RemoveBackupRecord(backupDirectory);
}
