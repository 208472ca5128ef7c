// State 5: the package's updater is put in place first, the package is extracted over the
// installation, the files the new version no longer has are deleted, and then the agent service is
// stopped, the agent redeployed and its service started.
#include "updater/install/package_application.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/win32.h"
#include "updater/install/agent_service.h"
#include "updater/install/archive_extraction.h"
#include "updater/install/backup_directory.h"
#include "updater/install/disk_barrier.h"
#include "updater/install/opened_archive.h"
#include "updater/install/package_check.h"
#include "updater/install/target_key.h"
#include "updater/install/text_compare.h"
#include "updater/log/daily_log.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"
#include "updater/util/md5.h"
#include "updater/util/scoped_handle.h"
#include "updater/util/work_pool.h"
#include "updater/zip/archive_reader.h"
#include "updater/util/temporary_name.h"

void (*packageExtractionHook)() = nullptr;

namespace {

// False when the path does not fit a 260-byte buffer; a cut path would name another file.
bool FormatPath(char (&buffer)[MAX_PATH], const char* format, const char* directory) {
  int n = std::snprintf(buffer, sizeof buffer, format, directory);
  return n >= 0 && n < static_cast<int>(sizeof buffer);
}

constexpr char kUpdaterKey[] = "updater.exe";

// Copies the running program to its backup name, reading it with every sharing granted: another
// process may rename or delete the file meanwhile, as it could while the program merely runs.
void CopyRunningProgram(const char* source, const char* target) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  ScopedHandle in(CreateFileA(source, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.Valid()) return;
  ScopedHandle out(
      CreateFileA(target, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.Valid()) return;
  std::vector<char> buffer(1 << 20);
  DWORD got = 0;
  while (ReadFile(in.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
         got > 0) {
    DWORD written = 0;
    if (!WriteFile(out.Get(), buffer.data(), got, &written, nullptr) || written != got) break;
  }
}

// The package's updater.exe is written beside the running one, complete and checked against the
// manifest, and on the disk, before either is moved; then it takes the name in one step where the
// system lets a running program be replaced, else the running one is moved aside and the new one
// moved in, back to back. So the installation always holds a whole updater.exe, which the client
// starts to finish or undo an update. The running program lives on as updater.exe.bak. A package
// without a good updater.exe leaves the running one where it is.
void InstallUpdaterFirst(ArchiveHandle* archive, const std::string& installDirectory,
                         const std::map<std::string, std::string>& fileList) {
  char updaterPath[MAX_PATH] = {};
  char updaterBackup[MAX_PATH] = {};
  if (!FormatPath(updaterPath, "%s\\updater.exe", installDirectory.c_str()) ||
      !FormatPath(updaterBackup, "%s\\updater.exe.bak", installDirectory.c_str()))
    return;
  ArchiveEntry all = {};
  GetArchiveEntry(archive, -1, &all);
  LONG index = -1;  // the last entry of the name wins, as extraction in order would have it
  for (LONG i = 0; i < all.index; ++i) {
    ArchiveEntry entry = {};
    if (GetArchiveEntry(archive, i, &entry) == kArchiveOk &&
        !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && TargetKey(entry.name) == kUpdaterKey)
      index = i;
  }
  if (index < 0) return;
  const std::string besideName = std::string("updater.exe") + kTemporarySuffix;
  const std::string beside = installDirectory + "\\" + besideName;
  bool good = ExtractArchiveEntry(archive, index, besideName.c_str()) == kArchiveOk;
  for (const auto& listed : fileList) {
    if (good && TargetKey(listed.first) == kUpdaterKey)
      good = SameTextIgnoringCase(FileContentMd5(beside.c_str()), listed.second);
  }
  if (!good || !FlushToDisk({beside}, WorkPool(1))) {
    SetFileAttributesA(beside.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(beside.c_str());
    return;
  }
  if (PathFileExistsA(updaterBackup)) {
    SetFileAttributesA(updaterBackup, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(updaterBackup);
  }
  CopyRunningProgram(updaterPath, updaterBackup);
  if (!MoveFileExA(beside.c_str(), updaterPath, MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(updaterBackup);
    if (MoveFileA(updaterPath, updaterBackup) && !MoveFileA(beside.c_str(), updaterPath))
      MoveFileA(updaterBackup, updaterPath);
    DeleteFileA(beside.c_str());  // still there only when it could not take the name
  }
  FlushDirectory(installDirectory);
}

// Deletes the files the backup recorded as removed: their copies are in "bak" for a rollback. A
// read-only one is made writable first; none is deleted through a link. One that stays is found
// by the verification.
void DeleteRemovedFiles(const std::string& installDirectory) {
  BackupRecord record;
  if (ReadBackupRecord(BackupDirectoryOf(installDirectory), &record) != RecordState::kOwed) return;
  for (const BackupRecord::Removed& removed : record.removed) {
    const std::string& name = removed.name;
    if (HasLinkBelow(installDirectory, name)) continue;
    const std::string path = installDirectory + "\\" + name;
    const DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    if (!DeleteFileA(path.c_str()) && (a & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesA(path.c_str(), a);
  }
}

}  // namespace

void UpdateMainForm::ApplyPackage() {
  // Without a complete backup nothing is extracted: a file that fails would have nothing to be
  // restored from. The backup has logged which file it could not copy.
  if (!backupFailure.empty()) {
    packageCheck.reset();  // the package is closed, its check left unread
    return;
  }
  try {
    {
      const std::string installDirectory = ModuleDirectory();
      // The check begun with the backup; begun here where no backup ran. An installation
      // directory whose path does not fit is never written to: the check closes the archive.
      if (!packageCheck) {
        packageCheck = std::make_unique<PackageCheck>(downloadDir + "\\" + zipFileName,
                                                      installDirectory, fileList);
      }
      // Nothing is moved or written unless every entry is listed and has its listed bytes.
      packageRefusal = packageCheck->Refusal();
      ArchiveHandle* archive = packageCheck->archive();
      const ArchiveSource source = packageCheck->source();
      const ArchiveWorkers& workers = packageCheck->workers();
      if (!packageRefusal.empty()) {
        LogLine("package refused, nothing installed: " + packageRefusal);
        SetState(RollingBack);
        SetState(CleaningUp);
        SetState(Failed);
        packageCheck.reset();
        return;
      }

      if (!installDirectory.empty()) InstallUpdaterFirst(archive, installDirectory, fileList);

      if (packageExtractionHook != nullptr) packageExtractionHook();
      // While the backup is recorded, every listed file has its copy there for the
      // rollback to put back: those are overwritten where they lie, the others written beside
      // and swapped in. No result steers anything: an entry that fails is skipped.
      std::unordered_set<std::string> copied;
      if (!installDirectory.empty() && BackupRecordExists(BackupDirectoryOf(installDirectory))) {
        for (const auto& listed : fileList) copied.insert(TargetKey(listed.first));
        copied.erase(kUpdaterKey);  // the running program is never written where it lies
      }
      const std::unordered_set<std::string> done = {kUpdaterKey};
      ExtractEveryEntry(archive, source, WorkPool(), nullptr, &copied, &done, &workers);
      if (!installDirectory.empty()) DeleteRemovedFiles(installDirectory);
    }
    packageCheck.reset();  // the archive is closed here

    // The service is stopped before its files are replaced.
    if (ServiceExists(kAgentServiceName)) StopNamedService(kAgentServiceName);
    DeployAgent(fileList);
    RegisterAgentService();
  } catch (...) {
    // Whatever went wrong, the installation is restored and the failure shown; the worker then
    // goes on as after a normal return.
    packageCheck.reset();
    SetState(RollingBack);
    SetState(CleaningUp);
    SetState(Failed);
  }
}
