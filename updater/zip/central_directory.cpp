// Locating the end record, walking the central directory and checking local headers.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "updater/zip/archive_state.h"
#include "updater/zip/byte_cursor.h"

namespace {

constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr size_t kZip64LocatorSize = 20;
// An end record field set to all ones says that the value is in the Zip64 records.
constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint64_t kMaxEndRecordDistance = 65535;
constexpr uint16_t kDataDescriptorFlag = 0x0008;

bool FileSize(HANDLE file, uint64_t* size) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER end;
  if (!SetFilePointerEx(file, zero, &end, FILE_END) || end.QuadPart < 0) return false;
  *size = static_cast<uint64_t>(end.QuadPart);
  return true;
}

// Scans backwards in overlapping blocks, so a signature across a block border is found and
// the one nearest the end of the file wins.
bool FindEndRecord(CentralDirectory& dir, uint64_t fileSize, uint64_t* position) {
  uint8_t block[1028];
  uint64_t limit = std::min(kMaxEndRecordDistance, fileSize);
  uint64_t back = 4;
  while (back < limit) {
    back = std::min<uint64_t>(back + 1024, limit);
    size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof block, back));
    uint64_t start = fileSize - back;
    if (!ReadAt(dir, start, block, length)) return false;
    for (size_t i = length - 4 + 1; i-- > 0;) {
      if (block[i] == 0x50 && block[i + 1] == 0x4B && block[i + 2] == 0x05 &&
          block[i + 3] == 0x06) {
        *position = start + i;
        return true;
      }
    }
  }
  return false;
}

constexpr size_t kHeaderReadAhead = 65536;

// Reads exactly `size` bytes of the central directory at file position `pos`, through the
// read-ahead block; bytes beyond the end record are read directly, so a header that runs past
// it fails as a direct read would.
bool ReadDirectoryBytes(CentralDirectory& dir, uint64_t pos, void* data, size_t size) {
  std::vector<uint8_t>& cache = dir.headerCache;
  if (pos < dir.headerCacheStart || pos + size > dir.headerCacheStart + cache.size()) {
    if (pos >= dir.endRecordPosition || pos + size > dir.endRecordPosition)
      return ReadAt(dir, pos, data, size);
    size_t fill = static_cast<size_t>(
        std::min<uint64_t>(std::max(kHeaderReadAhead, size), dir.endRecordPosition - pos));
    cache.resize(fill);
    if (!ReadAt(dir, pos, cache.data(), fill)) {
      cache.clear();
      return false;
    }
    dir.headerCacheStart = pos;
  }
  if (size > 0) std::memcpy(data, cache.data() + (pos - dir.headerCacheStart), size);
  return true;
}

bool ReadCentralHeader(CentralDirectory& dir) {
  dir.localChecked = false;
  uint8_t raw[kCentralHeaderSize];
  if (!ReadDirectoryBytes(dir, dir.bytesBefore + dir.headerPosition, raw, sizeof raw)) return false;
  ByteCursor c(raw, sizeof raw);
  CentralHeader& h = dir.current;
  uint32_t signature = c.U32();
  h.versionMadeBy = c.U16();       // version made by: host in the high byte
  c.Skip(2);                       // version needed to extract
  h.flags = c.U16();               // general purpose bit flag
  h.method = c.U16();              // compression method
  h.dosDateTime = c.U32();         // last mod file time, then date
  h.crc32 = c.U32();               // crc-32
  h.compressedSize = c.U32();      // compressed size
  h.uncompressedSize = c.U32();    // uncompressed size
  h.nameLength = c.U16();          // file name length
  h.extraLength = c.U16();         // extra field length
  h.commentLength = c.U16();       // file comment length
  c.Skip(2);                       // disk number start
  c.Skip(2);                       // internal file attributes
  h.externalAttributes = c.U32();  // external file attributes
  h.localHeaderOffset = c.U32();   // relative offset of local header
  if (c.Failed() || signature != kCentralHeaderSignature) return false;
  h.name.resize(h.nameLength);
  return ReadDirectoryBytes(dir, dir.bytesBefore + dir.headerPosition + kCentralHeaderSize,
                            h.name.data(), h.nameLength);
}

// Bytes of the file that one entry or the central directory takes: [start, end).
struct ByteRange {
  uint64_t start;
  uint64_t end;
};

// Reads local headers through small blocks read ahead: in an archive of many small entries one
// read serves many headers, and before a large entry little is read in vain.
class LocalHeaderReader {
 public:
  LocalHeaderReader(CentralDirectory& dir, uint64_t fileSize) : dir_(dir), fileSize_(fileSize) {}

  // Exactly `size` bytes at `pos`, or false (a short read at the end of the file included).
  bool Read(uint64_t pos, void* data, size_t size) {
    if (pos >= fileSize_ || size > fileSize_ - pos) return false;
    if (pos < start_ || pos + size > start_ + block_.size()) {
      block_.resize(static_cast<size_t>(
          std::min<uint64_t>(std::max(kLocalReadAhead, size), fileSize_ - pos)));
      if (!ReadAt(dir_, pos, block_.data(), block_.size())) {
        block_.clear();
        return false;
      }
      start_ = pos;
    }
    std::memcpy(data, block_.data() + (pos - start_), size);
    return true;
  }

 private:
  static constexpr size_t kLocalReadAhead = 4096;
  CentralDirectory& dir_;
  uint64_t fileSize_;
  std::vector<uint8_t> block_;
  uint64_t start_ = 0;
};

// Whether the current entry's local header, if it is one, names the entry as the central
// header does; adds the entry's header and data to `ranges`. A header without the local
// signature, or whose extra field runs past the end of the file, adds nothing: that entry is
// refused when it is read, before any of its data is used.
bool AddLocalRange(CentralDirectory& dir, LocalHeaderReader& reader, uint64_t fileSize,
                   std::vector<ByteRange>& ranges) {
  const CentralHeader& h = dir.current;
  const uint64_t start = dir.bytesBefore + h.localHeaderOffset;
  uint8_t raw[kLocalHeaderSize];
  if (!reader.Read(start, raw, sizeof raw)) return true;
  ByteCursor c(raw, sizeof raw);
  uint32_t signature = c.U32();    // local file header signature
  c.Skip(22);                      // version needed to extract ... uncompressed size
  uint16_t nameLength = c.U16();   // file name length
  uint16_t extraLength = c.U16();  // extra field length
  if (c.Failed() || signature != kLocalHeaderSignature) return true;
  if (nameLength != h.nameLength) return false;
  std::string name(nameLength, '\0');
  if (!reader.Read(start + kLocalHeaderSize, name.data(), name.size()) || name != h.name)
    return false;
  const uint64_t dataStart = start + kLocalHeaderSize + nameLength + extraLength;
  if (dataStart > fileSize) return true;
  ranges.push_back({start, dataStart + h.compressedSize});
  return true;
}

// An archive whose entries share bytes is damaged: many central records on one local header,
// or one entry's data holding another's header, would let a small file extract to any size.
// Every entry's local header and data, and the central directory, must lie apart, and each
// local header must name its entry as the central directory does. The ranges are sorted once,
// so the check costs O(n log n) for the 65,535 entries an archive can hold.
bool EntriesAreDisjoint(CentralDirectory& dir, uint64_t fileSize) {
  std::vector<ByteRange> ranges;
  ranges.reserve(size_t{dir.entryCount} + 1);
  ranges.push_back({dir.bytesBefore + dir.directoryOffset, dir.endRecordPosition + kEndRecordSize});
  if (dir.entryCount > 0) {
    LocalHeaderReader reader(dir, fileSize);
    MoveToFirstEntry(dir);
    // A central header that cannot be read ends the walk: the entries from there on are
    // refused when they are asked for.
    while (dir.headerOk) {
      if (!AddLocalRange(dir, reader, fileSize, ranges)) return false;
      if (StepToNextEntry(dir) != EntryStatus::kOk) break;
    }
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  for (size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].start < ranges[i - 1].end) return false;
  }
  return true;
}

// Shares in checked archives, by identity: the number of open handles that hold one.
std::mutex checkedMutex;
std::map<std::string, unsigned>& CheckedShares() {
  static auto* shares = new std::map<std::string, unsigned>();
  return *shares;
}

// What tells one archive file from another while it is open: where it is (the path, and the
// current directory the path may be relative to), its size, its last write and its end record.
std::string ArchiveIdentity(const CentralDirectory& dir, const char* path, uint64_t fileSize) {
  char current[MAX_PATH] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof current, current);
  FILETIME written{};
  if (!GetFileTime(dir.file.Get(), nullptr, nullptr, &written)) return std::string();
  std::string identity(path);
  identity += '\0';
  identity.append(current, length < sizeof current ? length : 0);
  identity += '\0' + std::to_string(fileSize) + ':' + std::to_string(written.dwHighDateTime) + ':' +
              std::to_string(written.dwLowDateTime) + ':' + std::to_string(dir.endRecordPosition);
  return identity;
}

}  // namespace

bool CheckedArchive::Join(const std::string& identity) {
  std::lock_guard<std::mutex> lock(checkedMutex);
  auto found = CheckedShares().find(identity);
  if (identity.empty() || found == CheckedShares().end()) return false;
  Release();
  ++found->second;
  identity_ = identity;
  return true;
}

void CheckedArchive::Hold(const std::string& identity) {
  if (identity.empty()) return;
  std::lock_guard<std::mutex> lock(checkedMutex);
  ++CheckedShares()[identity];
  identity_ = identity;
}

void CheckedArchive::Release() {
  if (identity_.empty()) return;
  std::lock_guard<std::mutex> lock(checkedMutex);
  auto found = CheckedShares().find(identity_);
  if (found != CheckedShares().end() && --found->second == 0) CheckedShares().erase(found);
  identity_.clear();
}

bool ReadAt(CentralDirectory& dir, uint64_t pos, void* data, size_t size) {
  if (size == 0) return true;
  if (pos > static_cast<uint64_t>(INT64_MAX)) return false;
  if (pos != dir.filePosition) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(pos);
    dir.filePosition = UINT64_MAX;
    if (!SetFilePointerEx(dir.file.Get(), to, nullptr, FILE_BEGIN)) return false;
    dir.filePosition = pos;
  }
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(dir.file.Get(), p, chunk, &got, nullptr) || got == 0) {
      dir.filePosition = UINT64_MAX;
      return false;
    }
    p += got;
    size -= got;
    dir.filePosition += got;
  }
  return true;
}

bool OpenCentralDirectory(CentralDirectory& dir, const char* path) {
  dir.file.Reset(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!dir.file.Valid()) return false;
  uint64_t fileSize = 0;
  uint64_t p = 0;
  if (!FileSize(dir.file.Get(), &fileSize) || !FindEndRecord(dir, fileSize, &p)) return false;

  uint8_t raw[kEndRecordSize];
  if (!ReadAt(dir, p, raw, sizeof raw)) return false;
  ByteCursor c(raw, sizeof raw);
  c.Skip(4);                         // signature, found by the scan
  uint16_t thisDisk = c.U16();       // number of this disk
  uint16_t directoryDisk = c.U16();  // disk where the central directory starts
  uint16_t entriesHere = c.U16();    // entries on this disk
  uint16_t totalEntries = c.U16();   // total entries
  dir.directorySize = c.U32();       // size of the central directory
  dir.directoryOffset = c.U32();     // offset of the central directory
  c.Skip(2);                         // comment length
  if (c.Failed() || entriesHere != totalEntries || thisDisk != 0 || directoryDisk != 0)
    return false;
  // Zip64 archives are not read: their end record holds markers, not the sizes, offsets and
  // counts, and opening one would only fail every entry. 0xFFFF alone is a count that a
  // classic archive may hold; Zip64 writers put their locator just before the end record.
  if (dir.directorySize == kZip64Marker32 || dir.directoryOffset == kZip64Marker32) return false;
  if (p >= kZip64LocatorSize) {
    uint8_t locator[4];
    if (!ReadAt(dir, p - kZip64LocatorSize, locator, sizeof locator)) return false;
    if (ByteCursor(locator, sizeof locator).U32() == kZip64LocatorSignature) return false;
  }
  uint64_t directoryEnd = uint64_t{dir.directoryOffset} + dir.directorySize;
  if (p < directoryEnd) return false;
  dir.endRecordPosition = p;
  dir.bytesBefore = p - directoryEnd;
  dir.entryCount = totalEntries;
  const std::string identity = ArchiveIdentity(dir, path, fileSize);
  if (!dir.checked.Join(identity)) {
    if (!EntriesAreDisjoint(dir, fileSize)) return false;
    dir.checked.Hold(identity);
  }
  MoveToFirstEntry(dir);
  return true;
}

void MoveToFirstEntry(CentralDirectory& dir) {
  dir.headerPosition = dir.directoryOffset;
  dir.currentIndex = 0;
  dir.headerOk = ReadCentralHeader(dir);
}

EntryStatus StepToNextEntry(CentralDirectory& dir) {
  if (!dir.headerOk || dir.currentIndex + 1 >= dir.entryCount) return EntryStatus::kEndOfList;
  dir.currentIndex += 1;
  dir.headerPosition += kCentralHeaderSize + dir.current.nameLength + dir.current.extraLength +
                        dir.current.commentLength;
  dir.headerOk = ReadCentralHeader(dir);
  return dir.headerOk ? EntryStatus::kOk : EntryStatus::kBadStructure;
}

EntryStatus ReachEntry(CentralDirectory& dir, LONG index) {
  if (index < dir.currentIndex) MoveToFirstEntry(dir);
  while (dir.currentIndex < index) {
    EntryStatus s = StepToNextEntry(dir);
    if (s != EntryStatus::kOk) return s;
  }
  return dir.headerOk ? EntryStatus::kOk : EntryStatus::kBadStructure;
}

EntryStatus CheckLocalHeader(CentralDirectory& dir, uint16_t* nameLength, uint16_t* extraLength) {
  if (!dir.headerOk) return EntryStatus::kNoEntry;
  // The archive is locked against writers while open, so a header that passed stays passed.
  if (dir.localChecked) {
    *nameLength = dir.localNameLength;
    *extraLength = dir.localExtraLength;
    return EntryStatus::kOk;
  }
  const CentralHeader& h = dir.current;
  uint8_t raw[kLocalHeaderSize];
  if (!ReadAt(dir, dir.bytesBefore + h.localHeaderOffset, raw, sizeof raw))
    return EntryStatus::kBadStructure;
  ByteCursor c(raw, sizeof raw);
  uint32_t signature = c.U32();         // local file header signature
  c.Skip(2);                            // version needed to extract
  uint16_t flags = c.U16();             // general purpose bit flag
  uint16_t method = c.U16();            // compression method
  c.Skip(4);                            // last mod file time and date
  uint32_t crc = c.U32();               // crc-32
  uint32_t compressedSize = c.U32();    // compressed size
  uint32_t uncompressedSize = c.U32();  // uncompressed size
  uint16_t localNameLength = c.U16();   // file name length
  uint16_t localExtraLength = c.U16();  // extra field length
  if (c.Failed() || signature != kLocalHeaderSignature) return EntryStatus::kBadStructure;
  if (method != h.method || (method != 0 && method != 8)) return EntryStatus::kBadStructure;
  // With a data descriptor the local fields may be zero; the central values are used.
  if (!(flags & kDataDescriptorFlag) && (crc != h.crc32 || compressedSize != h.compressedSize ||
                                         uncompressedSize != h.uncompressedSize))
    return EntryStatus::kBadStructure;
  if (localNameLength != h.nameLength) return EntryStatus::kBadStructure;
  *nameLength = dir.localNameLength = localNameLength;
  *extraLength = dir.localExtraLength = localExtraLength;
  dir.localChecked = true;
  return EntryStatus::kOk;
}
