#include "tools/release/package_writer.h"

#include <zip.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace release {

namespace {

constexpr int kLevel = 6;
constexpr zip_uint32_t kArchiveAttribute = 0x20;  // FILE_ATTRIBUTE_ARCHIVE

// A libzip source that opens its file only while libzip reads it, so that a package of
// thousands of files never holds more than one open; paths go through std::filesystem, which
// takes any name the system has.
struct FileSource {
  fs::path path;
  uint64_t size = 0;
  time_t mtime = 0;
  std::ifstream in;
  zip_error_t error;
};

zip_int64_t ReadFileSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<FileSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->in.open(source->path, std::ios::binary);
      if (!source->in) {
        zip_error_set(&source->error, ZIP_ER_OPEN, errno);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ:
      source->in.read(static_cast<char*>(data), static_cast<std::streamsize>(length));
      if (source->in.bad()) {
        zip_error_set(&source->error, ZIP_ER_READ, errno);
        return -1;
      }
      return source->in.gcount();
    case ZIP_SOURCE_CLOSE:
      source->in.close();
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = source->size;
      st->mtime = source->mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&source->error);
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

time_t ModificationTime(const fs::path& path) {
  std::error_code error;
  fs::file_time_type t = fs::last_write_time(path, error);
  if (error) return std::time(nullptr);
  return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(t));
}

void Progress(zip_t*, double done, void* state) {
  (*static_cast<const std::function<void(double)>*>(state))(done);
}

// A libzip source for one file of the tree.
zip_source_t* FileSourceFor(zip_t* zip, const PackageFile& file) {
  auto* state = new FileSource;
  state->path = file.path;
  state->size = file.size;
  state->mtime = ModificationTime(file.path);
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function(zip, ReadFileSource, state);
  if (source == nullptr) {
    zip_error_fini(&state->error);
    delete state;
  }
  return source;
}

// libzip takes UTF-8 names on every system (on Windows it opens them through the wide calls).
std::string Utf8Name(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string OpenError(const fs::path& archive, int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = Utf8Name(archive) + ": " + zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string Discard(zip_t* zip, const std::string& what) {
  std::string text = what + ": " + zip_strerror(zip);
  zip_discard(zip);
  return text;
}

// Host MS-DOS with the archive attribute: the files are installed writable, whatever mode they
// have in the release tree, so that the next update can replace them.
bool SetEntry(zip_t* zip, zip_int64_t index, zip_int32_t method) {
  return zip_set_file_compression(zip, index, method, method == ZIP_CM_DEFLATE ? kLevel : 0) == 0 &&
         zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_DOS, kArchiveAttribute) == 0;
}

}  // namespace

std::string WritePackage(const fs::path& archive, const std::vector<PackageFile>& files,
                         const std::function<void(double)>& progress) {
  int code = 0;
  zip_t* zip = zip_open(Utf8Name(archive).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr) return OpenError(archive, code);
  for (const PackageFile& file : files) {
    zip_source_t* source = FileSourceFor(zip, file);
    if (source == nullptr) return Discard(zip, file.entryName);
    // The names are the code page's bytes, stored as they are: the updater reads them so.
    zip_int64_t index = zip_file_add(zip, file.entryName.c_str(), source, ZIP_FL_ENC_RAW);
    if (index < 0) {
      zip_source_free(source);
      return Discard(zip, file.entryName);
    }
    if (!SetEntry(zip, index, ZIP_CM_DEFLATE)) return Discard(zip, file.entryName);
  }
  if (progress) {
    zip_register_progress_callback_with_state(zip, 0.01, Progress, nullptr,
                                              const_cast<std::function<void(double)>*>(&progress));
  }
  if (zip_close(zip) != 0) return Discard(zip, Utf8Name(archive));

  // Every file was deflated once; those that deflating did not make smaller are stored
  // instead, and the archive is written again with the other entries copied as they are.
  zip = zip_open(Utf8Name(archive).c_str(), 0, &code);
  if (zip == nullptr) return OpenError(archive, code);
  bool restored = false;
  for (size_t i = 0; i < files.size(); ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip, i, 0, &st) != 0) return Discard(zip, files[i].entryName);
    if (st.size == 0 || st.comp_size < st.size) continue;
    zip_source_t* source = FileSourceFor(zip, files[i]);
    if (source == nullptr) return Discard(zip, files[i].entryName);
    if (zip_file_replace(zip, i, source, ZIP_FL_ENC_RAW) != 0) {
      zip_source_free(source);
      return Discard(zip, files[i].entryName);
    }
    if (!SetEntry(zip, i, ZIP_CM_STORE)) return Discard(zip, files[i].entryName);
    restored = true;
  }
  if (!restored) {
    zip_discard(zip);
    return "";
  }
  if (zip_close(zip) != 0) return Discard(zip, Utf8Name(archive));
  return "";
}

}  // namespace release
