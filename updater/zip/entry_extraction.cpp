// Reading an entry's data (decryption, inflate, CRC-32) and writing it out under the base
// directory.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "updater/zip/archive_state.h"
#include "updater/zip/crc32.h"
#include "updater/zip/device_names.h"
#include "updater/zip/entry_name.h"
#include "updater/util/temporary_name.h"

namespace {

constexpr int kEncryptionHeaderSize = 12;
constexpr uint16_t kEncryptedFlag = 0x0001;
constexpr uint16_t kDataDescriptorFlag = 0x0008;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsAbsolute(const std::string& path) {
  return (!path.empty() && IsSeparator(path[0])) || (path.size() > 1 && path[1] == ':');
}

bool IsZero(const FILETIME& t) {
  return t.dwLowDateTime == 0 && t.dwHighDateTime == 0;
}

// A component made only of dots and blanks with at least two dots names a parent directory
// (the system drops trailing dots and blanks), so a relative target holding one could leave
// the base directory.
bool NamesParent(const std::string& text, UINT codePage) {
  std::vector<size_t> separators = SeparatorPositions(text, codePage);
  separators.push_back(text.size());
  size_t start = 0;
  for (size_t end : separators) {
    size_t dots = 0;
    bool onlyDots = end > start;
    for (size_t i = start; i < end; ++i) {
      if (text[i] == '.') {
        ++dots;
      } else if (text[i] != ' ') {
        onlyDots = false;
      }
    }
    if (onlyDots && dots >= 2) return true;
    start = end + 1;
  }
  return false;
}

// Creates a missing directory level; returns false when the level must not be used: it is
// longer than a path field holds, or, below the base, it is an existing link.
bool MakeLevel(const std::string& path, bool underBase) {
  if (path.size() > kMaxPathText) return false;
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    CreateDirectoryA(path.c_str(), nullptr);  // a failure shows up when the file is created
    return true;
  }
  return !(underBase && (a & FILE_ATTRIBUTE_REPARSE_POINT));
}

// Creates the chain of directories of `text`, under `base` (ending in a separator) when one
// is given. Only the last level of the base itself is made. Returns false when a level was
// refused; other failures to create are left to show up later.
bool CreateDirectoryChain(const char* base, const std::string& text, UINT codePage) {
  std::string prefix;
  if (base) {
    prefix = base;
    std::string self = prefix.substr(0, prefix.size() - 1);
    if (!self.empty() && GetFileAttributesA(self.c_str()) == INVALID_FILE_ATTRIBUTES)
      CreateDirectoryA(self.c_str(), nullptr);
  }
  if (text.empty()) return true;
  // Every level ends just before a separator that is not the first byte; the whole text is
  // the last level.
  for (size_t i : SeparatorPositions(text, codePage)) {
    if (i > 0 && !MakeLevel(prefix + text.substr(0, i), base != nullptr)) return false;
  }
  return MakeLevel(prefix + text, base != nullptr);
}

// A name beside the target for its data until the entry is complete: the target's name with
// the reserved suffix, or, where that would not fit a path, a short name unique in this process.
// No manifest lists a name with the suffix, so the name meets no file of an update.
std::string TemporaryName(const std::string& directoryPath, const std::string& file) {
  std::string name = directoryPath + file + kTemporarySuffix;
  if (name.size() <= kMaxPathText) return name;
  static std::atomic<unsigned> counter{0};
  name = directoryPath + "~" + std::to_string(counter++) + kTemporarySuffix;
  return name.size() <= kMaxPathText ? name : std::string();
}

// Creates the temporary file new: whatever lies under its name (a leftover of a killed run, a
// link) goes first, and the file is then created only if nothing took the name meanwhile, so its
// data never lands in a file that is not ours.
HANDLE CreateTemporary(const std::string& temporary, DWORD attributes) {
  DWORD a = GetFileAttributesA(temporary.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) {
    if (a & FILE_ATTRIBUTE_DIRECTORY) return INVALID_HANDLE_VALUE;
    if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileA(temporary.c_str())) return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
}

EntryStatus FillInput(CentralDirectory& dir, EntryReadState& s) {
  size_t chunk = std::min<size_t>(kArchiveBlockSize, s.compressedLeft);
  if (!ReadAt(dir, s.dataPosition, s.input, chunk)) return EntryStatus::kReadError;
  s.dataPosition += chunk;
  s.compressedLeft -= static_cast<uint32_t>(chunk);
  s.inputPos = 0;
  s.inputEnd = chunk;
  if (s.encrypted) s.cipher.Decrypt(s.input, chunk);
  return EntryStatus::kOk;
}

}  // namespace

EntryStatus OpenEntryForReading(CentralDirectory& dir, const char* password) {
  if (!dir.headerOk) return EntryStatus::kNoEntry;
  if (dir.reading) CloseEntryForReading(dir);
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  EntryStatus checked = CheckLocalHeader(dir, &nameLength, &extraLength);
  if (checked != EntryStatus::kOk) return checked;
  std::unique_ptr<EntryReadState> s = std::move(dir.spare);
  if (s) {
    s->Restart();
  } else {
    s.reset(new (std::nothrow) EntryReadState);
    if (!s) return EntryStatus::kOutOfMemory;
  }
  const CentralHeader& h = dir.current;
  s->method = h.method;
  s->expectedCrc = h.crc32;
  s->compressedLeft = h.compressedSize;
  s->uncompressedLeft = h.uncompressedSize;
  s->dataPosition = dir.bytesBefore + h.localHeaderOffset + 30 + nameLength + extraLength;
  if (h.flags & kEncryptedFlag) {
    s->encrypted = true;
    s->cipher = TraditionalCipher(password);
    s->headerLeft = kEncryptionHeaderSize;
    s->checkByte =
        static_cast<uint8_t>((h.flags & kDataDescriptorFlag) ? h.dosDateTime >> 8 : h.crc32 >> 24);
  }
  dir.reading = std::move(s);
  return EntryStatus::kOk;
}

namespace {

// The next block of compressed data, decrypted and past the encryption header; an empty
// block when none is left.
EntryStatus NextInput(CentralDirectory& dir, EntryReadState& s, uint8_t** data, size_t* size) {
  *size = 0;
  for (;;) {
    if (s.inputPos == s.inputEnd) {
      if (s.compressedLeft == 0) return EntryStatus::kOk;
      EntryStatus filled = FillInput(dir, s);
      if (filled != EntryStatus::kOk) return filled;
    }
    if (s.headerLeft > 0) {
      size_t take = std::min<size_t>(s.headerLeft, s.inputEnd - s.inputPos);
      s.inputPos += take;
      s.headerLeft -= static_cast<int>(take);
      if (s.headerLeft == 0 && s.input[s.inputPos - 1] != s.checkByte)
        return EntryStatus::kBadPassword;
      if (s.inputPos == s.inputEnd) continue;
    }
    *data = s.input + s.inputPos;
    *size = s.inputEnd - s.inputPos;
    s.inputPos = s.inputEnd;
    return EntryStatus::kOk;
  }
}

// Collects produced data into large blocks and writes them out, keeping the CRC-32 and the
// count of bytes still expected; bytes beyond the recorded size are dropped.
struct EntrySink {
  HANDLE file;
  EntryReadState* state;
  uint8_t* block;                // kWriteBlockSize bytes
  const EntryConsumer* consume;  // takes the blocks instead of the file, when given
  size_t used = 0;
  bool writeFailed = false;

  bool Put(const uint8_t* data, size_t size) {
    size = std::min<size_t>(size, state->uncompressedLeft);
    state->crc = Crc32Update(state->crc, data, size);
    state->uncompressedLeft -= static_cast<uint32_t>(size);
    while (size > 0) {
      size_t take = std::min(size, kWriteBlockSize - used);
      std::memcpy(block + used, data, take);
      used += take;
      data += take;
      size -= take;
      if (used == kWriteBlockSize && !Flush()) return false;
    }
    return true;
  }

  // Writes what is collected; false (and writeFailed) when the write fails.
  bool Flush() {
    DWORD written = 0;
    if (used > 0 && consume) {
      (*consume)(block, used);
    } else if (used > 0 && (!WriteFile(file, block, static_cast<DWORD>(used), &written, nullptr) ||
                            written != used)) {
      writeFailed = true;
    }
    used = 0;
    return !writeFailed;
  }

  // The outcome of the copy once what is collected has been written.
  EntryStatus Finish(EntryStatus status) {
    if (!writeFailed) Flush();
    return writeFailed ? EntryStatus::kWriteError : status;
  }
};

struct InflateContext {
  CentralDirectory* dir;
  EntrySink* sink;
  EntryStatus inputStatus = EntryStatus::kOk;
};

unsigned InflateInput(void* context, z_const unsigned char** buffer) {
  auto* c = static_cast<InflateContext*>(context);
  uint8_t* data = nullptr;
  size_t size = 0;
  c->inputStatus = NextInput(*c->dir, *c->dir->reading, &data, &size);
  *buffer = data;
  return c->inputStatus == EntryStatus::kOk ? static_cast<unsigned>(size) : 0;
}

// A non-zero result stops the inflation: on a write failure, or once every recorded byte
// has been produced.
int InflateOutput(void* context, unsigned char* data, unsigned size) {
  auto* c = static_cast<InflateContext*>(context);
  if (!c->sink->Put(data, size)) return 1;
  return c->dir->reading->uncompressedLeft == 0 ? 1 : 0;
}

}  // namespace

EntryStatus CopyEntryData(CentralDirectory& dir, uint8_t* buffer, HANDLE file,
                          const EntryConsumer* consume) {
  if (!dir.reading) return EntryStatus::kNoEntry;
  EntryReadState& s = *dir.reading;
  uint8_t* window = buffer;
  EntrySink sink{file, &s, buffer + kInflateWindowSize, consume};
  if (s.uncompressedLeft == 0) return EntryStatus::kOk;
  if (s.method == 0) {
    while (s.uncompressedLeft > 0) {
      uint8_t* data = nullptr;
      size_t size = 0;
      EntryStatus got = NextInput(dir, s, &data, &size);
      if (got != EntryStatus::kOk) return sink.Finish(got);
      // Stored data that ends before its size is a read error.
      if (size == 0) return sink.Finish(EntryStatus::kReadError);
      if (!sink.Put(data, size)) return EntryStatus::kWriteError;
    }
    return sink.Finish(EntryStatus::kOk);
  }
  // Inflating straight into the window, which zlib then hands out for writing, spares the
  // copy of every byte into a separate window that streaming inflate makes.
  z_stream stream{};
  if (inflateBackInit(&stream, MAX_WBITS, window) != Z_OK) return EntryStatus::kOutOfMemory;
  InflateContext context{&dir, &sink};
  int z = inflateBack(&stream, InflateInput, &context, InflateOutput, &context);
  inflateBackEnd(&stream);
  if (sink.writeFailed) return EntryStatus::kWriteError;
  if (context.inputStatus != EntryStatus::kOk) return sink.Finish(context.inputStatus);
  if (s.uncompressedLeft == 0) return sink.Finish(EntryStatus::kOk);
  if (z == Z_STREAM_END) {
    s.streamEndedEarly = true;
    return sink.Finish(EntryStatus::kOk);
  }
  return sink.Finish(EntryStatus::kReadError);  // damaged stream, or the input ran out
}

EntryStatus CloseEntryForReading(CentralDirectory& dir) {
  if (!dir.reading) return EntryStatus::kNoEntry;
  EntryReadState& s = *dir.reading;
  EntryStatus result = EntryStatus::kOk;
  // A deflate stream that ends short of the recorded size is damaged as surely as a wrong CRC.
  if (s.streamEndedEarly || (s.uncompressedLeft == 0 && s.crc != s.expectedCrc))
    result = EntryStatus::kCrcMismatch;
  dir.spare = std::move(dir.reading);
  return result;
}

namespace {

DWORD ExtractEntry(ArchiveHandle* handle, LONG index, const char* targetName, bool inPlace) {
  ArchiveEntry record;
  if (DWORD code = ReachEntryRecord(handle, index, &record)) return code;
  ArchiveReader& reader = *handle->reader;

  std::string target = targetName ? targetName : "";
  bool absolute = IsAbsolute(target);
  // A relative target stays inside the base: no parent components, no base that had to be cut.
  if (!absolute && (reader.baseDirCut || NamesParent(target, reader.codePage)))
    return kArchiveCreateFailed;
  // A component such as "aux.txt" opens a device, not a file, wherever the target lies.
  if (NamesDevice(target, reader.codePage)) return kArchiveCreateFailed;
  const char* base = absolute ? nullptr : reader.baseDir;

  if (record.attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (!absolute && std::strlen(reader.baseDir) + target.size() > kMaxPathText)
      return kArchiveCreateFailed;
    return CreateDirectoryChain(base, target, reader.codePage) ? kArchiveOk : kArchiveCreateFailed;
  }

  std::vector<size_t> separators = SeparatorPositions(target, reader.codePage);
  size_t split = separators.empty() ? std::string::npos : separators.back();
  std::string directory = split == std::string::npos ? "" : target.substr(0, split + 1);
  std::string file = split == std::string::npos ? target : target.substr(split + 1);
  bool directoryAbsolute = IsAbsolute(directory);
  if (directoryAbsolute) base = nullptr;
  std::string path = (base ? std::string(base) : std::string()) + directory + file;
  if (path.size() > kMaxPathText) return kArchiveCreateFailed;
  std::string directoryPath = path.substr(0, path.size() - file.size());
  auto& known = reader.knownDirectories;
  bool directoryKnown = std::find(known.rbegin(), known.rend(), directoryPath) != known.rend();
  if (!directoryKnown && !CreateDirectoryChain(base, directory, reader.codePage))
    return kArchiveCreateFailed;
  // What would refuse the creation of the target refuses its replacement up front, before any
  // data is read: a directory, a link below the base, a read-only file, a hidden or system
  // file the entry does not mark so again.
  DWORD existing = GetFileAttributesA(path.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES) {
    if (existing & FILE_ATTRIBUTE_DIRECTORY) return kArchiveCreateFailed;
    if (base && (existing & FILE_ATTRIBUTE_REPARSE_POINT)) return kArchiveCreateFailed;
    DWORD guarded = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if ((existing & FILE_ATTRIBUTE_READONLY) || (record.attributes & guarded) != guarded)
      return kArchiveCreateFailed;
  }

  // The entry is written beside its target and replaces it only once its bytes are complete
  // and their CRC-32 is right, so a full disk, a damaged entry or a kill leaves the installed
  // file whole. A plain file whose bytes the caller keeps elsewhere is overwritten where it
  // lies instead: its blocks are reused rather than freed and allocated again.
  bool overwrite =
      inPlace && existing != INVALID_FILE_ATTRIBUTES && !(existing & FILE_ATTRIBUTE_REPARSE_POINT);
  FileHandle out;
  if (overwrite) {
    // Written where it lies only when this name is the file's only one and no link: the bytes
    // of a file with other names (hard links: the backup's own copy, or names outside the
    // installation) would change under all of them. Such a name is deleted and a file of its
    // own created under it; the other names keep their bytes, and the caller keeps this one's.
    out.Reset(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!out.Valid()) return kArchiveCreateFailed;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(out.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
      out.Reset();
      overwrite = false;
    } else if (info.nNumberOfLinks != 1) {
      out.Reset();
      // The new file takes the name as the directory holds it, whatever the entry's case.
      WIN32_FIND_DATAA found;
      HANDLE find = FindFirstFileA(path.c_str(), &found);
      if (find == INVALID_HANDLE_VALUE) return kArchiveCreateFailed;
      FindClose(find);
      path = directoryPath + found.cFileName;
      if (path.size() > kMaxPathText || !DeleteFileA(path.c_str())) return kArchiveCreateFailed;
      out.Reset(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            record.attributes & ~FILE_ATTRIBUTE_READONLY, nullptr));
      if (!out.Valid()) return kArchiveCreateFailed;
      existing = GetFileAttributesA(path.c_str());
    }
  }
  const std::string temporary = overwrite ? std::string() : TemporaryName(directoryPath, file);
  if (!overwrite && temporary.empty()) return kArchiveCreateFailed;
  if (!overwrite)
    out.Reset(CreateTemporary(temporary, record.attributes & ~FILE_ATTRIBUTE_READONLY));
  if (!out.Valid()) return kArchiveCreateFailed;
  if (!directoryKnown) {
    if (known.size() == kKnownDirectories) known.erase(known.begin());
    known.push_back(directoryPath);
  }

  DWORD result = ReadEntryData(reader, index, out.Get(), nullptr);

  // An overwritten file ends where the entry's data ends.
  if (overwrite && result == kArchiveOk && !SetEndOfFile(out.Get())) result = kArchiveWriteFailed;
  if (result == kArchiveOk) {
    SetFileTime(out.Get(), IsZero(record.createTime) ? nullptr : &record.createTime,
                IsZero(record.accessTime) ? nullptr : &record.accessTime,
                IsZero(record.writeTime) ? nullptr : &record.writeTime);
  }
  // Bytes may still be on their way to the disk: a failed close is a failed write.
  if (!CloseHandle(out.Release()) && result == kArchiveOk) result = kArchiveWriteFailed;
  if (overwrite) {
    // The attributes the entry's file would have had, created and moved in.
    DWORD wanted = record.attributes & ~FILE_ATTRIBUTE_NORMAL;
    if (!(wanted & FILE_ATTRIBUTE_READONLY)) wanted |= FILE_ATTRIBUTE_ARCHIVE;
    if (result == kArchiveOk && existing != wanted) {
      // Hidden and system go first, as at creation: a read-only file may refuse them.
      const DWORD writable = wanted & ~FILE_ATTRIBUTE_READONLY;
      SetFileAttributesA(path.c_str(), writable ? writable : FILE_ATTRIBUTE_NORMAL);
      if (wanted & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), wanted);
    }
    return result;
  }
  if (result == kArchiveOk) {
    // A target held open elsewhere cannot be replaced, as it could not have been created.
    if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      result = kArchiveCreateFailed;
    } else if (record.attributes & FILE_ATTRIBUTE_READONLY) {
      SetFileAttributesA(path.c_str(), record.attributes);
    }
  }
  if (result != kArchiveOk) DeleteFileA(temporary.c_str());
  return result;
}

}  // namespace

DWORD ExtractArchiveEntry(ArchiveHandle* handle, LONG index, const char* targetName) {
  return ExtractEntry(handle, index, targetName, false);
}

DWORD ExtractArchiveEntryInPlace(ArchiveHandle* handle, LONG index, const char* targetName) {
  return ExtractEntry(handle, index, targetName, true);
}
