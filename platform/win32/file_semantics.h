// Shared by the file calls and the C-runtime streams of the stand-in: attributes, read-only
// checks, share modes and the one routine that opens a file with Windows semantics.
#pragma once

#include <string>
#include <sys/stat.h>

#include "platform/win32/types.h"

namespace win32_standin {

// Attributes of the entry a host path names, from lstat (symbolic links are reparse points).
// INVALID_FILE_ATTRIBUTES with the last error set when there is no entry.
DWORD AttributesOf(const std::string& host);
DWORD AttributesFromStat(const std::string& host, const struct stat& st, bool isLink);

// Windows decides what runs by the name: a file named ".exe" can be started.
bool EndsWithExe(const std::string& host);

// Stores the hidden, system, archive (and directory read-only) bits.
void StoreAttributeBits(const std::string& host, DWORD bits);

// Read-only is the owner-write bit for files; for directories it is kept with the other
// attribute bits.
bool IsReadOnly(const std::string& host, const struct stat& st);

// Error for a path that does not exist: ERROR_PATH_NOT_FOUND when its directory is missing too.
DWORD MissingError(const std::string& host);

// Whether another open handle on the file refuses sharing for deletion (rename or delete).
bool DeleteDeniedByOthers(const std::string& host);

struct OpenRequest {
  DWORD access = 0;
  DWORD share = 0;
  DWORD disposition = 0;
  DWORD flagsAndAttributes = 0;
  bool append = false;
};

struct OpenResult {
  int fd = -1;
  DWORD error = 0;  // when fd < 0
  bool existed = false;
};

OpenResult OpenHostFile(const std::string& host, const OpenRequest& request);

bool WantsRead(DWORD access);
bool WantsWrite(DWORD access);

// FILETIME <-> timespec.
FILETIME FileTimeFromTimespec(const struct timespec& ts);
struct timespec TimespecFromFileTime(const FILETIME& ft);

}  // namespace win32_standin
