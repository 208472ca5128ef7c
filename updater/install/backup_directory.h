// The backup directory "bak" of the installation and its record of what is owed. The record is
// written once a backup has copied every listed file and those copies are on the disk, before the
// first write into the installation; while it is there, the files it names are owed to the
// installation. Every run settles it before anything else (recovery.h), and its removal, once
// the update verified and its data is on the disk, is the update's commit point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class WorkPool;

// The installation directory's "bak".
std::string BackupDirectoryOf(const std::string& installDirectory);

// What an unfinished run owes the installation, in its manifest's order.
struct BackupRecord {
  struct Copy {
    std::string name;  // the listed name; its copy is the backup directory, "\\" and the name
    uint64_t size = 0;
    std::string digest;  // MD5 of the copy, lower case
  };
  struct Added {
    std::string name;
    std::string digest;  // the listed MD5, lower case; "" when the listing holds none
  };
  std::vector<Copy> copies;  // files whose earlier bytes the copies hold
  // Listed files that did not exist: a recovery keeps one that holds its listed bytes and removes
  // any other.
  std::vector<Added> added;
  // Files the run deletes (their copies are in `copies`), with the attributes they had. A file
  // put back where the run deleted it has no installed file left to keep them by, and a copy is
  // a plain file: the record keeps them for it.
  struct Removed {
    std::string name;
    uint32_t attributes = 0;  // read-only, hidden, system and archive, as GetFileAttributes gave
  };
  std::vector<Removed> removed;
};

// The attributes of a removed file that the record keeps and a file put back takes again.
uint32_t KeptAttributes(uint32_t attributes);

enum class RecordState { kNone, kOwed, kDamaged };

// Reads the record of the backup directory into `record` (kOwed). A record that is not whole
// (not of our making, or cut) is kDamaged and tells nothing.
RecordState ReadBackupRecord(const std::string& backupDirectory, BackupRecord* record);

// Writes the record atomically: beside its name, flushed, renamed over it, the directory flushed.
// False when any of it failed; no record is then in place unless one was before.
bool WriteBackupRecord(const std::string& backupDirectory, const BackupRecord& record);

// True when the backup directory holds a record, whole or not.
bool BackupRecordExists(const std::string& backupDirectory);

// Removes the record and flushes the directory: nothing is owed any more. False when it is still
// there.
bool RemoveBackupRecord(const std::string& backupDirectory);

// A listed digest as a record holds it: lower case, or "" when it is no MD5 text.
std::string RecordedDigest(const std::string& listed);

// The size and MD5 of a plain file (not a directory or link), as a record names a copy's. False
// when it cannot be read.
bool ReadFileFacts(const std::string& path, uint64_t* size, std::string* digest);

// True when the path names a symbolic link, junction or other reparse point.
bool IsReparsePoint(const std::string& path);
