// An archive opened for reading and closed on every path out of its scope, an exception's
// included, so that the file is never left open and locked.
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
