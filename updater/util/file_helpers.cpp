#include "updater/util/file_helpers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "updater/util/scoped_handle.h"
#include "updater/util/temporary_name.h"
#include "updater/util/work_pool.h"

std::string ModuleDirectory() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A path cut to the buffer would name another directory: refuse it.
  if (length == 0 || length >= MAX_PATH) return std::string();
  char* slash = std::strrchr(path, '\\');
  if (!slash) return std::string();
  *slash = '\0';
  return path;
}

std::string ParentPath(const std::string& path) {
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

int CreateDirectoryTree(const std::string& path) {
  if (path.empty() || path.size() >= MAX_PATH) return 0;
  if (PathFileExistsA(path.c_str())) return 1;
  if (PathIsRootA(path.c_str())) return 1;
  char parent[MAX_PATH] = {};
  std::memcpy(parent, path.c_str(), path.size());
  PathRemoveBackslashA(parent);
  PathRemoveFileSpecA(parent);
  if (path == parent) return 0;
  if (!CreateDirectoryTree(parent)) return 0;
  // A directory that another thread of the same step made meanwhile exists all the same.
  return CreateDirectoryA(path.c_str(), nullptr) || PathFileExistsA(path.c_str()) ? 1 : 0;
}

bool IsDirectory(const std::string& path) {
  char pattern[500] = {};
  int length = std::snprintf(pattern, sizeof pattern, "%s//*", path.c_str());
  if (length < 0 || static_cast<size_t>(length) >= sizeof pattern) return false;
  WIN32_FIND_DATAA data;
  ScopedFind find(FindFirstFileA(pattern, &data));
  return find.Valid();
}

namespace {

// The copy reports its running total after every 256 bytes, as it always has; it moves the data
// in larger pieces and writes the reports of a piece at once, which gives the same file and the
// same lines for a fraction of the calls.
constexpr size_t kCopyBlock = 256;
constexpr size_t kCopyPiece = 256 * kCopyBlock;

// Appends "copying file .... N bytes copy\n" for every block of a piece to `lines`.
void AppendProgressLines(long long before, size_t bytes, std::string& lines) {
  static constexpr char kHead[] = "copying file .... ";
  static constexpr char kTail[] = " bytes copy\n";
  long long total = before;
  for (size_t done = 0; done < bytes;) {
    const size_t step = std::min(kCopyBlock, bytes - done);
    done += step;
    total += static_cast<long long>(step);
    char number[24];
    const auto end = std::to_chars(number, number + sizeof number, total).ptr;
    lines.append(kHead, sizeof kHead - 1);
    lines.append(number, end);
    lines.append(kTail, sizeof kTail - 1);
  }
}

}  // namespace

int CopyFileData(const std::string& source, const std::string& target) {
  return CopyFileData(source, target,
                      [](const char* text, size_t size) { std::fwrite(text, 1, size, stdout); });
}

int CopyFileData(const std::string& source, const std::string& target,
                 const ProgressOutput& progress) {
  ScopedStream in(_fsopen(source.c_str(), "rb", _SH_DENYNO));
  if (!in) {
    std::perror(source.c_str());
    return 1;
  }
  ScopedStream out(_fsopen(target.c_str(), "wb", _SH_DENYNO));
  if (!out) {
    std::perror(target.c_str());
    return 2;
  }
  std::vector<char> buffer(kCopyPiece);
  std::string lines;
  long long total = 0;
  for (;;) {
    // A full piece unless the file ends (or fails) within it, so the blocks fall where 256-byte
    // reads would put them.
    size_t got = std::fread(buffer.data(), 1, buffer.size(), in.Get());
    if (got == 0) {
      // A read error is not the end of the file: the copy is incomplete.
      if (std::ferror(in.Get())) return 4;
      break;
    }
    size_t put = std::fwrite(buffer.data(), 1, got, out.Get());
    // The blocks written in full before a short write are reported, as block-wise writing would.
    if (progress) {
      lines.clear();
      AppendProgressLines(total, put < got ? put - put % kCopyBlock : put, lines);
      if (!lines.empty()) progress(lines.data(), lines.size());
    }
    if (put < got) {
      std::perror("Fatal write error.\n");
      return 3;
    }
    total += static_cast<long long>(put);
    if (got < buffer.size()) {
      if (std::ferror(in.Get())) return 4;
      break;
    }
  }
  // Bytes still buffered reach the file only here; a failed flush is a short write too.
  if (!out.Close()) {
    std::perror("Fatal write error.\n");
    return 3;
  }
  return 0;
}

void ReportCopyProgress(long long size, const ProgressOutput& progress) {
  if (!progress) return;
  std::string lines;
  for (long long total = 0; total < size;) {
    const size_t piece = static_cast<size_t>(std::min<long long>(kCopyPiece, size - total));
    lines.clear();
    AppendProgressLines(total, piece, lines);
    progress(lines.data(), lines.size());
    total += static_cast<long long>(piece);
  }
}

int ReplaceWithCopy(const std::string& source, const std::string& target) {
  const std::string temporary = target + kTemporarySuffix;
  if (temporary.size() >= MAX_PATH) return 2;
  DWORD a = GetFileAttributesA(temporary.c_str());
  // A name left by an earlier attempt goes first; a link there is removed, never written through.
  if (a != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesA(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileA(temporary.c_str())) return 2;
  }
  int copied = CopyFileData(source, temporary);
  if (copied == 0 && !MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    copied = 5;
  if (copied != 0) DeleteFileA(temporary.c_str());
  return copied;
}

bool RemoveDirectoryTree(const std::string& directory) {
  return RemoveDirectoryTree(directory, WorkPool());
}

namespace {

struct ListedEntry {
  std::string path;
  DWORD attributes;  // as the listing gives them; only the link bit is looked at
};

// Appends the directory's entries but "." and ".."; false when its pattern does not fit.
bool ListEntries(const std::string& directory, std::vector<ListedEntry>& entries) {
  char pattern[MAX_PATH] = {};
  int length = std::snprintf(pattern, sizeof pattern, "%s//*.*", directory.c_str());
  if (length < 0 || static_cast<size_t>(length) >= sizeof pattern) return false;
  WIN32_FIND_DATAA data;
  ScopedFind find(FindFirstFileA(pattern, &data));
  if (!find.Valid()) return true;
  do {
    if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
    entries.push_back({directory + "//" + data.cFileName, data.dwFileAttributes});
  } while (FindNextFileA(find.Get(), &data));
  return true;
}

}  // namespace

bool RemoveDirectoryTree(const std::string& directory, const WorkPool& pool) {
  // A directory that is itself a link is removed as the link: listing through it would empty
  // whatever it points to.
  DWORD attributes = GetFileAttributesA(directory.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(directory.c_str()) != FALSE
                                                   : DeleteFileA(directory.c_str()) != FALSE;
  }
  // Level by level: the entries of every directory of a level are listed, then tested and
  // deleted on the pool; the directories among them make the next level.
  // A directory whose pattern does not fit is neither listed nor removed.
  struct Level {
    std::vector<std::string> directories;
    std::vector<char> listed;
  };
  std::vector<Level> levels;
  std::vector<std::string> level{directory};
  while (!level.empty()) {
    std::vector<ListedEntry> entries;
    std::vector<char> listed(level.size(), 1);
    for (size_t d = 0; d < level.size(); ++d) listed[d] = ListEntries(level[d], entries);
    std::vector<char> isDirectory(entries.size(), 0);
    pool.Run(
        entries.size(),
        [&](size_t item, unsigned) {
          const ListedEntry& entry = entries[item];
          if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link goes as an entry; what it points to is outside this tree's care.
            if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
              RemoveDirectoryA(entry.path.c_str());
            } else {
              DeleteFileA(entry.path.c_str());
            }
          } else if (IsDirectory(entry.path)) {
            isDirectory[item] = 1;
          } else {
            DeleteFileA(entry.path.c_str());
          }
        },
        [](size_t) { return true; });
    levels.push_back({std::move(level), std::move(listed)});
    level.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (isDirectory[i]) level.push_back(std::move(entries[i].path));
    }
  }
  // The deepest directories first; each goes when it is empty. The top one's removal is the
  // result.
  for (size_t l = levels.size(); l-- > 1;) {
    for (size_t d = 0; d < levels[l].directories.size(); ++d) {
      if (levels[l].listed[d]) RemoveDirectoryA(levels[l].directories[d].c_str());
    }
  }
  return levels[0].listed[0] && RemoveDirectoryA(directory.c_str()) != FALSE;
}

bool HasLinkBelow(const std::string& base, const std::string& relative) {
  std::string path = base;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find_first_of("\\/", start);
    if (end == std::string::npos) end = relative.size();
    if (end > start) {
      path += '\\';
      path.append(relative, start, end - start);
      DWORD a = GetFileAttributesA(path.c_str());
      if (a == INVALID_FILE_ATTRIBUTES) return false;  // nothing below a missing level
      if (a & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    }
    start = end + 1;
  }
  return false;
}
