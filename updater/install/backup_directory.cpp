#include "updater/install/backup_directory.h"

#include <cstdlib>

#include "platform/win32.h"
#include "updater/install/disk_barrier.h"
#include "updater/util/md5.h"
#include "updater/util/scoped_handle.h"
#include "updater/util/temporary_name.h"

namespace {

// Ends in the reserved suffix: no listed name, and so no copy, can meet it.
constexpr char kRecordName[] = "\\owed";
constexpr char kFirstLine[] = "backup record 1";
constexpr char kLastLine[] = "end";
// A record names at most every file of a manifest; anything larger is not ours.
constexpr DWORD kMaxRecordBytes = 64u << 20;

std::string RecordPath(const std::string& backupDirectory) {
  return backupDirectory + kRecordName + kTemporarySuffix;
}

bool NameFits(const std::string& name) {
  return !name.empty() && name.find_first_of("\r\n") == std::string::npos;
}

bool IsDigest(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// One line of the record: "copy SIZE DIGEST NAME", "added DIGEST NAME" (DIGEST "-" for none) or
// "removed ATTRIBUTES NAME" (ATTRIBUTES in decimal).
bool ParseLine(const std::string& line, BackupRecord* record) {
  auto rest = [&](const char* word) -> const char* {
    size_t n = std::char_traits<char>::length(word);
    return line.compare(0, n, word) == 0 && line.size() > n && line[n] == ' ' ? line.c_str() + n + 1
                                                                              : nullptr;
  };
  if (const char* p = rest("added")) {
    std::string tail(p);
    size_t space = tail.find(' ');
    if (space == std::string::npos || space + 1 >= tail.size()) return false;
    std::string digest = tail.substr(0, space);
    if (digest == "-") digest.clear();
    if (!digest.empty() && !IsDigest(digest)) return false;
    record->added.push_back({tail.substr(space + 1), digest});
    return true;
  }
  if (const char* p = rest("removed")) {
    char* end = nullptr;
    unsigned long attributes = std::strtoul(p, &end, 10);
    if (end == p || *p < '0' || *p > '9' || *end != ' ' || end[1] == '\0' ||
        attributes != KeptAttributes(static_cast<uint32_t>(attributes)))
      return false;
    record->removed.push_back({end + 1, static_cast<uint32_t>(attributes)});
    return true;
  }
  const char* p = rest("copy");
  if (!p) return false;
  char* end = nullptr;
  unsigned long long size = std::strtoull(p, &end, 10);
  if (end == p || *end != ' ') return false;
  std::string tail(end + 1);
  size_t space = tail.find(' ');
  if (space == std::string::npos || !IsDigest(tail.substr(0, space)) || space + 1 >= tail.size())
    return false;
  record->copies.push_back({tail.substr(space + 1), size, tail.substr(0, space)});
  return true;
}

}  // namespace

uint32_t KeptAttributes(uint32_t attributes) {
  return attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                       FILE_ATTRIBUTE_ARCHIVE);
}

std::string BackupDirectoryOf(const std::string& installDirectory) {
  return installDirectory + "\\bak";
}

RecordState ReadBackupRecord(const std::string& backupDirectory, BackupRecord* record) {
  *record = BackupRecord();
  const std::string path = RecordPath(backupDirectory);
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return RecordState::kNone;
  if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return RecordState::kDamaged;
  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return RecordState::kDamaged;
  std::string text;
  char buffer[16384];
  DWORD got = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    text.append(buffer, got);
    if (text.size() > kMaxRecordBytes) return RecordState::kDamaged;
  }
  // Whole lines from the first to the last: a record cut anywhere is not whole.
  size_t start = 0;
  bool first = true, ended = false;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos || ended) return RecordState::kDamaged;
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kFirstLine) return RecordState::kDamaged;
      first = false;
    } else if (line == kLastLine) {
      ended = true;
    } else if (!ParseLine(line, record)) {
      return RecordState::kDamaged;
    }
  }
  if (!ended) {
    *record = BackupRecord();
    return RecordState::kDamaged;
  }
  return RecordState::kOwed;
}

bool WriteBackupRecord(const std::string& backupDirectory, const BackupRecord& record) {
  std::string text = std::string(kFirstLine) + "\n";
  for (const BackupRecord::Copy& c : record.copies) {
    if (!NameFits(c.name) || !IsDigest(c.digest)) return false;
    text += "copy " + std::to_string(c.size) + " " + c.digest + " " + c.name + "\n";
  }
  for (const BackupRecord::Added& a : record.added) {
    if (!NameFits(a.name) || !(a.digest.empty() || IsDigest(a.digest))) return false;
    text += "added " + (a.digest.empty() ? std::string("-") : a.digest) + " " + a.name + "\n";
  }
  for (const BackupRecord::Removed& r : record.removed) {
    if (!NameFits(r.name) || r.attributes != KeptAttributes(r.attributes)) return false;
    text += "removed " + std::to_string(r.attributes) + " " + r.name + "\n";
  }
  text += std::string(kLastLine) + "\n";

  const std::string path = RecordPath(backupDirectory);
  const std::string beside = path + kTemporarySuffix;
  // The name beside is ours alone: whatever a cut-short run left there goes first.
  SetFileAttributesA(beside.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(beside.c_str());
  HANDLE file = CreateFileA(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size() && FlushFileBuffers(file);
  if (!CloseHandle(file) || !ok) {
    DeleteFileA(beside.c_str());
    return false;
  }
  if (!MoveFileExA(beside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(beside.c_str());
    return false;
  }
  return FlushDirectory(backupDirectory);
}

bool BackupRecordExists(const std::string& backupDirectory) {
  return GetFileAttributesA(RecordPath(backupDirectory).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveBackupRecord(const std::string& backupDirectory) {
  const std::string path = RecordPath(backupDirectory);
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileA(path.c_str())) return false;
  }
  FlushDirectory(backupDirectory);
  return true;
}

std::string RecordedDigest(const std::string& listed) {
  std::string digest = listed;
  for (char& c : digest) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return IsDigest(digest) ? digest : std::string();
}

bool ReadFileFacts(const std::string& path, uint64_t* size, std::string* digest) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES ||
      (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  {
    ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER bytes = {};
    if (!file.Valid() || !GetFileSizeEx(file.Get(), &bytes)) return false;
    *size = static_cast<uint64_t>(bytes.QuadPart);
  }
  *digest = FileContentMd5(path.c_str());
  return !digest->empty();
}

bool IsReparsePoint(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}
