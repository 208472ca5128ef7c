#include "updater/install/disk_barrier.h"

#include <atomic>
#include <set>

#include "platform/win32.h"
#include "updater/util/work_pool.h"

namespace {

// Flushes one file's data (a missing file is skipped). Flushing needs a handle that may write,
// which a read-only file refuses: its attribute is lifted for the flush and put back. False only
// when the disk refused the flush: a file another program keeps from being opened is left to the
// system's own write-back.
bool FlushFileToDisk(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return true;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, kShare, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool readOnly = file == INVALID_HANDLE_VALUE && (a & FILE_ATTRIBUTE_READONLY);
  if (readOnly && SetFileAttributesA(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY)) {
    file = CreateFileA(path.c_str(), GENERIC_WRITE, kShare, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  const bool flushed = file == INVALID_HANDLE_VALUE || FlushFileBuffers(file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (readOnly) SetFileAttributesA(path.c_str(), a);
  return flushed;
}

// Every directory on the way to the path, below the drive: a directory created by the step is a
// name in its parent, durable only once the parent is flushed. A name may be separated either
// way.
void AddDirectoriesOf(const std::string& path, std::set<std::string>& directories) {
  size_t end = path.find_last_of("\\/");
  while (end != std::string::npos && end > 0) {
    const std::string directory = path.substr(0, end);
    end = directory.find_last_of("\\/");
    if (end == std::string::npos) break;               // the drive itself
    if (!directories.insert(directory).second) break;  // and so its parents, already
  }
}

void FlushDirectories(const std::vector<std::string>& files, const std::vector<std::string>& names,
                      const WorkPool& pool) {
  std::set<std::string> directories;
  for (const std::string& file : files) AddDirectoriesOf(file, directories);
  for (const std::string& name : names) AddDirectoriesOf(name, directories);
  std::vector<std::string> list(directories.begin(), directories.end());
  pool.Run(
      list.size(), [&](size_t item, unsigned) { FlushDirectory(list[item]); },
      [](size_t) { return true; });
}

}  // namespace

bool FlushDirectory(const std::string& directory) {
  HANDLE handle = CreateFileA(directory.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  // A system that keeps names in its journal refuses a directory handle's flush as access denied.
  bool flushed = FlushFileBuffers(handle) || GetLastError() == ERROR_ACCESS_DENIED ||
                 GetLastError() == ERROR_INVALID_HANDLE || GetLastError() == ERROR_INVALID_FUNCTION;
  CloseHandle(handle);
  return flushed;
}

bool FlushToDisk(const std::vector<std::string>& files, const WorkPool& pool,
                 const std::vector<std::string>& names) {
  std::atomic<bool> ok{true};
  pool.Run(
      files.size(),
      [&](size_t item, unsigned) {
        if (!FlushFileToDisk(files[item])) ok = false;
      },
      [](size_t) { return true; });
  FlushDirectories(files, names, pool);
  return ok;
}
