#include "updater/install/recovery.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/win32.h"
#include "updater/install/backup_directory.h"
#include "updater/install/disk_barrier.h"
#include "updater/install/target_key.h"
#include "updater/log/daily_log.h"
#include "updater/util/file_helpers.h"
#include "updater/util/md5.h"
#include "updater/util/work_pool.h"
#include "updater/util/temporary_name.h"

namespace {

bool MatchesCopy(const std::string& path, const BackupRecord::Copy& copy) {
  uint64_t size = 0;
  std::string digest;
  return ReadFileFacts(path, &size, &digest) && size == copy.size && digest == copy.digest;
}

// Moves the copy over the installed file in one step. Where the installed file cannot be replaced
// (a running program's image refuses it, but may be renamed), it is renamed aside under the
// reserved suffix first and the copy moved into the freed name; where the copy cannot be moved, it
// is copied in beside and moved over. The installed file is never truncated, and a read-only one
// stays read-only. A file put back where none is (one the run deleted) takes `recorded`, the
// attributes its record kept, unless that is INVALID_FILE_ATTRIBUTES.
bool PutBack(const std::string& copy, const std::string& installed, DWORD recorded) {
  DWORD a = GetFileAttributesA(installed.c_str());
  const bool exists = a != INVALID_FILE_ATTRIBUTES;
  bool readOnly = exists && (a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY);
  if (readOnly) SetFileAttributesA(installed.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  bool restored = MoveFileExA(copy.c_str(), installed.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  if (!restored && exists && GetLastError() == ERROR_ACCESS_DENIED) {
    const std::string aside = installed + kTemporarySuffix;
    SetFileAttributesA(aside.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(aside.c_str());
    if (MoveFileExA(installed.c_str(), aside.c_str(), 0)) {
      restored = MoveFileExA(copy.c_str(), installed.c_str(), 0) != FALSE;
      if (!restored) {
        MoveFileExA(aside.c_str(), installed.c_str(), 0);
      } else if (!DeleteFileA(aside.c_str())) {
        // A running image stays until it ends; the next extraction beside it removes it.
      }
    }
  }
  if (!restored) restored = ReplaceWithCopy(copy, installed) == 0;
  if (readOnly) SetFileAttributesA(installed.c_str(), a);
  if (restored && !exists && recorded != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesA(installed.c_str(), recorded != 0 ? recorded : FILE_ATTRIBUTE_NORMAL);
  return restored;
}

// Settles a file the unfinished run added: one that holds the bytes its run listed may stay, any
// other (cut short, or bytes no manifest vouched for) is removed. False when it could not be.
bool RemoveAdded(const std::string& installed, const std::string& digest) {
  DWORD a = GetFileAttributesA(installed.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return true;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return true;  // not a file of the run
  if (!digest.empty() && FileContentMd5(installed.c_str()) == digest) return true;
  if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(installed.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(installed.c_str()) != FALSE;
}

}  // namespace

Settlement SettleOwedFiles(const std::string& installDirectory, const std::string& backupDirectory,
                           const WorkPool& pool) {
  Settlement result;
  // A "bak" that is a link holds nothing of ours.
  if (IsReparsePoint(backupDirectory)) return result;
  BackupRecord record;
  RecordState state = ReadBackupRecord(backupDirectory, &record);
  if (state == RecordState::kNone) return result;
  if (state == RecordState::kDamaged) {
    LogLine("backup record not whole, not trusted: " + backupDirectory);
    RemoveBackupRecord(backupDirectory);
    return result;
  }

  // One item per file reached: names that differ in case only are settled in record order.
  struct Item {
    std::vector<const BackupRecord::Copy*> copies;
    std::vector<const BackupRecord::Added*> added;
  };
  std::vector<Item> items;
  std::unordered_map<std::string, size_t> itemOfKey;
  auto itemOf = [&](const std::string& name) -> Item& {
    auto [found, added] = itemOfKey.emplace(TargetKey(name), items.size());
    if (added) items.emplace_back();
    return items[found->second];
  };
  for (const BackupRecord::Copy& copy : record.copies) itemOf(copy.name).copies.push_back(&copy);
  for (const BackupRecord::Added& added : record.added) itemOf(added.name).added.push_back(&added);
  std::unordered_map<std::string, DWORD> removedAttributes;
  for (const BackupRecord::Removed& removed : record.removed)
    removedAttributes.emplace(TargetKey(removed.name), removed.attributes);

  std::vector<std::string> failed(items.size());
  std::vector<std::vector<const std::string*>> putBack(items.size());
  std::vector<std::vector<const std::string*>> usedUp(items.size());  // already in place
  std::vector<std::string> untrusted(items.size());
  pool.Run(
      items.size(),
      [&](size_t i, unsigned) {
        const Item& item = items[i];
        for (const BackupRecord::Copy* copy : item.copies) {
          const std::string installed = installDirectory + "\\" + copy->name;
          const std::string backup = backupDirectory + "\\" + copy->name;
          // A link anywhere on the way into the installation would take the copy outside it:
          // nothing is put back there, and the debt stays.
          if (HasLinkBelow(installDirectory, copy->name)) {
            if (failed[i].empty()) failed[i] = installed;
            continue;
          }
          // A link in bak is no copy the run made, and is never read through.
          const bool whole =
              !HasLinkBelow(backupDirectory, copy->name) && MatchesCopy(backup, *copy);
          if (whole && MatchesCopy(installed, *copy)) {
            // The installed file holds the copy's bytes already (a package refused before any
            // byte of it was written, the running updater.exe among them): the copy is used up.
            DeleteFileA(backup.c_str());
            usedUp[i].push_back(&copy->name);
          } else if (whole) {
            CreateDirectoryTree(ParentPath(installed));
            const auto removed = removedAttributes.find(TargetKey(copy->name));
            if (PutBack(backup, installed,
                        removed == removedAttributes.end() ? INVALID_FILE_ATTRIBUTES
                                                           : removed->second)) {
              putBack[i].push_back(&copy->name);
            } else if (failed[i].empty()) {
              failed[i] = installed;
            }
          } else if (!MatchesCopy(installed, *copy) && untrusted[i].empty()) {
            // Put back by an earlier settlement, or a copy that is not the run's.
            untrusted[i] = installed;
          }
        }
        // A file that had a copy existed before; only a file without one was added.
        if (item.copies.empty()) {
          for (const BackupRecord::Added* added : item.added) {
            const std::string installed = installDirectory + "\\" + added->name;
            const bool removed = !HasLinkBelow(installDirectory, added->name) &&
                                 RemoveAdded(installed, added->digest);
            if (!removed && failed[i].empty()) failed[i] = installed;
          }
        }
      },
      [](size_t) { return true; });

  std::vector<std::string> touched;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!untrusted[i].empty())
      LogLine("backup copy does not match its record, kept: " + untrusted[i]);
    if (result.notRestored.empty() && !failed[i].empty()) result.notRestored = failed[i];
    for (const std::string* name : putBack[i]) {
      result.restored.push_back(*name);
      touched.push_back(installDirectory + "\\" + *name);
    }
    // Nothing of a file that held its copy's bytes was written: there is nothing to flush.
    for (const std::string* name : usedUp[i]) result.restored.push_back(*name);
    for (const BackupRecord::Added* added : items[i].added)
      touched.push_back(installDirectory + "\\" + added->name);
  }
  // The names put back are on the disk before the record that owes them goes.
  FlushToDisk(touched, pool);
  if (result.notRestored.empty()) RemoveBackupRecord(backupDirectory);
  return result;
}
