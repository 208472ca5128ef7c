// Opening and closing archives, the base directory and entry records.
#include "updater/zip/archive_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "updater/zip/archive_state.h"
#include "updater/zip/entry_name.h"

namespace {

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
constexpr uint64_t kTicksPerSecond = 10000000ull;

// Whether the last character of the text is a separator, not the trail byte of a
// double-byte character that has a separator's value.
bool EndsInSeparator(const char* text, size_t length, UINT codePage) {
  std::vector<size_t> separators = SeparatorPositions(std::string_view(text, length), codePage);
  return !separators.empty() && separators.back() + 1 == length;
}

FILETIME FileTimeFromTicks(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// A DOS date and time as local time, converted to UTC. A value that is no calendar time
// (a date of 0, month 13, ...) gives the zero time, which extraction leaves unapplied.
FILETIME FileTimeFromDos(uint32_t dosDateTime) {
  uint16_t date = static_cast<uint16_t>(dosDateTime >> 16);
  uint16_t time = static_cast<uint16_t>(dosDateTime);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(1980 + (date >> 9));
  st.wMonth = static_cast<WORD>((date >> 5) & 15);
  st.wDay = static_cast<WORD>(date & 31);
  st.wHour = static_cast<WORD>(time >> 11);
  st.wMinute = static_cast<WORD>((time >> 5) & 63);
  st.wSecond = static_cast<WORD>((time & 31) * 2);
  FILETIME local{};
  FILETIME utc{};
  if (!SystemTimeToFileTime(&st, &local) || !LocalFileTimeToFileTime(&local, &utc)) return {};
  return utc;
}

DWORD AttributesFromEntry(uint16_t versionMadeBy, uint32_t external) {
  unsigned host = versionMadeBy >> 8;
  bool readOnly, hidden, system, directory, archive;
  if (host == 0 || host == 7 || host == 11 || host == 14) {  // MS-DOS, Macintosh, NTFS, VFAT
    readOnly = external & 0x01;
    hidden = external & 0x02;
    system = external & 0x04;
    directory = external & 0x10;
    archive = external & 0x20;
  } else {  // Unix-like: the mode is in the high half
    directory = external & 0x40000000u;
    readOnly = !(external & 0x00800000u);
    archive = true;
    hidden = false;
    system = false;
  }
  DWORD a = 0;
  if (directory) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (archive) a |= FILE_ATTRIBUTE_ARCHIVE;
  if (hidden) a |= FILE_ATTRIBUTE_HIDDEN;
  if (readOnly) a |= FILE_ATTRIBUTE_READONLY;
  if (system) a |= FILE_ATTRIBUTE_SYSTEM;
  return a;
}

// The first extended timestamp block ("UT") of a local extra field overrides the times it
// carries. Each time counts only when its four bytes lie inside the block: writers that set
// a flag for a time they leave out are followed by the next block, whose bytes are no time.
void ApplyExtendedTimestamp(const std::vector<uint8_t>& extra, ArchiveEntry* record) {
  size_t length = extra.size();
  if (length <= 4) return;
  for (size_t block = 0; block + 4 < length;) {
    size_t dataSize = extra[block + 2] | (extra[block + 3] << 8);
    if (extra[block] == 'U' && extra[block + 1] == 'T') {
      size_t blockEnd = std::min(length, block + 4 + dataSize);
      uint8_t flags = extra[block + 4];
      size_t p = block + 5;
      FILETIME* targets[3] = {&record->writeTime, &record->accessTime, &record->createTime};
      for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (p + 4 <= blockEnd) {
          int32_t t = static_cast<int32_t>(static_cast<uint32_t>(extra[p]) |
                                           (static_cast<uint32_t>(extra[p + 1]) << 8) |
                                           (static_cast<uint32_t>(extra[p + 2]) << 16) |
                                           (static_cast<uint32_t>(extra[p + 3]) << 24));
          *targets[bit] = FileTimeFromTicks(static_cast<uint64_t>(
              static_cast<int64_t>(t) * static_cast<int64_t>(kTicksPerSecond) +
              static_cast<int64_t>(kUnixEpochAsFileTime)));
        }
        p += 4;
      }
      return;
    }
    block += 4 + dataSize;
  }
}

// Refusal for a null handle or one of another kind; 0 when the handle is a reader's.
DWORD CheckHandle(const ArchiveHandle* handle) {
  if (!handle) return kArchiveBadIndex;
  if (handle->kind != kArchiveReaderKind || !handle->reader) return kArchiveNotReader;
  return kArchiveOk;
}

void StoreBaseDir(ArchiveReader& reader, const char* dir) {
  size_t length = std::strlen(dir);
  bool endsInSeparator = EndsInSeparator(dir, length, reader.codePage);
  size_t room = endsInSeparator ? kMaxPathText : kMaxPathText - 1;
  reader.baseDirCut = length > room;
  size_t keep = length;
  if (reader.baseDirCut) {
    keep = FitText(dir, length, kMaxPathText - 1, reader.codePage);
    endsInSeparator = EndsInSeparator(dir, keep, reader.codePage);
  }
  std::memcpy(reader.baseDir, dir, keep);
  if (!endsInSeparator) reader.baseDir[keep++] = '/';
  reader.baseDir[keep] = '\0';
}

}  // namespace

void CloseOpenEntry(ArchiveReader& reader) {
  if (reader.archive.reading) CloseEntryForReading(reader.archive);
  reader.openEntry = -1;
}

DWORD ReadEntryRecord(ArchiveReader& reader, LONG index, ArchiveEntry* record) {
  CentralDirectory& dir = reader.archive;
  uint16_t localNameLength = 0;
  uint16_t localExtraLength = 0;
  if (CheckLocalHeader(dir, &localNameLength, &localExtraLength) != EntryStatus::kOk)
    return kArchiveBadLocalHeader;
  const CentralHeader& h = dir.current;
  std::vector<uint8_t> extra(localExtraLength);
  if (!ReadAt(dir, dir.bytesBefore + h.localHeaderOffset + 30 + localNameLength, extra.data(),
              extra.size()))
    return kArchiveBadExtraField;

  ArchiveEntry r{};
  r.index = index;
  std::string name = SanitiseEntryName(h.name.data(), h.name.size(), reader.codePage);
  std::memcpy(r.name, name.data(), name.size());
  r.name[name.size()] = '\0';
  r.attributes = AttributesFromEntry(h.versionMadeBy, h.externalAttributes);
  r.compressedSize = h.compressedSize;
  r.uncompressedSize = h.uncompressedSize;
  r.writeTime = r.accessTime = r.createTime = FileTimeFromDos(h.dosDateTime);
  ApplyExtendedTimestamp(extra, &r);
  *record = r;
  reader.cached = r;
  reader.cachedIndex = index;
  return kArchiveOk;
}

ArchiveHandle* OpenArchive(const char* path, const char* password) {
  if (!path) return nullptr;
  std::unique_ptr<ArchiveReader> reader(new (std::nothrow) ArchiveReader);
  if (!reader) return nullptr;
  reader->codePage = GetACP();
  if (password) {
    size_t length = std::strlen(password);
    reader->password.reset(new (std::nothrow) char[length + 1]);
    if (!reader->password) return nullptr;
    std::memcpy(reader->password.get(), password, length + 1);
  }
  char current[kMaxPathText] = {};
  DWORD length = GetCurrentDirectoryA(sizeof current, current);
  // Without a current directory that fits, "./" names the same place relatively rather
  // than letting an empty text become the root.
  StoreBaseDir(*reader, (length == 0 || length >= sizeof current) ? "./" : current);
  if (!OpenCentralDirectory(reader->archive, path)) return nullptr;
  auto* handle = new (std::nothrow) ArchiveHandle{kArchiveReaderKind, reader.get()};
  if (!handle) return nullptr;
  reader.release();
  return handle;
}

DWORD SetArchiveBaseDir(ArchiveHandle* handle, const char* dir) {
  if (DWORD refused = CheckHandle(handle)) return refused;
  StoreBaseDir(*handle->reader, dir ? dir : "");
  return kArchiveOk;
}

DWORD GetArchiveEntry(ArchiveHandle* handle, LONG index, ArchiveEntry* entry) {
  if (!entry) return kArchiveBadIndex;
  entry->index = 0;
  entry->name[0] = '\0';
  entry->uncompressedSize = 0;
  if (DWORD refused = CheckHandle(handle)) return refused;
  ArchiveReader& reader = *handle->reader;
  if (index < -1 || index >= reader.archive.entryCount) return kArchiveBadIndex;
  CloseOpenEntry(reader);
  if (index != -1 && index == reader.cachedIndex) {
    *entry = reader.cached;
    return kArchiveOk;
  }
  if (index == -1) {
    entry->index = reader.archive.entryCount;
    entry->attributes = 0;
    entry->accessTime = entry->createTime = entry->writeTime = FILETIME{};
    entry->compressedSize = 0;
    return kArchiveOk;
  }
  if (ReachEntry(reader.archive, index) != EntryStatus::kOk) return kArchiveBadLocalHeader;
  ArchiveEntry record;
  DWORD code = ReadEntryRecord(reader, index, &record);
  if (code == kArchiveOk) *entry = record;
  return code;
}

DWORD CloseArchive(ArchiveHandle* handle) {
  if (DWORD refused = CheckHandle(handle)) return refused;
  CloseOpenEntry(*handle->reader);
  delete handle->reader;
  handle->kind = 0;
  handle->reader = nullptr;
  delete handle;
  return kArchiveOk;
}
