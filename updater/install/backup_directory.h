// The backup directory "bak" of the installation and its marker. The marker is written when a
// backup has copied every listed file; while it is there the copies are owed to the
// installation: it goes only once the update verified, or once every copy was put back.
#pragma once

#include <string>

// The installation directory's "bak".
std::string BackupDirectoryOf(const std::string& installDirectory);

// True when the backup directory holds a complete backup that is still owed.
bool BackupIsMarked(const std::string& backupDirectory);

// Writes the marker; false when it could not be written.
bool MarkBackupComplete(const std::string& backupDirectory);

// Removes the marker: the copies are no longer owed. False when it is still there.
bool UnmarkBackup(const std::string& backupDirectory);

// True when the path names a symbolic link, junction or other reparse point.
bool IsReparsePoint(const std::string& path);
