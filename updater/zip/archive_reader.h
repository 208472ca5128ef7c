// Reading ZIP archives (the update package, the agent archive) and extracting their entries
// under a base directory. Classic structures only: no Zip64, no spanned archives, methods 0
// and 8, traditional PKWARE encryption.
#pragma once

#include "platform/win32.h"

// Result codes of every operation except OpenArchive.
constexpr DWORD kArchiveOk = 0;
constexpr DWORD kArchiveCreateFailed = 0x200;    // the target file cannot be created
constexpr DWORD kArchiveWriteFailed = 0x400;     // writing to the target file failed
constexpr DWORD kArchiveBadLocalHeader = 0x700;  // local header missing, inconsistent, bad method
constexpr DWORD kArchiveBadExtraField = 0x800;   // local extra field unreadable
constexpr DWORD kArchiveBadPassword = 0x1000;    // decrypted check byte does not match
constexpr DWORD kArchiveBadIndex = 0x10000;      // null handle or index out of range
constexpr DWORD kArchiveNotReader = 0x80000;     // the handle is not a reader handle
constexpr DWORD kArchiveDataFailed = 0x5000000;  // reading, inflating or checking the data failed

constexpr DWORD kArchiveReaderKind = 1;

struct ArchiveReader;

// What OpenArchive gives the caller; only a handle of kind 1 is accepted.
struct ArchiveHandle {
  DWORD kind;
  ArchiveReader* reader;
};

// The entry information callers see.
struct ArchiveEntry {
  LONG index;           // position in central directory order; for index -1, the number of entries
  char name[MAX_PATH];  // sanitised entry name, NUL-terminated
  DWORD attributes;     // Win32 FILE_ATTRIBUTE_* flags
  FILETIME accessTime;  // UTC
  FILETIME createTime;  // UTC
  FILETIME writeTime;   // UTC
  DWORD compressedSize;
  DWORD uncompressedSize;
};

// Null when the archive cannot be opened. The password may be null.
ArchiveHandle* OpenArchive(const char* path, const char* password);
DWORD SetArchiveBaseDir(ArchiveHandle* handle, const char* dir);
DWORD GetArchiveEntry(ArchiveHandle* handle, LONG index, ArchiveEntry* entry);
DWORD ExtractArchiveEntry(ArchiveHandle* handle, LONG index, const char* targetName);
// As ExtractArchiveEntry, for a target whose present bytes the caller keeps a copy of: an
// existing plain file is overwritten where it lies, not written beside and swapped in. An entry
// that fails part-way then leaves the target damaged, for the caller to restore from its copy.
DWORD ExtractArchiveEntryInPlace(ArchiveHandle* handle, LONG index, const char* targetName);
DWORD CloseArchive(ArchiveHandle* handle);
