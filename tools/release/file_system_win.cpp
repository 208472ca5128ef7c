// Windows: every path goes through the wide calls, converted from and to UTF-8 here.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <memory>

#include "tools/release/file_system.h"

namespace release {

namespace {

// Bytes that are not valid UTF-8 do not fail here; without MB_ERR_INVALID_CHARS the system
// replaces them. The early return is needed because the call rejects a zero length.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return L"";
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// A length of -1 means NUL-terminated input. The count then includes the terminator, which is
// removed at the end; with an explicit length there is none to remove.
std::string Utf8(const wchar_t* wide, int length = -1) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "";
  std::string text(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), n, nullptr, nullptr);
  if (length < 0) text.pop_back();  // the NUL
  return text;
}

std::string LastError() {
  wchar_t* text = nullptr;
  // Read before FormatMessageW, which can set the thread's error code itself.
  DWORD code = GetLastError();
  // With ALLOCATE_BUFFER the system allocates the message and stores its address through the
  // pointer argument, hence the cast of &text and the LocalFree below. If no message is found,
  // text stays null and the number is given instead.
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? Utf8(text) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

// Search handles must be closed with FindClose, not CloseHandle.
struct FindCloser {
  void operator()(HANDLE h) const { FindClose(h); }
};

}  // namespace

PathStatus StatusOf(const std::string& path) {
  PathStatus status;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return status;
  const DWORD a = data.dwFileAttributes;
  // The order matters: a junction or folder link carries the directory attribute as well, and must
  // come out as Link, not as a Folder to descend into.
  status.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? PathKind::Link
                : (a & FILE_ATTRIBUTE_DIRECTORY)   ? PathKind::Folder
                : (a & FILE_ATTRIBUTE_DEVICE)      ? PathKind::Other
                                                   : PathKind::File;
  if (status.kind == PathKind::File)
    status.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // File times count 100-nanosecond ticks from 1601. Dividing by 10000000 gives seconds, and
  // 11644473600 is the seconds from 1601 to 1970, so 116444736000000000 ticks come out as 0.
  const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  status.modified = static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
  return status;
}

bool ListFolder(const std::string& path, std::vector<std::string>* names, std::string* error) {
  WIN32_FIND_DATAW data;
  HANDLE found = FindFirstFileW(Wide(path + "\\*").c_str(), &data);
  // Tested before the handle gets its owner: INVALID_HANDLE_VALUE is not null, so unique_ptr would
  // try to close it.
  if (found == INVALID_HANDLE_VALUE) {
    *error = LastError();
    return false;
  }
  std::unique_ptr<void, FindCloser> closer(found);
  do {
    if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0)
      names->push_back(Utf8(data.cFileName));
  } while (FindNextFileW(found, &data));
  // FindNextFileW returns false at the end of the folder and on failure alike; only this code
  // means the listing is complete.
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    *error = LastError();
    return false;
  }
  return true;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

bool MakeFolders(const std::string& path, std::string* error) {
  // Each parent in turn; one that exists, or cannot be made but is no folder to make ("C:", a
  // share's name), is passed over: the folder itself decides.
  const std::wstring wide = Wide(path);
  // Both separators count, as Windows accepts either. "C:/a/b" tries "C:", "C:/a" and "C:/a/b".
  // The results are ignored, since the call also fails for a folder that already exists.
  for (size_t end = wide.find_first_of(L"\\/", 1);; end = wide.find_first_of(L"\\/", end + 1)) {
    CreateDirectoryW(wide.substr(0, end).c_str(), nullptr);
    if (end == std::wstring::npos) break;
  }
  if (StatusOf(path).kind != PathKind::Folder) {
    *error = LastError();
    return false;
  }
  return true;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* error) {
  // Without the flag an existing target makes the move fail. As MOVEFILE_COPY_ALLOWED is not
  // given, a file cannot be moved to another volume.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  *error = LastError();
  return false;
}

bool RemovePath(const std::string& path) {
  const std::wstring wide = Wide(path);
  // DeleteFileW refuses folders, so RemoveDirectoryW gets its turn; that one removes only an empty
  // folder.
  return DeleteFileW(wide.c_str()) || RemoveDirectoryW(wide.c_str());
}

// Backslashes become "/", and trailing slashes go, except that a root such as "C:/" keeps its own:
// at three characters the trimming stops. If the system cannot form a full path, the input comes
// back unchanged.
std::string AbsolutePath(const std::string& path) {
  const std::wstring wide = Wide(path);
  // The measuring call counts the terminating NUL, the filling call does not: for "C:\out" they
  // return 7 and 6. The second n is therefore the text's length.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  std::string text = Utf8(full.c_str(), static_cast<int>(n));
  for (char& c : text) c = c == '\\' ? '/' : c;
  while (text.size() > 3 && text.back() == '/') text.pop_back();
  return text;
}

bool NamesIgnoreCase() {
  return true;
}

// Ignores its parameters and splits the process's own command line. If the split fails, the list
// is empty, without even the program's name.
std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; wide != nullptr && i < count; ++i) args.push_back(Utf8(wide[i]));
  // The strings and the pointer array are one block, so a single LocalFree releases them all,
  // after the copies are made.
  if (wide != nullptr) LocalFree(wide);
  return args;
}

std::string NarrowSystemPath(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) return "";
  BOOL usedDefault = FALSE;
  // Measures first. Without best-fit mapping, a character the code page lacks sets usedDefault
  // instead of turning into a similar one, which would name a different file.
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return "";
  std::string narrow(n, '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      narrow.data(), n, nullptr, &usedDefault);
  return usedDefault ? "" : narrow;
}

}  // namespace release
