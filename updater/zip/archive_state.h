// The reader behind an ArchiveHandle: the open archive, its place in the central directory,
// the entry open for reading, the record cache and the base directory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/win32.h"
#include "updater/zip/archive_reader.h"
#include "updater/zip/traditional_cipher.h"

// Compressed data is read in blocks of this size.
constexpr size_t kArchiveBlockSize = 16384;
constexpr size_t kKnownDirectories = 64;
// The extraction buffer holds the inflate window, into which data is inflated, and the block in
// which produced data is collected to be written in large pieces.
constexpr size_t kInflateWindowSize = size_t{1} << MAX_WBITS;
constexpr size_t kWriteBlockSize = 256 * 1024;
constexpr size_t kExtractionBufferSize = kInflateWindowSize + kWriteBlockSize;

// Conditions the entry-level steps report; the operations translate them into result codes.
enum class EntryStatus {
  kOk,
  kEndOfList,
  kNoEntry,
  kBadStructure,
  kOutOfMemory,
  kCrcMismatch,
  kBadPassword,
  kReadError,
  kWriteError,
};

// Owns a Win32 file handle.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(HANDLE h) : h_(h) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Reset(); }
  void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (Valid()) CloseHandle(h_);
    h_ = h;
  }
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE Get() const { return h_; }
  // Gives up ownership, for a close whose result counts.
  HANDLE Release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// A share in an archive whose entries were found apart, held while the handle that holds it is
// open. The archive is locked against writers while any handle is open, so another handle opened
// meanwhile on the same file (the same path, size, time and end record; extraction opens one
// handle per worker) need not check it again.
class CheckedArchive {
 public:
  CheckedArchive() = default;
  CheckedArchive(const CheckedArchive&) = delete;
  CheckedArchive& operator=(const CheckedArchive&) = delete;
  ~CheckedArchive() { Release(); }
  // Takes a share when an open handle holds one for `identity`; false otherwise.
  bool Join(const std::string& identity);
  // Takes a share for `identity`, which this handle has just checked.
  void Hold(const std::string& identity);
  void Release();

 private:
  std::string identity_;
};

// The fields of a central directory file header that the reader keeps.
struct CentralHeader {
  uint16_t versionMadeBy = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosDateTime = 0;  // DOS date in the high half, DOS time in the low half
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  uint16_t commentLength = 0;
  uint32_t externalAttributes = 0;
  uint32_t localHeaderOffset = 0;
  std::string name;  // as stored, nameLength bytes
};

// The data of one entry being read.
struct EntryReadState {
  EntryReadState() = default;
  EntryReadState(const EntryReadState&) = delete;
  EntryReadState& operator=(const EntryReadState&) = delete;
  // Back to the start of an entry, keeping the buffer.
  void Restart() {
    inputPos = inputEnd = 0;
    crc = expectedCrc = compressedLeft = uncompressedLeft = 0;
    dataPosition = 0;
    method = 0;
    encrypted = false;
    cipher = TraditionalCipher(nullptr);
    headerLeft = 0;
    checkByte = 0;
    streamEndedEarly = false;
  }

  uint8_t input[kArchiveBlockSize];
  size_t inputPos = 0;
  size_t inputEnd = 0;
  uint32_t crc = 0;
  uint32_t expectedCrc = 0;
  uint32_t compressedLeft = 0;
  uint32_t uncompressedLeft = 0;
  uint64_t dataPosition = 0;  // file position of the next compressed byte
  uint16_t method = 0;
  bool encrypted = false;
  TraditionalCipher cipher{nullptr};
  int headerLeft = 0;  // encryption-header bytes still to consume
  uint8_t checkByte = 0;
  bool streamEndedEarly = false;  // deflate stream ended before the recorded size
};

// The open archive and its place in the central directory.
struct CentralDirectory {
  // Declared first, so that it is released after the file is closed.
  CheckedArchive checked;
  FileHandle file;
  uint16_t entryCount = 0;
  uint64_t bytesBefore = 0;  // added to every position the central directory gives
  LONG currentIndex = 0;
  uint64_t headerPosition = 0;  // of the current entry's header, relative to the archive
  bool headerOk = false;
  uint64_t endRecordPosition = 0;
  uint32_t directorySize = 0;
  uint32_t directoryOffset = 0;
  CentralHeader current;
  // Whether the current entry's local header passed its check, and its lengths.
  bool localChecked = false;
  uint16_t localNameLength = 0;
  uint16_t localExtraLength = 0;
  std::unique_ptr<EntryReadState> reading;
  // The read state of the last entry, kept for the next one so that its buffers are not
  // allocated and faulted in again for every entry.
  std::unique_ptr<EntryReadState> spare;
  // Where the file pointer is, so that reads in sequence need no seek; kUnknownPosition
  // after anything else moved it.
  uint64_t filePosition = UINT64_MAX;
  // Central directory bytes read ahead, from file position headerCacheStart, so that walking the
  // headers takes one read per block instead of two per header. The archive is locked against
  // writers while open, so what was read stays true.
  std::vector<uint8_t> headerCache;
  uint64_t headerCacheStart = 0;
};

struct ArchiveReader {
  CentralDirectory archive;
  LONG openEntry = -1;
  ArchiveEntry cached{};
  LONG cachedIndex = -1;
  std::unique_ptr<char[]> password;
  std::unique_ptr<uint8_t[]> extractionBuffer;
  char baseDir[MAX_PATH] = {};
  // Set when the directory given was too long and had to be cut: the cut text names some
  // other directory, so nothing is extracted under it.
  bool baseDirCut = false;
  UINT codePage = 0;  // ANSI code page for double-byte characters in names
  // Directories of files recently extracted, once their chains were made and checked; the
  // next file in one of them needs no second walk. Oldest first, at most kKnownDirectories.
  std::vector<std::string> knownDirectories;
};

// Reads exactly `size` bytes at file position `pos` of the archive; a short read is a
// failure.
bool ReadAt(CentralDirectory& dir, uint64_t pos, void* data, size_t size);

// Central directory walk.
bool OpenCentralDirectory(CentralDirectory& dir, const char* path);
void MoveToFirstEntry(CentralDirectory& dir);
EntryStatus StepToNextEntry(CentralDirectory& dir);
EntryStatus ReachEntry(CentralDirectory& dir, LONG index);

// Checks the current entry's local header against the central one. Gives the local name
// and extra lengths.
EntryStatus CheckLocalHeader(CentralDirectory& dir, uint16_t* nameLength, uint16_t* extraLength);

// The record of the current entry (already reached): 0 or the result code.
DWORD ReadEntryRecord(ArchiveReader& reader, LONG index, ArchiveEntry* record);

// Entry data.
EntryStatus OpenEntryForReading(CentralDirectory& dir, const char* password);
// Takes an entry's data block by block, instead of a file.
using EntryConsumer = std::function<void(const uint8_t* data, size_t size)>;

// Writes the entry's data to `file` through the extraction buffer (kExtractionBufferSize bytes),
// or hands it to `consume` when that is given.
EntryStatus CopyEntryData(CentralDirectory& dir, uint8_t* buffer, HANDLE file,
                          const EntryConsumer* consume = nullptr);
EntryStatus CloseEntryForReading(CentralDirectory& dir);

// Checks the handle and index, reaches the entry and gives its record: 0 or the result code.
DWORD ReachEntryRecord(ArchiveHandle* handle, LONG index, ArchiveEntry* record);
// Reads the reached entry's data to `file`, or to `consume` when given, through the reader's
// extraction buffer: 0 or the result code of the extraction.
DWORD ReadEntryData(ArchiveReader& reader, LONG index, HANDLE file, const EntryConsumer* consume);

// Closes the entry open for reading, if any, ignoring its outcome.
void CloseOpenEntry(ArchiveReader& reader);
