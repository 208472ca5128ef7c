#include "updater/install/backup_directory.h"

#include "platform/win32.h"
#include "updater/util/scoped_handle.h"

namespace {

// No manifest names a file of this name: the name of the marker cannot meet a copy.
constexpr char kMarkerName[] = "\\~backup-complete";

}  // namespace

std::string BackupDirectoryOf(const std::string& installDirectory) {
  return installDirectory + "\\bak";
}

bool BackupIsMarked(const std::string& backupDirectory) {
  DWORD a = GetFileAttributesA((backupDirectory + kMarkerName).c_str());
  return a != INVALID_FILE_ATTRIBUTES &&
         !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool MarkBackupComplete(const std::string& backupDirectory) {
  ScopedHandle marker(CreateFileA((backupDirectory + kMarkerName).c_str(), GENERIC_WRITE, 0,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return marker.Valid();
}

bool UnmarkBackup(const std::string& backupDirectory) {
  const std::string marker = backupDirectory + kMarkerName;
  if (GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  SetFileAttributesA(marker.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(marker.c_str()) != FALSE;
}

bool IsReparsePoint(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}
