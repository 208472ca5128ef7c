#include "tools/release/package_writer.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "updater/util/work_pool.h"

namespace fs = std::filesystem;

namespace release {

namespace {

constexpr int kLevel = 6;
// libzip's own deflate settings, so that a package is the same bytes whoever deflated it.
constexpr int kWindowBits = -MAX_WBITS;
constexpr int kMemLevel = 9;
constexpr zip_uint32_t kArchiveAttribute = 0x20;  // FILE_ATTRIBUTE_ARCHIVE
constexpr size_t kChunk = 256 * 1024;
constexpr double kDeflating = 0.9;  // the share of the progress reports while deflating
// The deflated bytes held in memory at once, all workers together; what would go beyond goes to
// the workers' spill files. Bounded for the 32-bit program's address space.
constexpr uint64_t kHeldAtOnce = 64ull << 20;
// A larger file is deflated into a spill file: no large block of the address space at once.
constexpr uint64_t kHeldEntry = 8ull << 20;

// One spill file per worker, next to the package, appended to only by its worker and read back
// once every file is deflated; removed with the writer.
class SpillFiles {
 public:
  SpillFiles(const fs::path& archive, unsigned workers) : streams_(workers) {
    // Built as paths, not narrow strings: on Windows the name may hold any character.
    for (unsigned w = 0; w < workers; ++w) {
      fs::path name = archive.filename();
      name += ".spill" + std::to_string(w);
      paths_.push_back(archive.parent_path() / name);
    }
  }
  ~SpillFiles() {
    for (size_t w = 0; w < streams_.size(); ++w) {
      if (!streams_[w]) continue;
      streams_[w]->close();
      std::error_code ignored;
      fs::remove(paths_[w], ignored);
    }
  }
  SpillFiles(const SpillFiles&) = delete;
  SpillFiles& operator=(const SpillFiles&) = delete;

  // The worker's file, opened on first use; null when it cannot be made.
  std::ofstream* For(unsigned worker) {
    if (!streams_[worker]) {
      streams_[worker] =
          std::make_unique<std::ofstream>(paths_[worker], std::ios::binary | std::ios::trunc);
      if (!*streams_[worker]) return nullptr;
    }
    return streams_[worker].get();
  }
  // Makes everything written readable through Path; false when a write failed.
  bool Flush() {
    bool good = true;
    for (auto& s : streams_) {
      if (s && !s->flush()) good = false;
    }
    return good;
  }
  const fs::path& Path(unsigned worker) const { return paths_[worker]; }

 private:
  std::vector<fs::path> paths_;
  std::vector<std::unique_ptr<std::ofstream>> streams_;
};

// One file deflated: its bytes in memory or at an offset of a worker's spill file.
struct Deflated {
  uint64_t size = 0;  // the bytes read from the file
  uint64_t compressedSize = 0;
  uint32_t crc = 0;
  std::vector<unsigned char> memory;
  uint64_t reserved = 0;  // what `memory` counts against kHeldAtOnce
  int spill = -1;         // the worker whose spill file holds the bytes, or -1
  uint64_t spillOffset = 0;
  std::string error;

  void Release(std::atomic<uint64_t>& held) {
    held -= reserved;
    reserved = 0;
    std::vector<unsigned char>().swap(memory);
  }
};

bool Reserve(std::atomic<uint64_t>& held, uint64_t bytes) {
  uint64_t now = held.load();
  while (now + bytes <= kHeldAtOnce) {
    if (held.compare_exchange_weak(now, now + bytes)) return true;
  }
  return false;
}

struct DeflateStream {
  z_stream z{};
  bool open = false;
  DeflateStream() {
    open = deflateInit2(&z, kLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~DeflateStream() {
    if (open) deflateEnd(&z);
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
};

std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::generic_category().message(errno);
}

// The raw deflate stream of the file, read in chunks, with its CRC-32.
Deflated DeflateFile(const PackageFile& file, SpillFiles& spills, unsigned worker,
                     std::atomic<uint64_t>& held) {
  Deflated d;
  std::ifstream in(file.path, std::ios::binary);
  if (!in) {
    d.error = SystemError("cannot be opened");
    return d;
  }
  DeflateStream stream;
  if (!stream.open) {
    d.error = "deflate cannot start";
    return d;
  }
  const uint64_t bound = file.size + file.size / 1000 + 64;  // above deflate's worst case
  std::ofstream* spill = nullptr;
  if (bound <= kHeldEntry && Reserve(held, bound)) {
    d.reserved = bound;
    d.memory.reserve(static_cast<size_t>(bound));
  } else {
    spill = spills.For(worker);
    if (spill == nullptr) {
      d.error = SystemError("no spill file for the deflated bytes");
      return d;
    }
    d.spill = static_cast<int>(worker);
    d.spillOffset = static_cast<uint64_t>(spill->tellp());
  }
  std::vector<unsigned char> input(kChunk), output(kChunk);
  z_stream& z = stream.z;
  int flush = Z_NO_FLUSH;
  do {
    in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(kChunk));
    if (in.bad()) {
      d.error = SystemError("read error");
      return d;
    }
    const size_t got = static_cast<size_t>(in.gcount());
    d.crc = static_cast<uint32_t>(crc32_z(d.crc, input.data(), got));
    d.size += got;
    flush = in.eof() ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(got);
    do {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(kChunk);
      if (deflate(&z, flush) == Z_STREAM_ERROR) {
        d.error = "deflate failed";
        return d;
      }
      const size_t have = kChunk - z.avail_out;
      d.compressedSize += have;
      if (spill == nullptr) {
        d.memory.insert(d.memory.end(), output.begin(), output.begin() + have);
      } else if (!spill->write(reinterpret_cast<const char*>(output.data()),
                               static_cast<std::streamsize>(have))) {
        d.error = SystemError("cannot write the spill file");
        return d;
      }
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  return d;
}

// A libzip source for one entry: the file's deflated bytes from memory or a spill file, or the
// file itself to be stored. It opens a file only while libzip reads it, so that a package of
// thousands of files never holds more than one open; paths go through std::filesystem, which
// takes any name the system has.
struct EntrySource {
  fs::path path;  // the file, or the spill file holding its deflated bytes
  uint64_t size = 0;
  time_t mtime = 0;
  const Deflated* deflated = nullptr;  // null: the file is stored
  std::ifstream in;
  uint64_t left = 0;  // deflated bytes still to hand over
  size_t at = 0;      // the next of them in memory
  zip_error_t error;
};

zip_int64_t ReadEntrySource(void* state, void* data, zip_uint64_t length,
                            zip_source_cmd_t command) {
  auto* source = static_cast<EntrySource*>(state);
  const Deflated* d = source->deflated;
  switch (command) {
    case ZIP_SOURCE_OPEN:
      if (d != nullptr) {
        source->left = d->compressedSize;
        source->at = 0;
        if (d->spill < 0) return 0;
      }
      source->in.open(source->path, std::ios::binary);
      if (source->in && d != nullptr) source->in.seekg(static_cast<std::streamoff>(d->spillOffset));
      if (!source->in) {
        zip_error_set(&source->error, ZIP_ER_OPEN, errno);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ:
      if (d != nullptr) {
        length = std::min<zip_uint64_t>(length, source->left);
        source->left -= length;
        if (d->spill < 0) {
          std::memcpy(data, d->memory.data() + source->at, static_cast<size_t>(length));
          source->at += static_cast<size_t>(length);
          return static_cast<zip_int64_t>(length);
        }
      }
      source->in.read(static_cast<char*>(data), static_cast<std::streamsize>(length));
      if (source->in.bad() ||
          (d != nullptr && source->in.gcount() != static_cast<std::streamsize>(length))) {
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
      if (d != nullptr) {
        // Already deflated: libzip copies the bytes as they are.
        st->comp_method = ZIP_CM_DEFLATE;
        st->comp_size = d->compressedSize;
        st->crc = d->crc;
        st->valid |= ZIP_STAT_COMP_METHOD | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
      }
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
  (*static_cast<std::function<void(double)>*>(state))(done);
}

// The entry's source: `deflated` holds its deflated bytes, or is null for the file stored.
zip_source_t* EntrySourceFor(zip_t* zip, const PackageFile& file, const Deflated* deflated,
                             const SpillFiles& spills) {
  auto* state = new EntrySource;
  state->deflated = deflated;
  state->path = deflated != nullptr && deflated->spill >= 0
                    ? spills.Path(static_cast<unsigned>(deflated->spill))
                    : file.path;
  state->size = deflated != nullptr ? deflated->size : file.size;
  state->mtime = ModificationTime(file.path);
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function(zip, ReadEntrySource, state);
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
  const WorkPool pool;
  SpillFiles spills(archive, pool.Workers());
  std::vector<Deflated> deflated(files.size());
  std::atomic<uint64_t> held{0};
  uint64_t total = 1, done = 0;
  for (const PackageFile& file : files) total += file.size;

  int code = 0;
  zip_t* zip = zip_open(Utf8Name(archive).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr) return OpenError(archive, code);
  std::string failure;
  // Every file is deflated on the workers; here, in list order, each becomes its entry: its
  // deflated bytes as they are, or the file itself stored when deflating did not make it
  // smaller. An empty file stays deflated.
  pool.Run(
      files.size(),
      [&](size_t i, unsigned worker) {
        try {
          deflated[i] = DeflateFile(files[i], spills, worker, held);
        } catch (const std::bad_alloc&) {
          deflated[i].error = "out of memory";
        }
      },
      [&](size_t i) {
        const PackageFile& file = files[i];
        Deflated& d = deflated[i];
        if (!d.error.empty()) {
          zip_discard(zip);
          failure = file.entryName + ": " + d.error;
          return false;
        }
        const bool store = d.size != 0 && d.compressedSize >= d.size;
        if (store) d.Release(held);
        zip_source_t* source = EntrySourceFor(zip, file, store ? nullptr : &d, spills);
        if (source == nullptr) {
          failure = Discard(zip, file.entryName);
          zip = nullptr;
          return false;
        }
        // The names are the code page's bytes, stored as they are: the updater reads them so.
        zip_int64_t index = zip_file_add(zip, file.entryName.c_str(), source, ZIP_FL_ENC_RAW);
        if (index < 0) {
          zip_source_free(source);
          failure = Discard(zip, file.entryName);
          zip = nullptr;
          return false;
        }
        if (!SetEntry(zip, index, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE)) {
          failure = Discard(zip, file.entryName);
          zip = nullptr;
          return false;
        }
        done += file.size;
        if (progress) progress(kDeflating * static_cast<double>(done) / static_cast<double>(total));
        return true;
      });
  if (!failure.empty()) return failure;
  if (!spills.Flush()) {
    zip_discard(zip);
    return Utf8Name(archive) + ": " + SystemError("cannot write the spill files");
  }
  // Deflating is most of the work; the rest of the way is writing.
  std::function<void(double)> writing = [&](double part) {
    progress(kDeflating + (1 - kDeflating) * part);
  };
  if (progress) zip_register_progress_callback_with_state(zip, 0.01, Progress, nullptr, &writing);
  if (zip_close(zip) != 0) return Discard(zip, Utf8Name(archive));
  return "";
}

}  // namespace release
