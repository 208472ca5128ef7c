// An archive opened for reading and closed on every path out of its scope, an exception's
// included, so that the file is never left open and locked; and the one way both archives of an
// update are unpacked.
#pragma once

#include "updater/zip/archive_reader.h"

class OpenedArchive {
 public:
  OpenedArchive(const char* path, const char* password) : handle_(OpenArchive(path, password)) {}
  ~OpenedArchive() { CloseArchive(handle_); }
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;
  ArchiveHandle* get() const { return handle_; }
  ArchiveHandle* release() {
    ArchiveHandle* handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  ArchiveHandle* handle_;
};

// Extracts every entry of the archive, in order, each under the name its record gives, under
// the archive's base directory. No result steers anything: an entry that fails is skipped.
inline void ExtractEveryEntry(ArchiveHandle* archive) {
  ArchiveEntry all = {};
  GetArchiveEntry(archive, -1, &all);
  for (LONG i = 0; i < all.index; ++i) {
    ArchiveEntry entry = {};
    GetArchiveEntry(archive, i, &entry);
    ExtractArchiveEntry(archive, i, entry.name);
  }
}
