#include "platform/uikit/resources.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/uikit/uikit.h"
#include "platform/win32.h"

namespace uikit {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The archive kept in memory when it was set with caching on.
std::mutex cacheLock;
std::string cachedPath;
std::string cachedArchive;

}  // namespace

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  if (last == '\\' || last == '/') return dir + name;
  return dir + "\\" + name;
}

bool ReadWholeFile(const std::string& path, std::string& data) {
  std::unique_ptr<FILE, FileCloser> f(_fsopen(path.c_str(), "rb", _SH_DENYNO));
  if (!f) return false;
  data.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) data.append(buffer, n);
  return !std::ferror(f.get());
}

bool ReadZipEntry(const std::string& archive, const std::string& name, std::string& data,
                  std::string& error) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &zerr);
  if (!source) {
    error = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return false;
  }
  std::unique_ptr<zip_t, ZipCloser> za(zip_open_from_source(source, ZIP_RDONLY, &zerr));
  if (!za) {
    error = std::string("not a readable archive: ") + zip_error_strerror(&zerr);
    zip_source_free(source);
    zip_error_fini(&zerr);
    return false;
  }
  zip_error_fini(&zerr);
  zip_int64_t index = zip_name_locate(za.get(), name.c_str(), 0);
  if (index < 0) index = zip_name_locate(za.get(), name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) {
    error = "no entry " + name + " in the archive";
    return false;
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(za.get(), index, 0));
  if (!entry) {
    error = std::string("cannot open entry ") + name + ": " + zip_strerror(za.get());
    return false;
  }
  data.clear();
  char buffer[65536];
  zip_int64_t n;
  while ((n = zip_fread(entry.get(), buffer, sizeof buffer)) > 0)
    data.append(buffer, static_cast<size_t>(n));
  if (n < 0) {
    error = "cannot read entry " + name;
    return false;
  }
  return true;
}

bool ReadResource(const std::string& name, std::string& data, std::string& error) {
  std::string dir = CPaintManagerUI::GetResourcePath().Str();
  std::string zipName = CPaintManagerUI::GetResourceZip().Str();
  if (zipName.empty()) {
    std::string path = JoinPath(dir, name);
    if (!ReadWholeFile(path, data)) {
      error = "cannot read " + path;
      return false;
    }
    return true;
  }
  std::string path = JoinPath(dir, zipName);
  std::string archive;
  {
    std::lock_guard<std::mutex> lock(cacheLock);
    if (CPaintManagerUI::IsResourceZipCached() && cachedPath == path) archive = cachedArchive;
  }
  if (archive.empty()) {
    if (!ReadWholeFile(path, archive)) {
      error = "cannot read the resource archive " + path;
      return false;
    }
    if (CPaintManagerUI::IsResourceZipCached()) {
      std::lock_guard<std::mutex> lock(cacheLock);
      cachedPath = path;
      cachedArchive = archive;
    }
  }
  return ReadZipEntry(archive, name, data, error);
}

}  // namespace uikit
