// Reaching an entry and reading its data, shared by the extraction and by callers that check
// the bytes before any of them is written.
#include <new>

#include "updater/zip/archive_reader.h"
#include "updater/zip/archive_state.h"

DWORD ReachEntryRecord(ArchiveHandle* handle, LONG index, ArchiveEntry* record) {
  if (!handle) return kArchiveBadIndex;
  if (handle->kind != kArchiveReaderKind || !handle->reader) return kArchiveNotReader;
  ArchiveReader& reader = *handle->reader;
  CentralDirectory& dir = reader.archive;
  CloseOpenEntry(reader);
  if (index < 0 || index >= dir.entryCount) return kArchiveBadIndex;
  if (ReachEntry(dir, index) != EntryStatus::kOk) return kArchiveBadLocalHeader;
  if (index == reader.cachedIndex) {
    *record = reader.cached;
    return kArchiveOk;
  }
  return ReadEntryRecord(reader, index, record);
}

DWORD ReadEntryData(ArchiveReader& reader, LONG index, HANDLE file, const EntryConsumer* consume) {
  CentralDirectory& dir = reader.archive;
  EntryStatus opened = OpenEntryForReading(dir, reader.password.get());
  if (opened != EntryStatus::kOk)
    return opened == EntryStatus::kBadStructure ? kArchiveBadLocalHeader : kArchiveDataFailed;
  reader.openEntry = index;
  if (!reader.extractionBuffer)
    reader.extractionBuffer.reset(new (std::nothrow) uint8_t[kExtractionBufferSize]);
  DWORD result = kArchiveOk;
  if (!reader.extractionBuffer) {
    result = kArchiveDataFailed;
  } else {
    switch (CopyEntryData(dir, reader.extractionBuffer.get(), file, consume)) {
      case EntryStatus::kOk:
        break;
      case EntryStatus::kBadPassword:
        result = kArchiveBadPassword;
        break;
      case EntryStatus::kWriteError:
        result = kArchiveWriteFailed;
        break;
      default:
        result = kArchiveDataFailed;
        break;
    }
  }
  EntryStatus closed = CloseEntryForReading(dir);
  reader.openEntry = -1;
  if (result == kArchiveOk && closed == EntryStatus::kCrcMismatch) result = kArchiveDataFailed;
  return result;
}

DWORD ReadArchiveEntry(ArchiveHandle* handle, LONG index,
                       const std::function<void(const void* data, size_t size)>& consume) {
  ArchiveEntry record;
  if (DWORD code = ReachEntryRecord(handle, index, &record)) return code;
  if (record.attributes & FILE_ATTRIBUTE_DIRECTORY) return kArchiveOk;
  const EntryConsumer take = [&consume](const uint8_t* data, size_t size) { consume(data, size); };
  return ReadEntryData(*handle->reader, index, nullptr, &take);
}

bool SameArchiveFile(ArchiveHandle* a, ArchiveHandle* b) {
  if (!a || !b || a->kind != kArchiveReaderKind || b->kind != kArchiveReaderKind || !a->reader ||
      !b->reader)
    return false;
  BY_HANDLE_FILE_INFORMATION x = {};
  BY_HANDLE_FILE_INFORMATION y = {};
  if (!GetFileInformationByHandle(a->reader->archive.file.Get(), &x) ||
      !GetFileInformationByHandle(b->reader->archive.file.Get(), &y))
    return false;
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}
