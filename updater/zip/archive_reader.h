// Reading ZIP archives (the update package, the agent archive) and extracting their entries
// under a base directory. Classic structures only: no Zip64, no spanned archives, methods 0
// and 8, traditional PKWARE encryption.
#pragma once

#include <cstddef>
#include <functional>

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

// Reads entry `index`'s data as extraction does (decryption, inflate, CRC-32) and hands it to
// `consume` block by block, writing nothing. A directory entry gives no data. The code is the
// one ExtractArchiveEntry would give for a reading failure, or 0.
DWORD ReadArchiveEntry(ArchiveHandle* handle, LONG index,
                       const std::function<void(const void* data, size_t size)>& consume);

// True when both handles read the same file (one volume, one file index), so that what one of
// them read is what the other reads.
bool SameArchiveFile(ArchiveHandle* a, ArchiveHandle* b);
