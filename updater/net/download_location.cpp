#include "updater/net/download_location.h"

#include <cstring>

#include "platform/win32.h"

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The attributes as the entry itself has them: a link is reported as a reparse point, not as
// what it points to.
bool IsReparsePoint(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string DocumentsFolder() {
  char documents[MAX_PATH];
  std::memset(documents, 0, sizeof documents);
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)))
    return std::string();
  std::string folder(documents);
  while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  return folder;
}

// Where the levels below `folder` begin in `path`, or npos when `path` is not inside it. Path
// letters compare without case, as the file system does.
size_t InsideFolder(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() <= folder.size() + 1 || !IsSeparator(path[folder.size()]))
    return std::string::npos;
  for (size_t i = 0; i < folder.size(); ++i) {
    if (Lower(path[i]) != Lower(folder[i]) && !(IsSeparator(path[i]) && IsSeparator(folder[i])))
      return std::string::npos;
  }
  return folder.size() + 1;
}

}  // namespace

bool IsLinkFreeDownloadPath(const std::string& path) {
  const size_t below = InsideFolder(path, DocumentsFolder());
  if (below != std::string::npos) {
    for (size_t i = below; i < path.size(); ++i) {
      if (IsSeparator(path[i]) && !IsSeparator(path[i - 1]) && IsReparsePoint(path.substr(0, i)))
        return false;
    }
  }
  return !IsReparsePoint(path);
}
