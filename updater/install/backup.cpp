// State 4: what an unfinished run owes is settled, then the manifest's files are copied from the
// installation into its "bak" directory and recorded, so a failed or cut-short update can be
// undone. The package is extracted only over a complete, recorded backup.
#include "updater/install/backup.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/win32.h"
#include "updater/install/agent_service.h"
#include "updater/install/backup_directory.h"
#include "updater/install/disk_barrier.h"
#include "updater/install/package_check.h"
#include "updater/install/recovery.h"
#include "updater/install/target_key.h"
#include "updater/log/daily_log.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"
#include "updater/util/ordered_output.h"

namespace {

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes what lies under a copy's name: a link (never followed, so a copy cannot be written
// through it) or a stale copy, read-only or not.
void RemoveEntry(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  if ((a & FILE_ATTRIBUTE_REPARSE_POINT) && (a & FILE_ATTRIBUTE_DIRECTORY)) {
    RemoveDirectoryA(path.c_str());
    return;
  }
  if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  DeleteFileA(path.c_str());
}

// Copies the installed file to its backup name; a read-only copy of an earlier run is made
// writable and copied over. True when the copy is complete.
bool CopyAside(const std::string& source, const std::string& target, const ItemOutput& output) {
  int copied = CopyFileData(source, target, output);
  if (copied == 2) {
    DWORD a = GetFileAttributesA(target.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesA(target.c_str(), a & ~FILE_ATTRIBUTE_READONLY)) {
      copied = CopyFileData(source, target, output);
    }
  }
  return copied == 0;
}

// Whether `path` names this program's own file (its name compared as the installation compares
// names).
bool IsRunningProgram(const std::string& path) {
  static const std::string program = [] {
    char buffer[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : TargetKey(buffer);
  }();
  return program.empty() || TargetKey(path) == program;
}

// Makes the copy a second name of the installed file, where the volume allows: its bytes are
// the installed file's blocks, so nothing is written but the new name. Nothing writes an
// installed file where it lies while it has another name (extraction gives the installed name a
// new file, which leaves the copy's bytes alone). The file is copied instead where a second name
// would not be a copy of our own: a read-only file (attributes belong to the file, and the copy
// must stay removable without touching the installed one), the running program (whose image
// Windows does not let any of its names be deleted), and a file that another handle keeps from
// being read or deleted (the copy is removed if it cannot be read). True when the link was made.
bool LinkAside(const std::string& source, const std::string& target) {
  if (IsRunningProgram(source)) return false;
  HANDLE probe = CreateFileA(source.c_str(), GENERIC_READ | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool plain =
      GetFileInformationByHandle(probe, &info) &&
      !(info.dwFileAttributes &
        (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
  const bool linked = plain && CreateHardLinkA(target.c_str(), source.c_str(), nullptr) != FALSE;
  CloseHandle(probe);
  return linked;
}

enum class Outcome { kCopied, kLinked, kAbsent, kKept, kFailed };

// Backs up one listed file; with kCopied, the copy's size and digest for the record.
Outcome BackUp(const std::string& installDirectory, const std::string& backupDirectory,
               const std::string& name, bool owed, const ItemOutput& output,
               BackupRecord::Copy* facts) {
  const std::string source = installDirectory + "\\" + name;
  const std::string target = backupDirectory + "\\" + name;
  // A link anywhere on the way would be followed: a listed file is never read or copied through
  // one.
  const size_t lastSeparator = name.find_last_of("\\/");
  const std::string directories =
      lastSeparator == std::string::npos ? std::string() : name.substr(0, lastSeparator);
  if (HasLinkBelow(installDirectory, name) || HasLinkBelow(backupDirectory, directories))
    return Outcome::kFailed;
  CreateDirectoryTree(ParentPath(target));
  if (IsReparsePoint(target)) RemoveEntry(target);
  DWORD kept = GetFileAttributesA(target.c_str());
  if (owed && kept != INVALID_FILE_ATTRIBUTES && !(kept & FILE_ATTRIBUTE_DIRECTORY))
    return Outcome::kKept;
  if (!Exists(source)) {
    // A file new in this update has nothing to back up, and no earlier copy of that name may
    // stay, or the rollback would write it over the installation.
    RemoveEntry(target);
    return Outcome::kAbsent;
  }
  // A stale copy may be a second name of some file elsewhere (a hard link): the copy goes to a
  // file of its own, never through the old name.
  RemoveEntry(target);
  // No copy is better than a wrong one: a copy that stopped short must not stay.
  const bool linked = LinkAside(source, target);
  if ((!linked && !CopyAside(source, target, output)) ||
      !ReadFileFacts(target, &facts->size, &facts->digest)) {
    RemoveEntry(target);
    return Outcome::kFailed;
  }
  // A linked copy makes the progress lines of the copy it stands for.
  if (linked) ReportCopyProgress(static_cast<long long>(facts->size), output);
  facts->name = name;
  return linked ? Outcome::kLinked : Outcome::kCopied;
}

// A removed file's name as the installation spells its last component. A file put back after its
// deletion takes the name of its copy, so that copy bears the installed file's own case rather
// than the manifest's. A name with a wildcard, which no file has, is taken as it is.
std::string InstalledSpelling(const std::string& installDirectory, const std::string& name) {
  if (name.find_first_of("*?") != std::string::npos) return name;
  WIN32_FIND_DATAA data = {};
  HANDLE find = FindFirstFileA((installDirectory + "\\" + name).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return name;
  FindClose(find);
  const size_t separator = name.find_last_of("\\/");
  return (separator == std::string::npos ? std::string() : name.substr(0, separator + 1)) +
         data.cFileName;
}

// The copies' progress lines go to standard output. A program started without one, as the
// client starts the updater, would write them nowhere, so then they are not made at all.
FILE* ProgressStream() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  return out == nullptr || out == INVALID_HANDLE_VALUE ? nullptr : stdout;
}

}  // namespace

std::string CopyListedFiles(const std::map<std::string, std::string>& fileList,
                            const std::string& installDirectory, const std::string& backupDirectory,
                            bool owed, const WorkPool& pool, FILE* progress, BackupRecord* record,
                            const std::vector<std::string>& removeList,
                            std::vector<std::string>* linked) {
  // Names that reach the same file (they differ in case only) are one item, copied in list
  // order, as the file they name is one. The files the run removes follow the listed ones.
  struct Name {
    const std::string* name;
    bool removed;
  };
  std::vector<std::vector<Name>> items;
  std::unordered_map<std::string, size_t> itemOfKey;
  auto add = [&](const std::string& name, bool removed) {
    auto [found, added] = itemOfKey.emplace(TargetKey(name), items.size());
    if (added) items.emplace_back();
    items[found->second].push_back({&name, removed});
  };
  for (const auto& entry : fileList) add(entry.first, false);
  std::vector<std::string> spelled;
  spelled.reserve(removeList.size());
  for (const std::string& name : removeList)
    spelled.push_back(InstalledSpelling(installDirectory, name));
  for (const std::string& name : spelled) add(name, true);
  std::vector<const std::string*> failed(items.size(), nullptr);
  std::vector<std::vector<BackupRecord::Copy>> copies(items.size());
  std::vector<std::vector<const std::string*>> links(items.size());
  std::vector<std::vector<const std::string*>> absent(items.size());
  std::vector<std::vector<BackupRecord::Removed>> removed(items.size());
  RunWithOrderedOutput(pool, items.size(), progress, [&](size_t item, const ItemOutput& output) {
    for (const Name& name : items[item]) {
      // A directory under a removed name is no file of the installation: nothing to keep.
      if (name.removed && !HasLinkBelow(installDirectory, *name.name) &&
          IsDirectory(installDirectory + "\\" + *name.name))
        continue;
      BackupRecord::Copy facts;
      switch (BackUp(installDirectory, backupDirectory, *name.name, owed, output, &facts)) {
        case Outcome::kLinked:
          links[item].push_back(name.name);
          [[fallthrough]];
        case Outcome::kCopied:
          copies[item].push_back(std::move(facts));
          // Its attributes as the copy was made: the file is deleted, and the copy has its own.
          if (name.removed) {
            const DWORD a = GetFileAttributesA((installDirectory + "\\" + *name.name).c_str());
            removed[item].push_back(
                {*name.name, a == INVALID_FILE_ATTRIBUTES ? 0u : KeptAttributes(a)});
          }
          break;
        case Outcome::kAbsent:
          // A removed file that is not there needs nothing.
          if (!name.removed) absent[item].push_back(name.name);
          break;
        case Outcome::kKept:
          break;
        case Outcome::kFailed:
          if (!failed[item]) failed[item] = name.name;
          break;
      }
    }
  });
  if (linked) {
    for (const auto& names : links)
      for (const std::string* name : names) linked->push_back(*name);
  }
  if (record) {
    *record = BackupRecord();
    for (size_t i = 0; i < items.size(); ++i) {
      for (BackupRecord::Copy& copy : copies[i]) record->copies.push_back(std::move(copy));
      for (const std::string* name : absent[i])
        record->added.push_back({*name, RecordedDigest(fileList.at(*name))});
      for (BackupRecord::Removed& name : removed[i]) record->removed.push_back(std::move(name));
    }
  }
  // The first failure in list order is the one reported: a listed file before a removed one.
  const std::string* first = nullptr;
  bool firstRemoved = false;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!failed[i]) continue;
    const bool isRemoved = fileList.count(*failed[i]) == 0;
    if (!first || (firstRemoved && !isRemoved) ||
        (firstRemoved == isRemoved && *failed[i] < *first)) {
      first = failed[i];
      firstRemoved = isRemoved;
    }
  }
  return first ? installDirectory + "\\" + *first : std::string();
}

void UpdateMainForm::BackupFiles() {
  if (install_desc != nullptr) install_desc->SetText("正在安装中...");
  backupFailure.clear();
  const std::string installDirectory = ModuleDirectory();
  // The package is only read until the backup is complete: its check runs meanwhile.
  packageCheck =
      std::make_unique<PackageCheck>(downloadDir + "\\" + zipFileName, installDirectory, fileList);
  if (installDirectory.empty()) return;  // its path does not fit: nothing is touched
  const std::string backupDirectory = BackupDirectoryOf(installDirectory);
  const WorkPool pool;
  // What an unfinished run owes is settled first, whatever this manifest lists. Until it is, this
  // run writes nothing, and its verification cannot pass.
  // An agent kept aside belongs to that record: owed back while the record is there, and owed to
  // nobody once a run has committed and removed it.
  if (BackupRecordExists(backupDirectory)) {
    RestoreAgentAside();
  } else {
    DropAgentAside();
  }
  notRestored = SettleOwedFiles(installDirectory, backupDirectory, pool).notRestored;
  if (!notRestored.empty()) {
    backupFailure = notRestored;
    LogLine("an earlier update is not undone, nothing extracted: " + notRestored);
    return;
  }
  // A "bak" that is a link would take the copies to wherever it points, and the rollback would
  // read them back from there: the link goes, and the copies land in a directory of our own. A
  // link that cannot be removed gets no copies at all.
  DWORD attributes = GetFileAttributesA(backupDirectory.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY)
                       ? RemoveDirectoryA(backupDirectory.c_str())
                       : DeleteFileA(backupDirectory.c_str());
    if (!removed) {
      backupFailure = backupDirectory;
      return;
    }
  }
  // Copies of an earlier run that no record names are owed to nobody; those of listed names are
  // written anew.
  CreateDirectoryTree(backupDirectory);
  BackupRecord record;
  std::vector<std::string> linked;
  backupFailure = CopyListedFiles(fileList, installDirectory, backupDirectory, false, pool,
                                  ProgressStream(), &record, removeList, &linked);
  if (backupFailure.empty()) {
    // The copies are on the disk before the record that vouches for them, and the record is on
    // the disk before anything in the installation is written. A linked copy is a name only:
    // its bytes are the installed file's, which this run has not written.
    std::unordered_set<std::string> names(linked.begin(), linked.end());
    std::vector<std::string> copies, links;
    copies.reserve(record.copies.size());
    for (const BackupRecord::Copy& copy : record.copies)
      (names.count(copy.name) ? links : copies).push_back(backupDirectory + "\\" + copy.name);
    if (!FlushToDisk(copies, pool, links) || !WriteBackupRecord(backupDirectory, record))
      backupFailure = backupDirectory;
  }
  if (!backupFailure.empty()) LogLine("backup failed, nothing extracted: " + backupFailure);
}
