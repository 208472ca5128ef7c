// State 5: the package is extracted over the installation, the updater having been moved aside,
// and then the agent service is stopped, the agent redeployed and its service started.
#include "updater/install/package_application.h"

#include <cstdio>
#include <string>
#include <unordered_set>

#include "platform/win32.h"
#include "updater/install/agent_service.h"
#include "updater/install/archive_extraction.h"
#include "updater/install/backup_directory.h"
#include "updater/install/opened_archive.h"
#include "updater/install/package_check.h"
#include "updater/install/target_key.h"
#include "updater/log/daily_log.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"
#include "updater/zip/archive_reader.h"

void (*packageExtractionHook)() = nullptr;

namespace {

// False when the path does not fit a 260-byte buffer; a cut path would name another file.
bool FormatPath(char (&buffer)[MAX_PATH], const char* format, const char* directory) {
  int n = std::snprintf(buffer, sizeof buffer, format, directory);
  return n >= 0 && n < static_cast<int>(sizeof buffer);
}

}  // namespace

void UpdateMainForm::ApplyPackage() {
  // Without a complete backup nothing is extracted: a file that fails would have nothing to be
  // restored from. The backup has logged which file it could not copy.
  if (!backupFailure.empty()) return;
  try {
    {
      const std::string package = downloadDir + "\\" + zipFileName;
      OpenedArchive archive(package.c_str(), nullptr);
      const std::string installDirectory = ModuleDirectory();
      // An installation directory whose path does not fit is never written to: without a base
      // directory the reader would extract relative to the current directory.
      if (installDirectory.empty()) CloseArchive(archive.release());
      SetArchiveBaseDir(archive.get(), installDirectory.c_str());
      // Nothing is moved or written unless every entry is listed and has its listed bytes.
      const ArchiveSource source{package.c_str(), nullptr, installDirectory.c_str()};
      const ArchiveWorkers workers(archive.get(), source, WorkPool().Workers());
      packageRefusal = CheckPackage(archive.get(), workers, fileList);
      if (!packageRefusal.empty()) {
        LogLine("package refused, nothing installed: " + packageRefusal);
        SetState(RollingBack);
        SetState(CleaningUp);
        SetState(Failed);
        return;
      }

      // The package's updater.exe is written under the freed name; the running one lives on as
      // updater.exe.bak until the next run deletes it.
      char updaterPath[MAX_PATH] = {};
      char updaterBackup[MAX_PATH] = {};
      if (!installDirectory.empty() &&
          FormatPath(updaterPath, "%s\\updater.exe", installDirectory.c_str()) &&
          FormatPath(updaterBackup, "%s\\updater.exe.bak", installDirectory.c_str())) {
        if (PathFileExistsA(updaterBackup)) DeleteFileA(updaterBackup);
        MoveFileA(updaterPath, updaterBackup);
      }

      if (packageExtractionHook != nullptr) packageExtractionHook();
      // While the backup is marked complete, every listed file has its copy there for the
      // rollback to put back: those are overwritten where they lie, the others written beside
      // and swapped in. No result steers anything: an entry that fails is skipped.
      std::unordered_set<std::string> copied;
      if (!installDirectory.empty() && BackupIsMarked(BackupDirectoryOf(installDirectory))) {
        for (const auto& listed : fileList) copied.insert(TargetKey(listed.first));
      }
      ExtractEveryEntry(archive.get(), source, WorkPool(), nullptr, &copied, &workers);
    }  // the archive is closed here

    // The service is stopped before its files are replaced.
    if (ServiceExists(kAgentServiceName)) StopNamedService(kAgentServiceName);
    DeployAgent(fileList);
    RegisterAgentService();
  } catch (...) {
    // Whatever went wrong, the installation is restored and the failure shown; the worker then
    // goes on as after a normal return.
    SetState(RollingBack);
    SetState(CleaningUp);
    SetState(Failed);
  }
}
